#pragma once

#include "FaultSettings.h"

#include <QString>
#include <QStringList>

struct ServerOptions
{
    int port = 0;
    QString catalogueDir;
    QString wwwDir;
    QString updateFile;
    FaultSettings faults;
    bool verbose = false;
    bool exitWithParent = false;

    // Reads the command line; on failure returns false with a message for the user.
    static bool parse(const QStringList& arguments, ServerOptions* options, QString* error);
    static QString usage();
};

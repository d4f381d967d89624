#pragma once

#include <QString>

// One version of one game as a catalogue file describes it. File names
// (package, logo, patch) are bare names of files beside the catalogue file.
struct GameEntry
{
    QString productId;
    QString productName;
    QString logo;
    QString platform;
    QString url; // an explicit package address; empty means "served from the catalogue"
    QString package;
    QString startcmd;
    QString installcmd;
    QString versionNo;
    QString versionName;
    QString h5url;
    QString description;
    QString patchFromVersionNo;
    QString patchFile;
    bool published = true;
    QString sourceFile;
};

#pragma once

#include "baselibs/Json.h"

#include <QMap>
#include <QStringList>

using TaskRecord = QMap<QString, QString>;

// Turns task rows into the product objects of the page's game list, with the status shown for
// what is on disk now rather than what was stored.
class ProductJson final
{
public:
    ProductJson() = delete;

    // The members both lists share, with downSize, rate and sizeRate taken from the file when it exists.
    static Json::Object baseObject(const TaskRecord& row);
    // The whole list's status. Sets *markUnpackFailed when the row should be stored as 9.
    static QString allListStatus(const TaskRecord& row, const QStringList& running, bool unpackFailed,
                                 bool* markUnpackFailed);
    // The status for the list of given products, which checks the installed program through the start command.
    static QString productListStatus(const TaskRecord& row, const QStringList& running);
    // The one-line text of the array (no tabs or line feeds), logged, as base64.
    static QString encode(const Json::Array& list);

    static std::string toStd(const QString& text) { return text.toUtf8().toStdString(); }
};

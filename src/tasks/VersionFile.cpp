/*
 * Writes the version file as one line of JSON built by hand, which keeps the key order fixed. Each
 * value is passed through Json::escape as UTF-8 and wrapped in quotes. The parent folder is
 * created first, and QSaveFile replaces the file only on commit.
 */
#include "tasks/VersionFile.h"

#include "baselibs/Escape.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace {

std::string quoted(const QString& value)
{
    return '"' + Json::escape(value.toUtf8().toStdString()) + '"';
}

} // namespace

QString VersionFile::text(const QString& versionNo, const QString& versionName, const QString& baseVersionNo)
{
    // The order of the keys is fixed by this concatenation, and the text has no line break at the
    // end.
    const std::string json = "{\"versionNo\":" + quoted(versionNo) + ",\"versionName\":" + quoted(versionName) +
                             ",\"baseVersionNo\":" + quoted(baseVersionNo) + "}";
    return QString::fromStdString(json);
}

bool VersionFile::write(const QString& path, const QString& versionNo, const QString& versionName,
                        const QString& baseVersionNo)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text(versionNo, versionName, baseVersionNo).toUtf8());
    return file.commit();
}

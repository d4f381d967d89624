/*
 * Keeps a plain-text list of relative paths that unpacks wrote into one install folder, so that
 * exactly those paths can be removed later. isValidEntry screens every path, both when the list is
 * read and when it is added to. entries() and record() both drop duplicates and sort, so the file
 * stays a sorted set with one path per line and folders marked by a trailing "/". removeListed()
 * deletes listed files and links first, then tries the listed folders deepest first. It deletes
 * the list file only when no listed file or link was left behind, so an incomplete removal can be
 * run again later.
 */
#include "tasks/UnpackManifest.h"

#include "app/CTool.h"
#include "tasks/GameFolders.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <algorithm>

UnpackManifest::UnpackManifest(const QString& listFile, const QString& installDir)
    : m_listFile(listFile)
    , m_installDir(QDir::cleanPath(installDir))
{}

bool UnpackManifest::exists() const
{
    return QFileInfo(m_listFile).isFile();
}

bool UnpackManifest::isValidEntry(const QString& entry)
{
    // A backslash or NUL is refused outright, so a path can never split or end in a way that the
    // "/" checks below do not see.
    if (entry.isEmpty() || entry.startsWith(QLatin1Char('/')) || entry.contains(QChar(0)) ||
        entry.contains(QLatin1Char('\\')))
        return false;
    QString path = entry;
    // One trailing "/" marks a folder and is dropped before the parts are checked. "a/b/" gives
    // "a","b" and passes. "a/b//" still ends in "/" after the chop, gives an empty last part and
    // fails, as do "a//b" and "a/../b".
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QStringList parts = path.split(QLatin1Char('/'));
    return std::none_of(parts.begin(), parts.end(), [](const QString& part) {
        return part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..");
    });
}

QStringList UnpackManifest::entries() const
{
    QSet<QString> unique;
    // Empty lines are skipped, and lines that fail isValidEntry are dropped without notice. The
    // QSet collapses lines that repeat.
    const QStringList lines = CTool::readTextFile(m_listFile).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        if (isValidEntry(line))
            unique.insert(line);
    }
    QStringList sorted(unique.begin(), unique.end());
    sorted.sort();
    return sorted;
}

bool UnpackManifest::record(const QStringList& written)
{
    const QStringList listed = entries();
    // Merges with what is already listed, so recording after each unpack only ever adds. An
    // invalid entry in `written` is dropped, not reported.
    QSet<QString> unique(listed.begin(), listed.end());
    for (const QString& entry : written) {
        if (isValidEntry(entry))
            unique.insert(entry);
    }
    QStringList all(unique.begin(), unique.end());
    all.sort();
    // The parent folder is created first, because QSaveFile cannot open a file in a missing
    // folder.
    if (!QDir().mkpath(QFileInfo(m_listFile).absolutePath()))
        return false;
    QSaveFile file(m_listFile);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(all.join(QLatin1Char('\n')).toUtf8());
    file.write("\n");
    // The list is replaced only on commit, so a failed write leaves the previous list whole.
    return file.commit();
}

bool UnpackManifest::removeListed()
{
    bool complete = true;
    QStringList folders;
    for (const QString& entry : entries()) {
        const QString path = m_installDir + QLatin1Char('/') + entry;
        if (entry.endsWith(QLatin1Char('/'))) {
            // Folders are only gathered here. They are removed after all files are gone, because a
            // folder cannot be removed while it still holds them.
            folders << path.chopped(1);
            continue;
        }
        const QFileInfo info(path);
        // exists() follows links, so a dangling symlink would look absent. The isSymLink check
        // keeps such a link in the list of things to remove.
        if (!info.exists() && !info.isSymLink())
            continue;
        // A real directory listed without the trailing "/" is never removed as a file, and counts
        // as left behind.
        if (!GameFolders::isInside(path, m_installDir) || (info.isDir() && !info.isSymLink())) {
            qDebug().noquote() << "unpack list: left alone, not a file of the install folder:" << path;
            complete = false;
            continue;
        }
        if (!QFile::remove(path)) {
            qDebug().noquote() << "unpack list: cannot remove" << path;
            complete = false;
        }
    }
    // Deepest first, so a folder's sub-folders are gone before it is tried.
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/')); });
    for (const QString& folder : qAsConst(folders)) {
        const QFileInfo info(folder);
        // A folder that fails rmdir because it still holds something does not make the result
        // false.
        if (!info.isDir() || info.isSymLink() || !GameFolders::isInside(folder, m_installDir))
            continue;
        // Only once empty: what the user put into a folder of the game keeps the folder.
        QDir().rmdir(folder);
    }
    if (complete)
        QFile::remove(m_listFile);
    return complete;
}

/*
 * Deletes a product's game files and refuses any id that is not decimal before a path is built
 * from it. An install folder inside the download folder goes whole, together with its manifest.
 * Any other install folder loses only what the product's unpack manifest lists, and no manifest
 * means nothing to remove. Downloads and matching archives are removed from the product's download
 * folder.
 */
#include "tasks/GameRemoval.h"

#include "app/CTool.h"
#include "tasks/GameFolders.h"
#include "tasks/TaskManager.h"
#include "tasks/UnpackManifest.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// True means refused: the id is logged, and the caller returns false or 0.
bool refused(const QString& productId)
{
    if (TaskManager::isDecimal(productId))
        return false;
    qDebug().noquote() << "game files left alone, the product id is not a decimal number:" << productId;
    return true;
}

} // namespace

bool GameRemoval::removeInstalled(const QString& productId)
{
    if (refused(productId))
        return false;
    const QString install = GameFolders::install(productId);
    if (GameFolders::installIsOwned(productId)) {
        // The client's own folder goes whole, and the list of it with it.
        QFile::remove(GameFolders::manifestFile(productId));
        // An install folder that is already gone counts as removed.
        return !QFileInfo::exists(install) || CTool::removeDirRecursive(install, GameFolders::games(productId));
    }
    UnpackManifest manifest(GameFolders::manifestFile(productId), install);
    if (!manifest.exists())
        return true; // nothing of it was unpacked by this client
    return manifest.removeListed();
}

bool GameRemoval::removeDownloads(const QString& productId)
{
    if (refused(productId))
        return false;
    const QString games = GameFolders::games(productId);
    // A link standing in the folder's place is removed too; anything else there means there is
    // nothing to do.
    if (!QFileInfo(games).isDir() && !QFileInfo(games).isSymLink())
        return true;
    return CTool::removeDirRecursive(games, GameFolders::gamesRoot());
}

int GameRemoval::removeArchives(const QString& productId, const QStringList& patterns, const QString& keepName,
                                const QString& logText)
{
    if (refused(productId))
        return 0;
    const QString games = GameFolders::games(productId);
    int removed = 0;
    const QFileInfoList files = QDir(games).entryInfoList(patterns, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& file : files) {
        // A match whose real location leaves the folder, such as a linked file, is skipped.
        if (file.fileName() == keepName || !GameFolders::isInside(file.absoluteFilePath(), games))
            continue;
        qDebug().noquote() << logText << file.absoluteFilePath();
        if (QFile::remove(file.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

/*
 * Derives a game's download, install and version paths from the application folder and QApi, and
 * decides whether a path lies strictly inside a folder. isInside first compares cleaned absolute
 * paths as text, then compares the link-resolved location of the nearest existing part of the path
 * with that of the folder, so a link leading out of the folder fails. installIsOwned applies this
 * check to the install and download folders.
 */
#include "tasks/GameFolders.h"

#include "app/QApi.h"
#include "tasks/FreeSpace.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString clean(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Text test only: under "/g/12", the path "/g/12/a" passes, while "/g/12" itself and "/g/123" fail
// because of the added slash.
bool strictlyBelow(const QString& path, const QString& folder)
{
    return folder != QLatin1String("/") ? path.startsWith(folder + QLatin1Char('/')) : path.size() > 1;
}

} // namespace

QString GameFolders::gamesRoot()
{
    return QApi::instance()->applicationDir() + QStringLiteral("/Data/download/games");
}

QString GameFolders::games(const QString& productId)
{
    return gamesRoot() + QLatin1Char('/') + productId;
}

QString GameFolders::install(const QString& productId)
{
    return QDir::cleanPath(QApi::instance()->installPath(productId));
}

QString GameFolders::versionDir(const QString& productId)
{
    return QDir::cleanPath(QApi::instance()->versionFileDir(productId));
}

QString GameFolders::versionFile(const QString& productId)
{
    return versionDir(productId) + QStringLiteral("/version.data");
}

QString GameFolders::manifestFile(const QString& productId)
{
    return versionDir(productId) + QStringLiteral("/unpacked_") + productId + QStringLiteral(".list");
}

bool GameFolders::installIsOwned(const QString& productId)
{
    return isInside(install(productId), games(productId));
}

bool GameFolders::isInside(const QString& path, const QString& folder)
{
    const QString target = clean(path);
    const QString root = clean(folder);
    if (path.isEmpty() || folder.isEmpty() || !strictlyBelow(target, root))
        return false;
    // A link on the way may lead elsewhere: judge the real place of the part of the path that exists.
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    if (realRoot.isEmpty())
        return false;
    // The parent is used, not the target, since the target itself may not exist yet.
    const QString realParent = QFileInfo(FreeSpace::nearestExisting(QFileInfo(target).path())).canonicalFilePath();
    return !realParent.isEmpty() && (realParent == realRoot || strictlyBelow(realParent, realRoot));
}

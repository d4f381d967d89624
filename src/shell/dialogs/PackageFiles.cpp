/*
 * Finds, shows and deletes a product's downloaded package, taking its path from the task store's
 * savePath field; deletion touches only a regular file whose resolved path lies under the client's
 * Data folder.
 */
#include "shell/dialogs/PackageFiles.h"

#include "app/QApi.h"
#include "tasks/TaskManager.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString recordedPackage(const QString& productId)
{
    return TaskManager::instance()->getTask(productId).value(QStringLiteral("savePath"));
}

// Whether `path` is a regular file (not a link) whose real location is inside the client's data folder.
bool isOwnFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink())
        return false;
    // Canonical paths resolve links and dots, and when Data does not exist the result is empty so
    // no file counts as the client's own; the added slash keeps a sibling such as Data2/x from
    // matching Data.
    const QString data = QFileInfo(QApi::instance()->applicationDir() + QStringLiteral("/Data")).canonicalFilePath();
    return !data.isEmpty() && info.canonicalFilePath().startsWith(data + QLatin1Char('/'));
}

} // namespace

QString PackageFiles::existingPackage(const QString& productId)
{
    if (productId.isEmpty())
        return {};
    const QString path = recordedPackage(productId);
    return !path.isEmpty() && QFileInfo::exists(path) ? path : QString();
}

QString PackageFiles::placeToShow(const QString& productId)
{
    const QString package = existingPackage(productId);
    if (!package.isEmpty())
        return package;
    // With no package on disk, the folder is created so the file browser has something to open.
    const QString folder = QApi::instance()->applicationDir() + QStringLiteral("/Data/download/games/");
    QDir().mkpath(folder);
    return folder;
}

bool PackageFiles::removePackage(const QString& productId)
{
    const QString package = existingPackage(productId);
    // A package that was never recorded, or is already gone, counts as success.
    if (package.isEmpty())
        return true;
    if (!isOwnFile(package)) {
        qWarning() << "not removing a package outside the client's data folder:" << package;
        return false;
    }
    if (!QFile::remove(package)) {
        qWarning() << "could not remove the package" << package;
        return false;
    }
    qDebug() << "removed the package" << package;
    return true;
}

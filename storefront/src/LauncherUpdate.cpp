/*
 * Hashes the published launcher file on demand and keeps the result, so repeated update checks
 * reread the file only after it changes. The mutex makes concurrent callers share one cached hash
 * instead of each hashing the file.
 */
#include "LauncherUpdate.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

LauncherUpdate::LauncherUpdate(const QString& filePath)
    : m_filePath(filePath)
{}

QString LauncherUpdate::md5()
{
    const QFileInfo info(m_filePath);
    if (!configured() || !info.isFile())
        return QString();
    // Size and modification time decide whether the file has changed. A failed read leaves the old
    // signature in place, so the next call tries the hash again.
    const QString signature =
        QString::number(info.size()) + '/' + QString::number(info.lastModified().toMSecsSinceEpoch());
    std::lock_guard<std::mutex> lock(m_mutex);
    if (signature != m_signature) {
        QFile file(m_filePath);
        QCryptographicHash hash(QCryptographicHash::Md5);
        // addData(QIODevice*) reads in chunks, so a large file is never held whole.
        if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
            return QString();
        m_md5 = QString::fromLatin1(hash.result().toHex());
        m_signature = signature;
    }
    return m_md5;
}

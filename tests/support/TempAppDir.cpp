/*
 * Fills a temporary directory with files for a test: content written from the test, and programs
 * from the build hard-linked in, with a copy as fallback when linking fails. Each write or install
 * removes the target first, so a later call replaces an earlier file or link and never writes
 * through a link into the build.
 */
#include "TempAppDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

TempAppDir::TempAppDir() = default;

QString TempAppDir::writeFile(const QString& relative, const QByteArray& content) const
{
    const QString path = filePath(relative);
    // Creates any missing folders of the relative path; an open that fails still returns the path,
    // with no file written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A new file: one linked from the build (installClient, installPrograms) must never be written through.
    QFile::remove(path);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
    return path;
}

QString TempAppDir::settingsFile() const
{
    return filePath(QStringLiteral("Data/conf/35967744223239575160075770677918"));
}

QString TempAppDir::installClient() const
{
    const QDir bin(QStringLiteral(GC_BIN_DIR));
    // Takes the client and the .qm files lying directly in the build's bin folder; only regular
    // files match.
    for (const QString& name : bin.entryList({QStringLiteral("gamecenter"), QStringLiteral("*.qm")}, QDir::Files)) {
        const QString source = bin.filePath(name);
        const QString target = filePath(name);
        QFile::remove(target);
        if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0)
            QFile::copy(source, target);
    }
    return filePath(QStringLiteral("gamecenter"));
}

bool TempAppDir::installPrograms(const QStringList& names) const
{
    const QDir bin(QStringLiteral(GC_BIN_DIR));
    for (const QString& name : names) {
        const QString source = bin.filePath(name);
        const QString target = filePath(name);
        // Stops at the first missing or non-executable program, leaving those before it installed.
        if (!QFileInfo(source).isExecutable())
            return false;
        QFile::remove(target);
        if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0 &&
            !QFile::copy(source, target))
            return false;
    }
    return true;
}

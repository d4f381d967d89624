#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A throw-away application directory: the files an installation has next to
// the program ("config", "channel_id.txt", Data/...), and optionally the client itself.
class TempAppDir
{
public:
    TempAppDir();

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& relative) const { return m_dir.filePath(relative); }

    // Writes `content` to `relative` as a new file (replacing one that was there), creating folders; returns the
    // full path.
    QString writeFile(const QString& relative, const QByteArray& content) const;
    QString settingsFile() const;
    // Puts the built client (and the files it expects beside it) into this directory and
    // returns its path. Hard links where possible, because the client takes its directory
    // from the resolved program path, which a symbolic link would point back at build/bin.
    QString installClient() const;
    // Puts these programs of the build (the helper programs "7z", "hpatchz", ...) beside the client, hard-linked
    // where possible; false when one is missing.
    bool installPrograms(const QStringList& names) const;

private:
    QTemporaryDir m_dir;
};

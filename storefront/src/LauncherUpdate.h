#pragma once

#include <QString>

#include <mutex>

// The launcher update the service publishes: one file and its MD5, which is
// worked out again whenever the file changes.
class LauncherUpdate
{
public:
    explicit LauncherUpdate(const QString& filePath);

    bool configured() const { return !m_filePath.isEmpty(); }
    QString filePath() const { return m_filePath; }

    // Lower-case hexadecimal MD5 of the file, empty when it cannot be read.
    QString md5();

private:
    const QString m_filePath;
    std::mutex m_mutex;
    QString m_signature;
    QString m_md5;
};

#pragma once

#include <QCryptographicHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

// Fetches a new client program into "Data/update" while the client runs; the updater installs it at the next
// start. The file only appears under its final name once its MD5 matches the one the storefront asked for, so the
// updater is never handed a truncated or tampered program.
class LauncherDownload final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LauncherDownload)

public:
    // More than any client program needs; a server that never stops sending must not fill the disk.
    static constexpr qint64 kMaxBytes = qint64(1) << 30;
    static constexpr qint64 kReadBufferBytes = 1024 * 1024;

    enum class Request
    {
        Started,        // a download began
        AlreadyPresent, // the update file already has this MD5: no network access
        AlreadyRunning, // a download of this MD5 is under way
        Refused,        // not an http(s) address or not an MD5
    };
    Q_ENUM(Request)

    explicit LauncherDownload(const QString& applicationDir, QObject* parent = nullptr);
    ~LauncherDownload() override;

    static QString updateDirPath(const QString& applicationDir);
    static QString updateFilePath(const QString& applicationDir);

    // Fetches `url` unless the update file already has `md5` (any case). A running download of the same MD5 is
    // kept; one of another MD5 is cancelled for the new request.
    Request updateMainexe(const QString& url, const QString& md5);

    bool isRunning() const;

signals:
    // A download ended: the update file is in place (`ok`), or nothing was kept and `message` says why.
    void finished(bool ok, const QString& message);

private slots:
    void downLoadMainExtFinished();

private:
    void writeAvailable();
    void cancel(const QString& why);
    void discard();
    void fail(const QString& message);

    const QString m_applicationDir;
    QNetworkAccessManager* m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QSaveFile> m_file;
    QCryptographicHash m_hash{QCryptographicHash::Md5};
    QString m_md5;
    QString m_error;
    qint64 m_received = 0;
};

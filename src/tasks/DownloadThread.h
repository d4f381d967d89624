#pragma once

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class DownloadRateLimit;
class QFile;
class QNetworkAccessManager;

// Fetches one game file over HTTP into a file on disk, continuing a partial file with a Range
// request. Not a thread: it runs on the event loop of the thread that owns the network access
// manager and the reply, and must be used from that thread only.
//
// The server's answer decides where the bytes go: a 206 that starts at the offset continues the
// file, a 200 starts it again from byte 0, and any other answer writes nothing. A partial file
// that belongs to another version of the served file (another size, another validator) is
// started again from byte 0 with a new request. So the file on disk is always a prefix of the
// served file, whatever the server does.
//
// A new file is created only once the answer is in, under the name the server gives it
// (Content-Disposition) when there is one, so that a failed request leaves no empty file behind.
class DownloadThread final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DownloadThread)

public:
    // Milliseconds on a monotonic clock; tests substitute their own.
    using Clock = std::function<qint64()>;
    // Given the file name the server chose, returns the path a new file is written to ("" keeps the
    // current one). Called before the file is created, so a caller can record the path first.
    using PathChooser = std::function<QString(const QString& serverName)>;

    // The body goes from the reply to the file in chunks of this size. Larger than a page of the
    // socket, so that writing costs few system calls; small enough not to matter for memory.
    static constexpr int kChunkSize = 64 * 1024;
    // What the reply may hold before the socket is no longer read: a slow disk slows the
    // transfer down instead of growing the client.
    static constexpr qint64 kReadBufferSize = 2 * 1024 * 1024;
    static constexpr int kDefaultStallTimeoutMs = 60 * 1000;

    explicit DownloadThread(QObject* parent = nullptr);
    ~DownloadThread() override;

    // Opens an existing output file for appending (a new one is created when the answer is in) and
    // settles the command lines. A file that cannot be opened, or a folder a new file cannot be
    // created in, is reported by downLoadFileError, and the transfer then ends as failed.
    void setTaskInfo(const QString& id, const QString& productId, const QString& url, const QString& savePath,
                     const QString& installcmd, const QString& startcmd);
    // The bytes already on disk that this transfer continues. The answer may still start the file
    // again (a server that sends the whole file); the reports then count from 0.
    void setStartOffset(qint64 offset);
    // The reply of the GET for url, with its progress, readyRead and finished signals connected to this object.
    // Its read buffer is bounded here; after the final report the worker schedules the reply's deletion.
    void setReply(QNetworkReply* reply);

    // The GET for a download: from a non-zero offset a Range up to the stored total, or open-ended
    // ("bytes=N-") when the total is unknown or already on disk, with If-Range carrying the validator
    // of the file the partial one came from; redirects followed, the body as stored (no transfer
    // compression).
    static QNetworkRequest buildRequest(const QString& url, qint64 offset, const QString& totalSize,
                                        const QString& validator = QString());
    // Issues buildRequest() on manager, connects the reply and hands it over; returns the reply. The
    // manager is kept for a request that starts the file again.
    QNetworkReply* start(QNetworkAccessManager* manager, const QString& totalSize,
                         const QString& validator = QString());
    // What a later request may send as If-Range for this answer: its strong ETag, else its Last-Modified.
    static QString validatorOf(const QNetworkReply* reply);

    int callbackType() const { return m_callbackType; }
    // 1 when the coming abort clears the game's data rather than pausing it.
    void setCallbackType(int type) { m_callbackType = type; }
    QNetworkReply* reply() const { return m_reply; }
    QString id() const { return m_id; }
    QString productId() const { return m_productId; }
    QString url() const { return m_url; }
    QString savePath() const { return m_savePath; }
    QString installcmd() const { return m_installcmd; }
    QString startcmd() const { return m_startcmd; }
    qint64 startOffset() const { return m_startOffset; }

    void setClock(Clock clock);
    void setPathChooser(PathChooser chooser) { m_pathChooser = std::move(chooser); }
    // A transfer that receives nothing for this long fails instead of waiting forever.
    void setStallTimeout(int milliseconds);
    // The rate shared with the other transfers; bytes leave the reply only as fast as it allows. Set before
    // start(); the limit must outlive the transfer or be gone before it.
    void setRateLimit(DownloadRateLimit* limit);

public slots:
    void replyFinished();
    void slotReadyRead();
    void downloadProgressSlot(qlonglong rec, qlonglong all);
    // Pauses: what already arrived is written, the reply ends as cancelled and workAbort reports it.
    // Call in this object's thread (from another thread: a queued invocation).
    void abortTransfer();

signals:
    void workFinish(QString id, QString productId, qlonglong localsize, QString savePath, QString installcmd,
                    QString startcmd);
    void downLoadFileError(QString id, QString message);
    void notifyManageDownloadProgressSlot(QString id, QString productId, qlonglong rec, qlonglong all, QString savePath,
                                          QString runRate, bool writeDB);
    void workAbort(QString id, QString productId, qlonglong localsize, int callbackType);
    void workRunErrored(QString id, QString productId, QString errorString);
    // The answer was accepted, before any of its bytes reach the file: the whole file's size (-1 when
    // the server does not say) and its validator ("" when it has none). A receiver in this thread,
    // connected directly, records them before the first byte is written.
    void remoteFileKnown(QString id, QString productId, qlonglong total, QString validator);

private:
    enum class Answer
    {
        Unknown,  // no headers yet
        Writing,  // the body goes into the file
        Complete, // the file already holds the whole resource
        Refused   // nothing of this answer goes into the file
    };

    // Looks at the status and Content-Range once the headers are in and decides where the body goes.
    Answer judgeAnswer();
    // Ends the transfer as failed with this message; the file keeps what it has.
    void fail(const QString& message);
    // The partial file belongs to another version of the served file: empties it and asks for the
    // whole file with a new request. Once per transfer; a second time fails with the reason.
    void startAgain(const QString& reason);
    void sendRequest(QNetworkAccessManager* manager, const QString& totalSize, const QString& validator);
    // Creates a new output file, under the server's name for it when there is one.
    bool createFile();
    void accept(Answer answer, qint64 fileTotal);
    void fileError(const QString& message);
    enum class Budget
    {
        Limited,   // as much as the rate limit grants now
        Everything // all the reply holds, counted against the rate afterwards
    };
    // Moves what the reply holds into the file; false when the file refused it.
    bool drain(Budget budget = Budget::Limited);
    // The rate limit's turn: the bytes it grants go from the reply to the file.
    void readGranted();
    void applyReadBufferSize();
    bool flushFile();
    void closeFile();
    qint64 fileSizeOnDisk() const;

    QPointer<QNetworkReply> m_reply;
    int m_callbackType = 0;
    QString m_id;
    QString m_productId = QStringLiteral("0");
    QString m_url;
    QString m_savePath;
    QFile* m_file = nullptr;
    bool m_progressReported = false;
    qint64 m_startOffset = 0;
    qint64 m_startTime = 0;
    bool m_timing = false;
    QString m_installcmd;
    QString m_startcmd;
    bool m_defaultInstallcmd = false;

    Answer m_answer = Answer::Unknown;
    qint64 m_expectedSize = -1; // file size at the end of this answer's body, when the server said
    qint64 m_fileTotal = -1;    // the whole file's size by this answer; -1 when the server does not say
    qint64 m_storedTotal = -1;  // the size the partial file was taken from; -1 when unknown
    QString m_validator;        // the validator the partial file was taken from
    bool m_startedAgain = false;
    QPointer<QNetworkAccessManager> m_network;
    PathChooser m_pathChooser;
    QString m_failure;
    QString m_runRate = QStringLiteral("0.00");
    QByteArray m_chunk;
    bool m_finished = false;
    Clock m_clock;
    QTimer m_stallTimer{this};
    QPointer<DownloadRateLimit> m_rateLimit;
};

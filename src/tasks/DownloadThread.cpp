#include "tasks/DownloadThread.h"

#include "tasks/DownloadFileName.h"
#include "tasks/DownloadRateLimit.h"
#include "tasks/TransferText.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>

namespace {

struct ContentRange
{
    bool valid = false;
    qint64 first = -1;
    qint64 last = -1;
    qint64 total = -1; // -1 when the server wrote "*"
};

// "bytes 1000-4999/5000", "bytes 1000-4999/*", or for a 416 "bytes */5000" (first and last stay -1).
ContentRange parseContentRange(const QByteArray& header)
{
    static const QRegularExpression pattern(QStringLiteral("^bytes\\s+(?:(\\d+)-(\\d+)|\\*)/(\\d+|\\*)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    ContentRange range;
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(header.trimmed()));
    if (!match.hasMatch())
        return range;
    range.valid = true;
    if (match.capturedLength(1) > 0) {
        range.first = match.captured(1).toLongLong();
        range.last = match.captured(2).toLongLong();
    }
    if (match.captured(3) != QLatin1String("*"))
        range.total = match.captured(3).toLongLong();
    return range;
}

bool isHttp(const QUrl& url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

qint64 monotonicMilliseconds()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

DownloadThread::DownloadThread(QObject* parent)
    : QObject(parent)
    , m_clock(monotonicMilliseconds)
{
    m_stallTimer.setSingleShot(true);
    m_stallTimer.setInterval(kDefaultStallTimeoutMs);
    connect(&m_stallTimer, &QTimer::timeout, this,
            [this] { fail(QStringLiteral("no data received for %1 s").arg(m_stallTimer.interval() / 1000.0)); });
}

DownloadThread::~DownloadThread() = default;

void DownloadThread::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void DownloadThread::setStallTimeout(int milliseconds)
{
    m_stallTimer.setInterval(milliseconds);
}

void DownloadThread::setRateLimit(DownloadRateLimit* limit)
{
    if (m_rateLimit)
        disconnect(m_rateLimit, nullptr, this, nullptr);
    m_rateLimit = limit;
    if (!limit)
        return;
    limit->attach(this, [this] { readGranted(); });
    connect(limit, &DownloadRateLimit::rateChanged, this, &DownloadThread::applyReadBufferSize);
}

void DownloadThread::applyReadBufferSize()
{
    // What was written under the old rate is on disk before the new one counts.
    if (m_file && m_file->isOpen())
        flushFile();
    if (!m_reply)
        return;
    const qint64 limited = m_rateLimit ? m_rateLimit->replyBufferSize() : 0;
    // What the reply holds beyond what the limit let through has crossed the network ahead of it: kept small.
    m_reply->setReadBufferSize(limited > 0 ? qMin(limited, kReadBufferSize) : kReadBufferSize);
}

void DownloadThread::setTaskInfo(const QString& id, const QString& productId, const QString& url,
                                 const QString& savePath, const QString& installcmd, const QString& startcmd)
{
    m_id = id;
    m_productId = productId;
    m_url = url;
    m_savePath = savePath;

    m_file = new QFile(savePath, this);
    if (QFileInfo::exists(savePath)) {
        if (!m_file->open(QIODevice::WriteOnly | QIODevice::Append)) {
            qDebug().noquote() << "cannot open" << savePath << "-" << m_file->errorString();
            m_failure = QStringLiteral("无法打开文件");
            m_answer = Answer::Refused;
            emit downLoadFileError(m_id, m_failure);
            return;
        }
    } else {
        const QFileInfo folder(QFileInfo(savePath).absolutePath());
        if (!folder.isDir() || !folder.isWritable()) {
            qDebug().noquote() << "cannot create" << savePath << "- no writable folder";
            m_failure = QStringLiteral("无法打开文件");
            m_answer = Answer::Refused;
            emit downLoadFileError(m_id, m_failure);
            return;
        }
    }

    m_installcmd = installcmd;
    m_startcmd = startcmd;
    m_defaultInstallcmd = m_installcmd.isEmpty();
    if (m_defaultInstallcmd)
        m_installcmd = QStringLiteral("start /wait ") + savePath + QStringLiteral(" /qn");
    const QString workingDir = QDir::currentPath();
    m_installcmd.replace(QLatin1String("APP_PATH"), workingDir);
    m_startcmd.replace(QLatin1String("APP_PATH"), workingDir);
}

void DownloadThread::setStartOffset(qint64 offset)
{
    m_startOffset = qMax<qint64>(offset, 0);
}

QNetworkRequest DownloadThread::buildRequest(const QString& url, qint64 offset, const QString& totalSize,
                                             const QString& validator)
{
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Ranges count bytes of the file as stored, and the file is written as it arrives.
    request.setRawHeader("Accept-Encoding", "identity");
    if (offset > 0) {
        bool ok = false;
        const QString total = totalSize.trimmed();
        const qint64 size = total.toLongLong(&ok);
        // The upper bound is the stored total itself; servers clamp it to the last byte. Without a total to go
        // by, or with all of it on disk, the rest is asked for open-ended: the server then answers the missing
        // bytes, or 416 with its size when the file is already whole.
        QByteArray range = "bytes=" + QByteArray::number(offset) + '-';
        if (ok && size > offset)
            range += total.toLatin1();
        request.setRawHeader("Range", range);
        // Only the bytes of the version the partial file came from may be appended; any other version comes whole.
        if (!validator.isEmpty())
            request.setRawHeader("If-Range", validator.toLatin1());
    }
    return request;
}

QString DownloadThread::validatorOf(const QNetworkReply* reply)
{
    if (!reply)
        return QString();
    // A weak ETag may not be used with If-Range.
    const QByteArray etag = reply->rawHeader("ETag").trimmed();
    if (!etag.isEmpty() && !etag.startsWith("W/"))
        return QString::fromLatin1(etag);
    return QString::fromLatin1(reply->rawHeader("Last-Modified").trimmed());
}

QNetworkReply* DownloadThread::start(QNetworkAccessManager* manager, const QString& totalSize, const QString& validator)
{
    m_network = manager;
    bool ok = false;
    const qint64 stored = totalSize.trimmed().toLongLong(&ok);
    m_storedTotal = ok && stored > 0 ? stored : -1;
    m_validator = m_startOffset > 0 ? validator : QString();
    sendRequest(manager, totalSize, m_validator);
    return m_reply;
}

void DownloadThread::sendRequest(QNetworkAccessManager* manager, const QString& totalSize, const QString& validator)
{
    qDebug().noquote() << "start download Url :" + m_url;
    QNetworkReply* reply = manager->get(buildRequest(m_url, m_startOffset, totalSize, validator));
    connect(reply, &QNetworkReply::downloadProgress, this, &DownloadThread::downloadProgressSlot);
    connect(reply, &QNetworkReply::readyRead, this, &DownloadThread::slotReadyRead);
    connect(reply, &QNetworkReply::finished, this, &DownloadThread::replyFinished);
    setReply(reply);
}

void DownloadThread::setReply(QNetworkReply* reply)
{
    m_reply = reply;
    if (!reply)
        return;
    applyReadBufferSize();
    m_stallTimer.start();
    if (!m_failure.isEmpty()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_reply && m_reply->isRunning())
                    m_reply->abort();
            },
            Qt::QueuedConnection);
    }
}

bool DownloadThread::createFile()
{
    if (m_file->isOpen())
        return true;
    const QString serverName = DownloadFileName::fromContentDisposition(m_reply->rawHeader("Content-Disposition"));
    if (!serverName.isEmpty() && m_pathChooser) {
        const QString chosen = m_pathChooser(serverName);
        if (!chosen.isEmpty() && chosen != m_savePath) {
            qDebug().noquote() << "the server names the file" << serverName << "; saving it as" << chosen;
            if (m_defaultInstallcmd)
                m_installcmd = QStringLiteral("start /wait ") + chosen + QStringLiteral(" /qn");
            m_savePath = chosen;
            m_file->setFileName(chosen);
        }
    }
    if (m_file->open(QIODevice::WriteOnly | QIODevice::Append))
        return true;
    qDebug().noquote() << "cannot create" << m_savePath << "-" << m_file->errorString();
    fileError(QStringLiteral("无法打开文件"));
    return false;
}

void DownloadThread::accept(Answer answer, qint64 fileTotal)
{
    m_answer = answer;
    m_fileTotal = fileTotal;
    emit remoteFileKnown(m_id, m_productId, fileTotal, validatorOf(m_reply));
}

void DownloadThread::startAgain(const QString& reason)
{
    if (m_startedAgain || !m_network) {
        fail(reason + QStringLiteral("; the partial file was kept"));
        return;
    }
    qDebug().noquote() << "download of" << m_url << ":" << reason << "; starting the file again from byte 0";
    // Emptied while the old answer is still attached, so that a failure here still ends the transfer.
    if (m_file->isOpen() && !m_file->resize(0)) {
        fileError(m_file->errorString());
        return;
    }
    m_startedAgain = true;
    QNetworkReply* old = m_reply;
    m_reply = nullptr;
    if (old) {
        disconnect(old, nullptr, this, nullptr);
        // Not from inside the old reply's own signal.
        QMetaObject::invokeMethod(
            old,
            [old] {
                old->abort();
                old->deleteLater();
            },
            Qt::QueuedConnection);
    }
    m_startOffset = 0;
    m_storedTotal = -1;
    m_validator.clear();
    m_answer = Answer::Unknown;
    m_expectedSize = -1;
    m_fileTotal = -1;
    m_progressReported = false;
    m_timing = false;
    m_runRate = QStringLiteral("0.00");
    sendRequest(m_network, QString(), QString());
}

DownloadThread::Answer DownloadThread::judgeAnswer()
{
    if (m_answer != Answer::Unknown || !m_reply)
        return m_answer;

    const QVariant statusAttribute = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    int status = 200; // what other schemes deliver is the whole file
    if (isHttp(m_reply->url())) {
        if (!statusAttribute.isValid())
            return m_answer;
        status = statusAttribute.toInt();
        // The final answer of a redirect that is being followed comes later.
        if (isRedirect(status) && m_reply->isRunning())
            return m_answer;
    }

    const ContentRange range = parseContentRange(m_reply->rawHeader("Content-Range"));
    if (!m_file) {
        fileError(QStringLiteral("无法打开文件"));
        return m_answer;
    }
    // A new file is not created before the answer is in: nothing is on disk yet.
    const qint64 onDisk = m_file->isOpen() ? m_file->size() : 0;

    if (status == 206) {
        if (!range.valid || range.first != m_startOffset) {
            fail(QStringLiteral("the server sent a different part of the file (%1) than asked for (from byte %2)")
                     .arg(QString::fromLatin1(m_reply->rawHeader("Content-Range")))
                     .arg(m_startOffset));
            return m_answer;
        }
        if (range.total >= 0 && m_storedTotal > 0 && range.total != m_storedTotal) {
            startAgain(QStringLiteral("the file on the server changed size (%1 bytes, %2 expected)")
                           .arg(range.total)
                           .arg(m_storedTotal));
            return m_answer;
        }
        // A server that ignores If-Range still shows by its validator that the file is another one.
        const QString validator = validatorOf(m_reply);
        const bool sameKind = validator.startsWith(QLatin1Char('"')) == m_validator.startsWith(QLatin1Char('"'));
        if (!m_validator.isEmpty() && !validator.isEmpty() && sameKind && validator != m_validator) {
            startAgain(QStringLiteral("the file on the server changed (%1, %2 expected)").arg(validator, m_validator));
            return m_answer;
        }
        if (onDisk < m_startOffset) {
            fail(QStringLiteral("the partial file is shorter (%1 bytes) than the transfer assumes (%2)")
                     .arg(onDisk)
                     .arg(m_startOffset));
            return m_answer;
        }
        if (!createFile())
            return m_answer;
        if (m_file->size() > m_startOffset && !m_file->resize(m_startOffset)) {
            fileError(m_file->errorString());
            return m_answer;
        }
        m_expectedSize = range.last + 1;
        accept(Answer::Writing, range.total);
        return m_answer;
    }

    if (status == 200) {
        // A full body: appending it to a partial file would corrupt it, so the file starts again.
        if (m_startOffset > 0)
            qDebug().noquote() << "the server sent the whole file instead of a range; starting again from 0:" << m_url;
        if (!createFile())
            return m_answer;
        if (m_file->size() > 0 && !m_file->resize(0)) {
            fileError(m_file->errorString());
            return m_answer;
        }
        m_startOffset = 0;
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        m_expectedSize = length.isValid() ? length.toLongLong() : -1;
        accept(Answer::Writing, m_expectedSize);
        return m_answer;
    }

    if (status == 416 && range.valid && range.total >= 0) {
        if (range.total == onDisk && m_file->isOpen()) {
            accept(Answer::Complete, onDisk);
            return m_answer;
        }
        // The server's file is shorter than the partial one: it cannot be the file this one was taken from.
        if (range.total < onDisk) {
            startAgain(QStringLiteral("the file on the server is shorter (%1 bytes) than the partial file (%2)")
                           .arg(range.total)
                           .arg(onDisk));
            return m_answer;
        }
    }

    const QString reason = m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    fail(QStringLiteral("server replied: %1 %2").arg(status).arg(reason).trimmed());
    return m_answer;
}

void DownloadThread::fail(const QString& message)
{
    if (!m_failure.isEmpty() || m_finished)
        return;
    m_failure = message;
    m_answer = Answer::Refused;
    qDebug().noquote() << "download of" << m_url << "failed:" << message;
    // Not from inside the reply's own signal: the abort would finish it re-entrantly.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_reply && m_reply->isRunning())
                m_reply->abort();
        },
        Qt::QueuedConnection);
}

void DownloadThread::fileError(const QString& message)
{
    if (!m_failure.isEmpty() || m_finished)
        return;
    emit downLoadFileError(m_id, message);
    fail(message);
}

bool DownloadThread::drain(Budget budget)
{
    if (m_answer != Answer::Writing || !m_reply || !m_file)
        return false;
    if (m_chunk.size() != kChunkSize)
        m_chunk.resize(kChunkSize);
    DownloadRateLimit* limit = m_rateLimit && m_rateLimit->isLimited() ? m_rateLimit.data() : nullptr;
    while (m_reply->bytesAvailable() > 0) {
        qint64 wanted = qMin<qint64>(m_reply->bytesAvailable(), m_chunk.size());
        if (limit && budget == Budget::Limited) {
            const qint64 granted = limit->take(this, wanted);
            // Held back by the limit rather than by the server: not a stall.
            m_stallTimer.start();
            if (granted <= 0)
                break;
            wanted = granted;
        }
        const qint64 read = m_reply->read(m_chunk.data(), wanted);
        if (limit)
            limit->charge(budget == Budget::Limited ? qMax<qint64>(read, 0) - wanted : qMax<qint64>(read, 0));
        if (read <= 0)
            break;
        if (m_file->write(m_chunk.constData(), read) != read) {
            fileError(QStringLiteral("cannot write %1: %2").arg(m_savePath, m_file->errorString()));
            return false;
        }
    }
    return true;
}

void DownloadThread::readGranted()
{
    if (m_finished || !m_reply || m_answer != Answer::Writing)
        return;
    // The reply may not say anything new for a while; the file holds what the turn gave.
    if (drain())
        flushFile();
}

bool DownloadThread::flushFile()
{
    if (!m_file || !m_file->isOpen())
        return false;
    if (m_file->flush())
        return true;
    fileError(QStringLiteral("cannot write %1: %2").arg(m_savePath, m_file->errorString()));
    return false;
}

void DownloadThread::closeFile()
{
    if (!m_file)
        return;
    if (m_file->isOpen()) {
        flushFile();
        m_file->close();
    }
    m_file->deleteLater();
    m_file = nullptr;
}

qint64 DownloadThread::fileSizeOnDisk() const
{
    return QFileInfo(m_savePath).size();
}

void DownloadThread::slotReadyRead()
{
    if (!m_reply) {
        emit downLoadFileError(m_id, QStringLiteral("内部错误"));
        return;
    }
    if (!m_file) {
        fileError(QStringLiteral("无法打开文件"));
        return;
    }
    m_stallTimer.start();
    switch (judgeAnswer()) {
    case Answer::Unknown:
        return;
    case Answer::Writing:
        drain();
        return;
    case Answer::Complete:
    case Answer::Refused:
        // Error pages and bodies of a refused answer never reach the file.
        while (m_reply->bytesAvailable() > 0 && m_reply->skip(m_reply->bytesAvailable()) > 0) {
        }
        return;
    }
}

void DownloadThread::downloadProgressSlot(qlonglong rec, qlonglong all)
{
    if (m_finished)
        return;
    if (m_reply) {
        m_stallTimer.start();
        if (judgeAnswer() != Answer::Writing)
            return;
        // What is reported is on disk: a later resume starts from the file, and the file holds at least this.
        if (!drain() || !flushFile())
            return;
    }

    const bool writeDB = !m_progressReported && m_startOffset == 0;
    m_progressReported = true;
    // Bytes the rate limit still holds back in the reply are not on disk yet, and are not reported.
    const qint64 held = m_reply ? qMax<qint64>(m_reply->bytesAvailable(), 0) : 0;
    const qint64 received = qMax<qint64>(rec - held, 0) + m_startOffset;
    // Without a Content-Length the reply knows no total (a Content-Range may still have told the file's size),
    // and what it reports as one when it ends is what came: the whole file only when it ended without an error.
    const bool lengthKnown = !m_reply || m_reply->header(QNetworkRequest::ContentLengthHeader).isValid();
    qint64 total = -1;
    if (all >= 0 && lengthKnown)
        total = all + m_startOffset;
    else if (m_fileTotal >= 0)
        total = m_fileTotal;
    else if (all >= 0 && m_reply->error() == QNetworkReply::NoError)
        total = all + m_startOffset;

    const qint64 now = m_clock();
    if (!m_timing) {
        m_timing = true;
        m_startTime = now;
    } else {
        // Within the first second there is nothing to divide by; the page keeps the last speed.
        const qint64 seconds = (now - m_startTime) / 1000;
        if (seconds >= 1)
            m_runRate = TransferText::speed(qMax<qint64>(received - m_startOffset, 0), seconds);
    }
    emit notifyManageDownloadProgressSlot(m_id, m_productId, received, total, m_savePath, m_runRate, writeDB);
}

void DownloadThread::abortTransfer()
{
    if (!m_reply || m_finished || !m_reply->isRunning())
        return;
    // Keep what already arrived: the resume then fetches less.
    drain(Budget::Everything);
    m_reply->abort();
}

void DownloadThread::replyFinished()
{
    if (m_finished)
        return;

    QNetworkReply* reply = m_reply;
    if (reply && m_failure.isEmpty()) {
        const bool headersIn =
            !isHttp(reply->url()) || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        if (m_answer == Answer::Unknown && headersIn && reply->error() != QNetworkReply::OperationCanceledError)
            judgeAnswer();
        // The answer showed another version of the file, and a new request for all of it is on its way.
        if (m_reply != reply)
            return;
        // The network has delivered it all; what the limit held back goes to the file now.
        if (m_answer == Answer::Writing)
            drain(Budget::Everything);
        flushFile();
    }
    m_finished = true;
    m_stallTimer.stop();
    closeFile();
    const qint64 localSize = fileSizeOnDisk();

    // Every failure leaves one log line with its reason; the ones fail() reported have theirs already.
    const auto errored = [this](const QString& reason) {
        qDebug().noquote() << "download of" << m_url << "failed:" << reason;
        emit workRunErrored(m_id, m_productId, reason);
    };
    if (!m_failure.isEmpty()) {
        emit workRunErrored(m_id, m_productId, m_failure);
    } else if (!reply) {
        errored(QStringLiteral("内部错误"));
    } else if (m_answer == Answer::Complete) {
        emit workFinish(m_id, m_productId, localSize, m_savePath, m_installcmd, m_startcmd);
    } else if (reply->error() == QNetworkReply::OperationCanceledError) {
        qDebug() << "worker aborted";
        emit workAbort(m_id, m_productId, localSize, m_callbackType);
    } else if (reply->error() != QNetworkReply::NoError) {
        errored(reply->errorString());
    } else if (m_answer != Answer::Writing) {
        errored(QStringLiteral("the server sent no usable answer"));
    } else if ((m_expectedSize >= 0 && localSize != m_expectedSize) || (m_fileTotal >= 0 && localSize != m_fileTotal)) {
        // Also a range that ends before the file does: the rest is fetched by the next attempt.
        const qint64 expected = m_fileTotal >= 0 ? m_fileTotal : m_expectedSize;
        errored(QStringLiteral("the transfer ended early: %1 of %2 bytes").arg(localSize).arg(expected));
    } else {
        emit workFinish(m_id, m_productId, localSize, m_savePath, m_installcmd, m_startcmd);
    }
    if (reply)
        reply->deleteLater();
}

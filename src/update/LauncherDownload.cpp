/*
 * Downloads a new client program into the update folder and keeps it only if its MD5 matches.
 * updateMainexe checks the request, then skips the download if the file is already in place, keeps
 * a running download of the same MD5, or cancels one of another MD5. Otherwise it clears the
 * folder and starts a GET. writeAvailable streams the body into a QSaveFile while hashing it, and
 * stops on a bad status, on too many bytes or on a write error. The finished handler commits the
 * file only once the digest matches. Every failure goes through fail(), which discards both the
 * reply and the file and then emits finished(false).
 */
#include "update/LauncherDownload.h"

#include "app/CTool.h"
#include "platform/Platform.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

namespace {

bool isMd5(const QString& text)
{
    // Only lowercase matches, which is why updateMainexe lowercases the MD5 before checking it.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
    return hex.match(text).hasMatch();
}

} // namespace

LauncherDownload::LauncherDownload(const QString& applicationDir, QObject* parent)
    : QObject(parent)
    , m_applicationDir(applicationDir)
    , m_manager(new QNetworkAccessManager(this))
{}

LauncherDownload::~LauncherDownload()
{
    // An unfinished download is aborted and its file is never committed.
    discard();
}

QString LauncherDownload::updateDirPath(const QString& applicationDir)
{
    return applicationDir + QStringLiteral("/Data/update");
}

QString LauncherDownload::updateFilePath(const QString& applicationDir)
{
    return updateDirPath(applicationDir) + QLatin1Char('/') + Platform::instance()->programFileName("launcher");
}

bool LauncherDownload::isRunning() const
{
    // m_reply is a QPointer, so a reply deleted elsewhere also counts as not running.
    return m_reply != nullptr;
}

LauncherDownload::Request LauncherDownload::updateMainexe(const QString& url, const QString& md5)
{
    // Pages write hexadecimal in either case; the digest is the same.
    const QString wanted = md5.trimmed().toLower();
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    if (!isMd5(wanted) || !address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qWarning().noquote() << "launcher update refused: url" << url << "md5" << md5;
        return Request::Refused;
    }

    if (isRunning()) {
        if (wanted == m_md5) {
            qDebug().noquote() << "launcher update" << wanted << "is already downloading";
            return Request::AlreadyRunning;
        }
        // discard() disconnects the old reply first, so its end sends no finished signal.
        cancel(QStringLiteral("a newer launcher update was requested"));
    }

    const QString target = updateFilePath(m_applicationDir);
    if (QFileInfo(target).isFile() && CTool::fileMd5(target).toLower() == wanted) {
        qDebug().noquote() << "launcher update" << wanted << "is already in place";
        return Request::AlreadyPresent;
    }
    // An older update, or pieces of a download a killed client left behind.
    const QString dir = updateDirPath(m_applicationDir);
    if (!CTool::removeDirRecursive(dir, m_applicationDir + QStringLiteral("/Data")))
        qWarning().noquote() << "launcher update: the old update folder could not be removed";

    m_md5 = wanted;
    m_error.clear();
    m_received = 0;
    m_hash.reset();
    if (!QDir().mkpath(dir)) {
        fail(QStringLiteral("the update folder %1 cannot be created").arg(dir));
        // Still Started: fail() has already emitted finished(false), so the caller learns the
        // outcome through the signal, as it does for a network failure.
        return Request::Started;
    }
    m_file = std::make_unique<QSaveFile>(target);
    if (!m_file->open(QIODevice::WriteOnly)) {
        fail(QStringLiteral("the update file cannot be written: %1").arg(m_file->errorString()));
        return Request::Started;
    }

    QNetworkRequest request(address);
    // Mirrors may redirect; never from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_reply = m_manager->get(request);
    // Without a bound the network layer reads ahead of the disk and holds the body in memory.
    m_reply->setReadBufferSize(kReadBufferBytes);
    connect(m_reply, &QNetworkReply::readyRead, this, &LauncherDownload::writeAvailable);
    connect(m_reply, &QNetworkReply::finished, this, &LauncherDownload::downLoadMainExtFinished);
    qDebug().noquote() << "launcher update" << wanted << "downloading from" << address.toDisplayString();
    return Request::Started;
}

void LauncherDownload::writeAvailable()
{
    if (!m_reply || !m_file || !m_error.isEmpty())
        return;
    // The body of a redirect or an error page is not the program.
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Before the status is known the attribute is invalid, and the data is treated as the body.
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
        m_reply->readAll();
        return;
    }
    // A length no launcher has is refused before anything is written.
    if (m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxBytes) {
        m_error = QStringLiteral("the server announces more than %1 bytes").arg(kMaxBytes);
        // m_error is set before the abort, so the finished handler reports it rather than the
        // network error the abort causes.
        m_reply->abort();
        return;
    }
    while (m_reply->bytesAvailable() > 0) {
        const QByteArray chunk = m_reply->read(256 * 1024);
        // The count covers every chunk so far, so a body without a length header is cut off too.
        // The chunk that crosses the limit is neither hashed nor written.
        m_received += chunk.size();
        if (m_received > kMaxBytes) {
            m_error = QStringLiteral("the server sent more than %1 bytes").arg(kMaxBytes);
            m_reply->abort();
            return;
        }
        m_hash.addData(chunk);
        if (m_file->write(chunk) != chunk.size()) {
            m_error = QStringLiteral("the update file cannot be written: %1").arg(m_file->errorString());
            m_reply->abort();
            return;
        }
    }
}

void LauncherDownload::downLoadMainExtFinished()
{
    if (!m_reply)
        return;
    // Takes in any data still buffered before the digest is judged.
    writeAvailable();
    QString problem = m_error;
    if (problem.isEmpty() && m_reply->error() != QNetworkReply::NoError)
        problem = QStringLiteral("network error: %1").arg(m_reply->errorString());
    if (problem.isEmpty()) {
        // toHex gives lowercase, matching the lowercased m_md5.
        const QString got = QString::fromLatin1(m_hash.result().toHex());
        if (got != m_md5)
            problem = QStringLiteral("the file's MD5 is %1, not %2 (%3 bytes)").arg(got, m_md5).arg(m_received);
    }
    if (!problem.isEmpty()) {
        fail(problem);
        return;
    }

    const QString target = m_file->fileName();
    const bool committed = m_file->commit();
    // The error text is read before discard() destroys the file object.
    const QString commitError = m_file->errorString();
    discard();
    if (!committed) {
        fail(QStringLiteral("the update file cannot be written: %1").arg(commitError));
        return;
    }
    // The updater installs it as the client program.
    if (!Platform::instance()->makeExecutable(target))
        qWarning().noquote() << "launcher update: cannot make" << target << "executable";
    qDebug().noquote() << "launcher update" << m_md5 << "is ready:" << target;
    emit finished(true, QString());
}

void LauncherDownload::cancel(const QString& why)
{
    qDebug().noquote() << "launcher update" << m_md5 << "cancelled:" << why;
    discard();
}

void LauncherDownload::discard()
{
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        // The reply is disconnected and m_reply is cleared before the abort, so the finished
        // signal that abort() sends reaches no handler here.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    if (m_file) {
        // Nothing of an unfinished or unverified download stays behind.
        m_file->cancelWriting();
        m_file.reset();
    }
}

void LauncherDownload::fail(const QString& message)
{
    // Discards before emitting, so isRunning() is already false and a slot can start a new request
    // at once.
    discard();
    qWarning().noquote() << "launcher update" << m_md5 << "not kept:" << message;
    emit finished(false, message);
}

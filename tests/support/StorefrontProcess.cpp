/*
 * Launches the storefront program with port 0 so that it chooses a free port, reads its standard
 * output until the line announcing that port, and from then on speaks plain HTTP/1.1 to it over
 * blocking sockets. start must succeed before request or any control helper is used, since every
 * exchange connects to m_port; while the port is 0 the exchanges fail and report status 0. stop,
 * which the destructor also calls, ends the process and clears the port. The static helpers locate
 * build and source paths and build the sample catalogue once per test process.
 */
#include "StorefrontProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpSocket>

namespace {

constexpr int startTimeoutMs = 15000;
constexpr int requestTimeoutMs = 30000;

} // namespace

StorefrontProcess::StorefrontProcess(const QString& catalogueDir, const QStringList& extraArguments)
    : m_catalogueDir(catalogueDir)
    , m_extraArguments(extraArguments)
{
    // The server's warnings belong in the test log.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

StorefrontProcess::~StorefrontProcess()
{
    stop();
}

QString StorefrontProcess::programPath()
{
    // GC_BIN_DIR is a string literal from the build, pasted onto the program name at compile time.
    return QStringLiteral(GC_BIN_DIR "/storefront");
}

QString StorefrontProcess::wwwDir()
{
    return QStringLiteral(GC_SOURCE_DIR "/storefront/www");
}

QString StorefrontProcess::sampleCatalogue()
{
    const QString dir = QDir::cleanPath(QStringLiteral(GC_BIN_DIR "/../samples"));
    // The flag becomes true only after a successful run, so a failed run is tried again on the
    // next call; once true it stays so for the whole process.
    static bool made = false;
    if (!made) {
        // Quick when the catalogue is up to date; the script keeps a stamp.
        QProcess script;
        script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        script.start(QStringLiteral("python3"), {QStringLiteral(GC_SOURCE_DIR "/storefront/samples/make-samples"), dir,
                                                 QStringLiteral("--hdiffz"), QStringLiteral(GC_BIN_DIR "/hdiffz")});
        // Success needs all three: the script finished within two minutes, did not crash, and
        // exited with code 0.
        made = script.waitForFinished(120000) && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
        if (!made)
            qWarning("make-samples failed for %s", qPrintable(dir));
    }
    return dir;
}

bool StorefrontProcess::start()
{
    // After a successful start this returns at once, so no second server is launched.
    if (isRunning())
        return true;
    m_error.clear();
    m_port = 0;
    if (!QFileInfo(programPath()).isExecutable()) {
        m_error = programPath() + " is not built";
        return false;
    }
    QStringList arguments{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--catalogue"), m_catalogueDir,
                          QStringLiteral("--exit-with-parent")};
    // Extra arguments go last, after the port, catalogue and parent options.
    arguments += m_extraArguments;
    m_process.start(programPath(), arguments);
    if (!m_process.waitForStarted(startTimeoutMs)) {
        m_error = "cannot start " + programPath() + ": " + m_process.errorString();
        return false;
    }

    static const QRegularExpression listening(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)$"));
    QByteArray output;
    const QDeadlineTimer deadline(startTimeoutMs);
    while (!deadline.hasExpired()) {
        // The wait happens only when no whole line is buffered; a failed wait ends the loop if the
        // process has exited, otherwise the loop goes round and the deadline decides.
        if (!m_process.canReadLine() && !m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            if (m_process.state() != QProcess::Running)
                break;
            continue;
        }
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            // Every line is kept so the error text can show what the server printed before it
            // failed.
            output += line.toUtf8() + '\n';
            const QRegularExpressionMatch match = listening.match(line);
            if (match.hasMatch()) {
                m_port = static_cast<quint16>(match.captured(1).toUInt());
                return true;
            }
        }
    }
    // The message tells a server that is still silent apart from one that exited, with its exit
    // code.
    m_error = m_process.state() == QProcess::Running
                  ? QStringLiteral("the storefront did not report its port in time")
                  : QStringLiteral("the storefront exited with code %1").arg(m_process.exitCode());
    if (!output.isEmpty())
        m_error += "; it printed: " + QString::fromUtf8(output);
    // Clears a process that started but never reported its port, so a later start begins from
    // nothing.
    stop();
    return false;
}

void StorefrontProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // terminate asks the process to end; kill follows only if it is still running after ten
    // seconds.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // With the port back at 0, isRunning reports false and later exchanges fail with status 0.
    m_port = 0;
}

bool StorefrontProcess::isRunning() const
{
    // Both conditions are needed: a running process whose port is not yet known does not count.
    return m_port != 0 && m_process.state() == QProcess::Running;
}

qint64 StorefrontProcess::processId() const
{
    return m_process.processId();
}

QUrl StorefrontProcess::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

QUrl StorefrontProcess::url(const QString& pathAndQuery) const
{
    return QUrl(baseUrl().toString() + pathAndQuery);
}

QJsonObject StorefrontProcess::Reply::json() const
{
    // A body that is not a JSON object, including an empty one from a failed exchange, gives an
    // empty object.
    return QJsonDocument::fromJson(body).object();
}

StorefrontProcess::Reply StorefrontProcess::request(const QByteArray& method, const QString& pathAndQuery,
                                                    const QByteArray& body, const QByteArray& contentType,
                                                    const QMap<QByteArray, QByteArray>& headers) const
{
    Reply reply;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    // No connection within the time limit leaves status 0, which every control helper reads as
    // failure.
    if (!socket.waitForConnected(requestTimeoutMs))
        return reply;

    // The request is built by hand so the path reaches the server byte for byte; Connection: close
    // makes the end of the stream the end of the reply, and Content-Length is sent even when it is
    // 0.
    QByteArray message = method + ' ' + pathAndQuery.toUtf8() +
                         " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_port) +
                         "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (!contentType.isEmpty())
        message += "Content-Type: " + contentType + "\r\n";
    // Extra headers follow in the map's key order, after Content-Type.
    for (auto it = headers.begin(); it != headers.end(); ++it)
        message += it.key() + ": " + it.value() + "\r\n";
    message += "\r\n" + body;
    socket.write(message);

    QByteArray received;
    const QDeadlineTimer deadline(requestTimeoutMs);
    // Reading stops once the server has closed and nothing is buffered, or at the deadline; each
    // wait lasts at most one second so a close is noticed promptly.
    while (!deadline.hasExpired()) {
        received += socket.readAll();
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
            break;
        socket.waitForReadyRead(static_cast<int>(qMin<qint64>(deadline.remainingTime(), 1000)));
    }
    // Picks up bytes that arrived together with the close.
    received += socket.readAll();

    const int headerEnd = received.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return reply;
    // Lines are split on '\n' and trimmed afterwards, which removes the trailing '\r'.
    const QList<QByteArray> lines = received.left(headerEnd).split('\n');
    // "HTTP/1.1 200 OK" splits into three parts, and the second gives status 200.
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    if (statusLine.size() < 2 || !statusLine[0].startsWith("HTTP/"))
        return reply;
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0)
            reply.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // The body is everything after the blank line, not cut to Content-Length, which relies on the
    // connection being closed.
    reply.body = received.mid(headerEnd + 4);
    reply.status = statusLine[1].toInt();
    return reply;
}

bool StorefrontProcess::setFaults(const QVariantMap& faults) const
{
    const QByteArray body = QJsonDocument(QJsonObject::fromVariantMap(faults)).toJson(QJsonDocument::Compact);
    // Only an exact 200 counts as accepted.
    return request("POST", QStringLiteral("/control/faults"), body, "application/json").status == 200;
}

bool StorefrontProcess::reset() const
{
    return request("POST", QStringLiteral("/control/reset")).status == 200;
}

QJsonObject StorefrontProcess::faults() const
{
    // The control replies carry their payload under "data"; a failed exchange gives an empty
    // object.
    return request("GET", QStringLiteral("/control/faults")).json().value("data").toObject();
}

QJsonObject StorefrontProcess::stats() const
{
    return request("GET", QStringLiteral("/control/stats")).json().value("data").toObject();
}

QJsonObject StorefrontProcess::listedGame(const QString& productId) const
{
    // The listing is fetched anew on each call and the first game with that productId is returned.
    const QJsonArray games = request("GET", QStringLiteral("/api/catalogue")).json().value("data").toArray();
    for (const QJsonValue& game : games) {
        if (game.toObject().value("productId").toString() == productId)
            return game.toObject();
    }
    return {};
}

bool StorefrontProcess::markQrScanned(const QString& token, const QString& username) const
{
    const QByteArray body = QJsonDocument(QJsonObject{{"token", token}, {"username", username}}).toJson();
    return request("POST", QStringLiteral("/control/qr-scanned"), body, "application/json").status == 200;
}

QString StorefrontProcess::smsCode(const QString& phone) const
{
    const Reply reply =
        request("GET", "/control/sms-code?phone=" + QString::fromLatin1(QUrl::toPercentEncoding(phone)));
    // An empty string when the reply has no code.
    return reply.json().value("data").toObject().value("code").toString();
}

bool StorefrontProcess::publish(const QString& productId, const QString& versionNo) const
{
    const QByteArray body = QJsonDocument(QJsonObject{{"productId", productId}, {"versionNo", versionNo}}).toJson();
    return request("POST", QStringLiteral("/control/publish"), body, "application/json").status == 200;
}

QByteArray StorefrontProcess::replacedFile(const QByteArray& original, const QString& mode)
{
    QByteArray served = original;
    // In "size" mode the first 64 KiB are appended again, so a 3,150,049-byte file grows to
    // 3,215,585 bytes; any other mode keeps the length.
    if (mode == QLatin1String("size"))
        served += original.left(64 * 1024);
    for (char& byte : served)
        byte = static_cast<char>(~static_cast<unsigned char>(byte));
    return served;
}

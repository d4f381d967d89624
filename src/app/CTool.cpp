#include "app/CTool.h"

#include "app/QApi.h"
#include "platform/FileSafety.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

bool loggingEnabled()
{
    return QApi::instance()->isDebug();
}

void restrictToOwner(const QString& dir)
{
    // A folder the user linked elsewhere keeps the modes of its own place.
    const QFileInfo info(dir);
    if (info.isDir() && !info.isSymLink())
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

QString CTool::monthlyLogName(const QDate& date)
{
    return QString::number(date.year()) + QLatin1Char('-') + QString::number(date.month());
}

QString CTool::logLine(const QDateTime& time, const QString& text)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral("==>") + text;
}

QString CTool::redactSecrets(const QString& text)
{
    // The names whose values are secrets wherever they appear in a logged address or message.
    static const QString keys = QStringLiteral("(authToken|token|ptToken|password)");
    // Per thread: lines are logged from every thread, and a pattern object is not meant to be shared.
    // "key":"value" in JSON, also with its quotes escaped ({\"key\":\"value\"}) as quoted debug output shows
    // it: group 1 holds the backslashes before each quote, and the value ends at the same kind of quote (or
    // at the end of a line that was cut short).
    thread_local const QRegularExpression json(QStringLiteral(R"re((\\*)")re") + keys +
                                                   QStringLiteral(R"re(\1"(\s*:\s*)\1"(?:\\.|[^"\\])*?(?:\1"|$))re"),
                                               QRegularExpression::CaseInsensitiveOption);
    // key=value in a query, also percent-encoded inside another address (key%3Dvalue%26...). The value ends
    // where a query value would, or at a quote or backslash of the text around it.
    thread_local const QRegularExpression query(QStringLiteral("(?:(?<![A-Za-z0-9_])|(?<=%3F)|(?<=%26))") + keys +
                                                    QStringLiteral(R"re((=|%3D)(?:(?!%26)[^&#\s"'\\<>])+)re"),
                                                QRegularExpression::CaseInsensitiveOption);
    QString redacted = text;
    redacted.replace(json, QStringLiteral(R"re(\1"\2\1"\3\1"***\1")re"));
    redacted.replace(query, QStringLiteral(R"re(\1\2***)re"));
    return redacted;
}

void CTool::writeLog(const QString& name, const QString& text)
{
    if (!loggingEnabled())
        return;
    // The log holds page addresses and messages: only the user may read it, and never a sign-in secret.
    const QString dir = QApi::instance()->logDir();
    QDir().mkpath(dir);
    restrictToOwner(dir);
    // One open-append-close per entry: threads never share a handle, so no lock is needed.
    QFile file(dir + QLatin1Char('/') + name + QStringLiteral(".log"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(redactSecrets(text).toUtf8());
    file.write("\n");
    file.close();
}

void CTool::log(const QString& text)
{
    if (!loggingEnabled())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    writeLog(monthlyLogName(now.date()), logLine(now, text));
}

void CTool::messageHandler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    const QDateTime now = QDateTime::currentDateTime();
    writeLog(monthlyLogName(now.date()), logLine(now, message));
}

void CTool::jsonCheckReporter(const char* file, int line, const char* expression)
{
    qDebug() << "JSON parse error:" << file << "line:" << line << "expression:" << expression;
    const QDateTime now = QDateTime::currentDateTime();
    const QString text = QStringLiteral("JSON parse error") + QString::fromUtf8(file) + QStringLiteral("line:") +
                         QString::number(line) + QStringLiteral("expression:") + QString::fromUtf8(expression);
    writeLog(monthlyLogName(now.date()), logLine(now, text));
}

QString CTool::readTextFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll());
}

bool CTool::removeDirRecursive(const QString& dir, const QString& boundary)
{
    const QString path = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    const QFileInfo entry(path);
    // A link is judged as itself, never by what it points to: a dangling one still goes.
    if (!entry.isSymLink() && !entry.isDir())
        return true;
    const QString root = QDir::cleanPath(QFileInfo(boundary).absoluteFilePath());
    // Only something strictly inside the boundary may go; a path that escapes it
    // (through "..", or a boundary of "/") is refused rather than climbed.
    if (root.isEmpty() || !path.startsWith(root + QLatin1Char('/')) || path == root)
        return false;
    // Links, at the top or inside, are removed as links: a log folder linked elsewhere loses the link only.
    if (!FileSafety::removeTree(path))
        return false;

    QDir parent(QFileInfo(path).absolutePath());
    while (QDir::cleanPath(parent.absolutePath()) != root &&
           parent.absolutePath().startsWith(root + QLatin1Char('/'))) {
        const QString name = parent.dirName();
        if (!parent.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System) || !parent.cdUp() ||
            !parent.rmdir(name))
            break;
    }
    return true;
}

QString CTool::toBase64(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString CTool::fromBase64(const QString& base64)
{
    return QString::fromUtf8(QByteArray::fromBase64(base64.toLatin1()));
}

QString CTool::fileMd5(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex().toUpper());
}

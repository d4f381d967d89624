#include "account/CredentialStore.h"

#include "account/QAESEncryption.h"
#include "app/QApi.h"
#include "baselibs/Json.h"
#include "platform/FileSafety.h"
#include "platform/Platform.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <optional>
#include <string>

namespace {

constexpr int kKeyLength = 16;
const QLatin1String kFallbackKey("5a8172639041k3vd");
const QLatin1String kFileName("2f86561cab69d4ec415b751b56143f04");
// A real file holds a few hundred bytes; anything far larger is not ours and is not read into memory.
constexpr qint64 kMaxFileSize = 64 * 1024;

// Keys of files already written depend on AES-128, ECB, zero padding and no IV; changing any of them makes
// every stored sign-in unreadable.
constexpr QAESEncryption::Aes kLevel = QAESEncryption::AES_128;
constexpr QAESEncryption::Mode kMode = QAESEncryption::ECB;
constexpr QAESEncryption::Padding kPadding = QAESEncryption::ZERO;

QByteArray keyBytes()
{
    return CredentialStore::deviceKey().toLatin1();
}

std::string utf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

QString fromUtf8(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), int(bytes.size()));
}

// The member layout is fixed (uid first, no whitespace) because earlier files were written that way. The
// values are escaped, so a quote or backslash in a token no longer breaks the text on the way back.
QByteArray plaintext(const QString& uid, const QString& token)
{
    std::string text = "{\"uid\":\"";
    text += Json::escape(utf8(uid));
    text += "\",\"token\":\"";
    text += Json::escape(utf8(token));
    text += "\"}";
    return QByteArray(text.data(), int(text.size()));
}

} // namespace

namespace CredentialStore {

QString deviceKeyFrom(const QString& identityText)
{
    QString key = identityText.simplified();
    if (key.isEmpty())
        return kFallbackKey;
    if (key.size() > kKeyLength)
        return key.left(kKeyLength);
    return key.leftJustified(kKeyLength, QLatin1Char('q'));
}

QString deviceKey()
{
    return deviceKeyFrom(QString::fromLocal8Bit(Platform::instance()->machineIdentity()));
}

QString credentialFilePath()
{
    // Without a cache location the path would fall back to the file system root.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty())
        return {};
    const QString dir = cache + QLatin1Char('/') + QApi::instance()->productCode() + QLatin1Char('/');
    QDir().mkpath(dir);
    return dir + kFileName;
}

QMap<QString, QString> loadCredentials()
{
    // Only a regular file is read: a link, a FIFO or a device put in its place would otherwise redirect the
    // read, block start-up or fill the memory.
    const std::optional<QByteArray> content = FileSafety::readRegularFile(credentialFilePath(), kMaxFileSize);
    if (!content)
        return {};
    const QByteArray text = content->trimmed();
    if (text.isEmpty())
        return {};

    const auto decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return {};
    const QAESEncryption aes(kLevel, kMode, kPadding);
    QByteArray plain = aes.decode(*decoded, keyBytes());
    // The zero padding ends the text; a file under another key decrypts to noise that does not parse.
    const int end = plain.indexOf('\0');
    if (end >= 0)
        plain.truncate(end);
    if (plain.isEmpty())
        return {};

    Json::Object object;
    if (!object.parse(std::string(plain.constData(), std::size_t(plain.size()))))
        return {};
    const Json::String uidKey = "uid";
    const Json::String tokenKey = "token";
    if (!object.has<Json::String>(uidKey) || !object.has<Json::String>(tokenKey))
        return {};
    QMap<QString, QString> credentials;
    credentials.insert(QStringLiteral("uid"), fromUtf8(object.get<Json::String>(uidKey)));
    credentials.insert(QStringLiteral("token"), fromUtf8(object.get<Json::String>(tokenKey)));
    return credentials;
}

bool saveCredentials(const QString& uid, const QString& token)
{
    const QString path = credentialFilePath();
    if (path.isEmpty())
        return false;
    const QAESEncryption aes(kLevel, kMode, kPadding);
    const QByteArray content = aes.encode(plaintext(uid, token), keyBytes()).toBase64();

    // Written beside the old file and renamed over it, so a crash or a full disk never leaves half a file and
    // a concurrent load sees either the old or the new credentials.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug() << "credentials not saved, cannot write" << path << file.errorString();
        return false;
    }
    // The temporary file starts with the umask's permissions; restrict it before the token goes in.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(content) != content.size() || !file.commit()) {
        qDebug() << "credentials not saved:" << path << file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

void clearCredentials()
{
    const QString path = credentialFilePath();
    if (!path.isEmpty() && QFile::exists(path))
        QFile::remove(path);
}

} // namespace CredentialStore

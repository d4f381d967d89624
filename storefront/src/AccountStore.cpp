/*
 * Serves the accounts in a JSON users file and the sign-in sessions opened for them. Every public
 * lookup locks the mutex and calls reloadIfChanged, which reads the file again whenever its size
 * or modification time differs from the last read. Sessions map a random auth token to a uid in
 * memory only. accountForToken finds the account by that uid in the accounts just read, so an
 * account taken out of the file stops working for its tokens. signInData shapes an account and a
 * session into the reply that sign-in returns.
 */
#include "AccountStore.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <cstdio>

namespace {

QString text(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // A number is written with up to 16 significant digits, so a uid of 12345 becomes "12345". A
    // missing key, or a value of any other type, gives an empty string.
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 16);
    return value.toString();
}

// Sessions are kept for the life of the process; a bound keeps a scripted
// client that signs in in a loop from growing the map forever.
constexpr size_t maxSessions = 10000;

} // namespace

AccountStore::AccountStore(const QString& usersFile)
    : m_usersFile(usersFile)
{}

QString AccountStore::randomToken()
{
    quint32 words[4];
    // Four 32-bit words from the system generator make 128 random bits, written as 32 hex
    // characters.
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

void AccountStore::reloadIfChanged()
{
    const QFileInfo info(m_usersFile);
    // A file that is rewritten with the same size and modification time is not noticed. A missing
    // file gives an empty signature, which leaves the store empty.
    const QString signature =
        info.exists() ? QString::number(info.size()) + '/' + QString::number(info.lastModified().toMSecsSinceEpoch())
                      : QString();
    if (signature == m_signature)
        return;
    // The signature is stored before the read, so a file that cannot be read or parsed is not
    // tried again until it changes. Clearing the accounts first means such a file leaves no
    // accounts at all, not the earlier ones.
    m_signature = signature;
    m_accounts.clear();
    if (signature.isEmpty())
        return;

    QFile file(m_usersFile);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "storefront: cannot read %s\n", qPrintable(m_usersFile));
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Accepts either a top-level array or an object holding a "users" array.
    const QJsonArray users = document.isArray() ? document.array() : document.object().value("users").toArray();
    if (error.error != QJsonParseError::NoError || users.isEmpty()) {
        std::fprintf(stderr, "storefront: %s holds no accounts (%s)\n", qPrintable(m_usersFile),
                     qPrintable(error.errorString()));
        return;
    }
    for (const QJsonValue& value : users) {
        const QJsonObject object = value.toObject();
        Account account;
        account.uid = text(object, "uid");
        account.username = text(object, "username");
        account.password = text(object, "password");
        // Lowercased so that it compares with the lowercase hex computed in checkPassword.
        account.passwordSha256 = text(object, "passwordSha256").toLower();
        account.nickName = text(object, "nickName");
        account.avatar = text(object, "avatar");
        account.phone = text(object, "phone");
        account.timeleft = text(object, "timeleft");
        // An account needs a uid, a username and one of the two password fields, or it is skipped.
        if (account.uid.isEmpty() || account.username.isEmpty() ||
            (account.password.isEmpty() && account.passwordSha256.isEmpty())) {
            std::fprintf(stderr, "storefront: an account in %s lacks uid, username or password, skipped\n",
                         qPrintable(m_usersFile));
            continue;
        }
        if (account.nickName.isEmpty())
            account.nickName = account.username;
        m_accounts.push_back(account);
    }
}

std::optional<Account> AccountStore::checkPassword(const QString& username, const QString& password)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    reloadIfChanged();
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex());
    for (const Account& account : m_accounts) {
        // The first account with the username decides the result: a wrong password returns
        // nothing, and later accounts with the same name are never tried. A stored hash takes
        // precedence over the plain password, and an empty password is never accepted.
        if (account.username != username)
            continue;
        const bool matches =
            account.passwordSha256.isEmpty() ? account.password == password : account.passwordSha256 == hash;
        if (matches && !password.isEmpty())
            return account;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Account> AccountStore::byPhone(const QString& phone)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    reloadIfChanged();
    for (const Account& account : m_accounts) {
        // An empty phone matches nothing, not even the accounts that have no phone.
        if (!phone.isEmpty() && account.phone == phone)
            return account;
    }
    return std::nullopt;
}

std::optional<Account> AccountStore::byUsername(const QString& username)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    reloadIfChanged();
    for (const Account& account : m_accounts) {
        if (account.username == username)
            return account;
    }
    return std::nullopt;
}

AccountStore::Session AccountStore::openSession(const Account& account)
{
    // Both tokens are made before the lock is taken. Only the auth token is kept in the map.
    Session session{randomToken(), randomToken()};
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_sessions.size() >= maxSessions)
        m_sessions.clear();
    m_sessions[session.authToken] = account.uid;
    return session;
}

std::optional<Account> AccountStore::accountForToken(const QString& authToken)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    reloadIfChanged();
    const auto found = m_sessions.find(authToken);
    if (found == m_sessions.end())
        return std::nullopt;
    for (const Account& account : m_accounts) {
        if (account.uid == found->second)
            return account;
    }
    return std::nullopt;
}

QJsonObject AccountStore::signInData(const Account& account, const Session& session) const
{
    return QJsonObject{
        {"authToken", session.authToken},
        {"userData", QJsonObject{{"uid", account.uid},
                                 {"username", account.username},
                                 {"ptToken", session.ptToken},
                                 {"timeleft", account.timeleft}}},
        {"extData", QJsonObject{{"nickName", account.nickName}, {"avatar", account.avatar}}},
    };
}

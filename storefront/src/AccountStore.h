#pragma once

#include "Account.h"

#include <QJsonObject>
#include <QString>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

// The accounts of users.json in the catalogue folder, and the sign-in
// sessions handed out against them. The file is read again when it changes.
class AccountStore
{
public:
    explicit AccountStore(const QString& usersFile);

    std::optional<Account> checkPassword(const QString& username, const QString& password);
    std::optional<Account> byPhone(const QString& phone);
    std::optional<Account> byUsername(const QString& username);

    struct Session
    {
        QString authToken;
        QString ptToken;
    };
    Session openSession(const Account& account);
    std::optional<Account> accountForToken(const QString& authToken);

    // The reply data the sign-in endpoints of the client's own login page read.
    QJsonObject signInData(const Account& account, const Session& session) const;

    static QString randomToken();

private:
    void reloadIfChanged();

    const QString m_usersFile;
    std::mutex m_mutex;
    QString m_signature;
    std::vector<Account> m_accounts;
    std::map<QString, QString> m_sessions; // authToken -> uid
};

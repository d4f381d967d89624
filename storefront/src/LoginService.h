#pragma once

#include <QString>

#include <chrono>
#include <map>
#include <mutex>

// The short-lived state of the phone-code and QR-code sign-ins: codes sent to
// phone numbers and QR tokens waiting to be scanned.
class LoginService
{
public:
    // QR poll answers, as the login page reads them.
    static constexpr int qrWaiting = 100;
    static constexpr int qrExpired = 101;
    static constexpr int qrConfirmed = 200;

    QString sendCode(const QString& phone);
    // A code signs in once; wrong guesses use the code up after a few tries.
    bool takeCode(const QString& phone, const QString& code);
    QString pendingCode(const QString& phone);

    QString createQrToken();
    // A confirmed token reports its user once, then counts as expired.
    int takeQrState(const QString& token, QString* username);
    bool markQrScanned(const QString& token, const QString& username);

    void reset();

private:
    using Clock = std::chrono::steady_clock;

    struct Code
    {
        QString code;
        Clock::time_point expires;
        int attemptsLeft = 5;
    };
    struct QrToken
    {
        QString username;
        bool confirmed = false;
        Clock::time_point expires;
    };

    void dropExpired();

    std::mutex m_mutex;
    std::map<QString, Code> m_codes;
    std::map<QString, QrToken> m_qrTokens;
};

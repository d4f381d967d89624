/*
 * Keeps pending phone codes and QR tokens in two maps under one mutex. Every call that looks at a
 * map first drops expired entries, so lookups never see stale state. A phone code is issued by
 * sendCode and consumed by takeCode. A QR token is created by createQrToken, confirmed by
 * markQrScanned and consumed by takeQrState. reset empties both maps.
 */
#include "LoginService.h"

#include "AccountStore.h"

#include <QRandomGenerator>

namespace {
constexpr auto codeLifetime = std::chrono::minutes(5);
constexpr auto qrLifetime = std::chrono::minutes(5);
// Bounds what a client polling in a loop can make us hold.
constexpr size_t maxPending = 10000;
} // namespace

void LoginService::dropExpired()
{
    const Clock::time_point now = Clock::now();
    for (auto it = m_codes.begin(); it != m_codes.end();)
        it = it->second.expires < now ? m_codes.erase(it) : std::next(it);
    for (auto it = m_qrTokens.begin(); it != m_qrTokens.end();)
        it = it->second.expires < now ? m_qrTokens.erase(it) : std::next(it);
}

QString LoginService::sendCode(const QString& phone)
{
    // Six zero-padded digits from the system generator, e.g. 4217 becomes "004217".
    const QString code = QString("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QChar('0'));
    std::lock_guard<std::mutex> lock(m_mutex);
    dropExpired();
    // At the cap the whole map is dropped rather than one entry, so a flood of numbers can at
    // worst cancel other pending codes.
    if (m_codes.size() >= maxPending)
        m_codes.clear();
    // A new code for the same phone replaces the old one and restores five attempts.
    m_codes[phone] = Code{code, Clock::now() + codeLifetime, 5};
    return code;
}

bool LoginService::takeCode(const QString& phone, const QString& code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    dropExpired();
    const auto found = m_codes.find(phone);
    if (found == m_codes.end())
        return false;
    if (found->second.code == code) {
        m_codes.erase(found);
        return true;
    }
    // Each wrong guess costs one attempt. The fifth wrong guess erases the code, so even the right
    // code then fails.
    if (--found->second.attemptsLeft <= 0)
        m_codes.erase(found);
    return false;
}

QString LoginService::pendingCode(const QString& phone)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    dropExpired();
    const auto found = m_codes.find(phone);
    return found == m_codes.end() ? QString() : found->second.code;
}

QString LoginService::createQrToken()
{
    const QString token = AccountStore::randomToken();
    std::lock_guard<std::mutex> lock(m_mutex);
    dropExpired();
    if (m_qrTokens.size() >= maxPending)
        m_qrTokens.clear();
    m_qrTokens[token] = QrToken{QString(), false, Clock::now() + qrLifetime};
    return token;
}

int LoginService::takeQrState(const QString& token, QString* username)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    dropExpired();
    const auto found = m_qrTokens.find(token);
    if (found == m_qrTokens.end())
        return qrExpired;
    // An unconfirmed token stays in the map so the page can keep polling until it expires.
    if (!found->second.confirmed)
        return qrWaiting;
    *username = found->second.username;
    m_qrTokens.erase(found);
    return qrConfirmed;
}

bool LoginService::markQrScanned(const QString& token, const QString& username)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    dropExpired();
    const auto found = m_qrTokens.find(token);
    if (found == m_qrTokens.end())
        return false;
    found->second.confirmed = true;
    found->second.username = username;
    return true;
}

void LoginService::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_codes.clear();
    m_qrTokens.clear();
}

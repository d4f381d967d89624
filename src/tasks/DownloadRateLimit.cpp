#include "tasks/DownloadRateLimit.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

qint64 monotonicMilliseconds()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}

// Far above any link; a rate beyond it is no limit at all.
constexpr double kMaxKibPerSecond = 1024.0 * 1024.0 * 1024.0;
constexpr qint64 kMinReplyBuffer = 16 * 1024;
// The bucket's unit: a thousandth of a byte, what one millisecond at one byte per second brings.
constexpr qint64 kScale = 1000;
// Longer than any bucket takes to fill; keeps rate times time far from overflowing.
constexpr qint64 kMaxRefillMs = 60 * 1000;

} // namespace

DownloadRateLimit::DownloadRateLimit(QObject* parent)
    : QObject(parent)
    , m_clock(monotonicMilliseconds)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &DownloadRateLimit::poll);
}

DownloadRateLimit::~DownloadRateLimit() = default;

qint64 DownloadRateLimit::rateFromSettings(const QString& limit, const QString& rateKib)
{
    if (limit.trimmed() != QLatin1String("1"))
        return 0;
    bool ok = false;
    const double kib = QLocale::c().toDouble(rateKib.trimmed(), &ok);
    if (!ok || !std::isfinite(kib) || kib <= 0 || kib >= kMaxKibPerSecond)
        return 0;
    return std::max<qint64>(1, std::llround(kib * 1024.0));
}

void DownloadRateLimit::setClock(Clock clock)
{
    m_clock = std::move(clock);
    m_lastRefill = m_clock();
}

qint64 DownloadRateLimit::capacity() const
{
    return std::max(m_rate * kBurstMs / 1000, kMinGrantBytes);
}

qint64 DownloadRateLimit::wakeThreshold() const
{
    return std::min(capacity(), std::max(m_rate * kTickMs / 1000, kMinGrantBytes));
}

qint64 DownloadRateLimit::replyBufferSize() const
{
    return isLimited() ? std::max(kMinReplyBuffer, m_rate / 8) : 0;
}

void DownloadRateLimit::setRate(qint64 bytesPerSecond)
{
    bytesPerSecond = std::max<qint64>(bytesPerSecond, 0);
    if (bytesPerSecond == m_rate)
        return;
    refill(); // what the old rate earned until now
    const bool wasLimited = isLimited();
    m_rate = bytesPerSecond;
    // A new limit starts with a full bucket; a changed one keeps what it holds, and any debt.
    if (isLimited())
        m_tokens = wasLimited ? std::min(m_tokens, capacity() * kScale) : capacity() * kScale;
    m_lastRefill = m_clock();
    // The transfers settle what they wrote so far before the new rate counts.
    emit rateChanged(m_rate);
    if (isLimited())
        qDebug().noquote() << "download rate limit:" << QString::number(m_rate / 1024.0, 'f', 1) << "KiB/s";
    else
        qDebug() << "download rate limit lifted";
    poll();
}

void DownloadRateLimit::attach(QObject* transfer, Resume resume)
{
    if (!transfer)
        return;
    const bool known = m_transfers.contains(transfer);
    m_transfers.insert(transfer, std::move(resume));
    if (!known)
        connect(transfer, &QObject::destroyed, this, [this, transfer] { detach(transfer); });
}

void DownloadRateLimit::detach(QObject* transfer)
{
    if (!m_transfers.remove(transfer))
        return;
    m_waiting.removeAll(transfer);
    if (m_serving == transfer)
        m_serving = nullptr;
    disconnect(transfer, &QObject::destroyed, this, nullptr);
    schedule();
}

void DownloadRateLimit::refill()
{
    const qint64 now = m_clock();
    if (isLimited() && now > m_lastRefill)
        m_tokens = std::min(capacity() * kScale, m_tokens + m_rate * std::min(now - m_lastRefill, kMaxRefillMs));
    m_lastRefill = std::max(now, m_lastRefill);
}

void DownloadRateLimit::enqueue(const QObject* transfer)
{
    // Only a transfer that can be called back may wait; any other simply asks again with its next data.
    if (m_transfers.contains(transfer) && !m_waiting.contains(transfer))
        m_waiting.append(transfer);
}

qint64 DownloadRateLimit::take(QObject* transfer, qint64 wanted)
{
    if (wanted <= 0)
        return 0;
    if (!isLimited())
        return wanted;
    refill();
    if (m_serving != transfer) {
        // Outside its turn a transfer gets nothing while others wait, nor while the bucket holds less than a
        // worthwhile read: the call back gives it a larger one soon.
        const bool othersWaiting =
            std::any_of(m_waiting.cbegin(), m_waiting.cend(), [transfer](const QObject* w) { return w != transfer; });
        if (othersWaiting || m_tokens < std::min(wanted, wakeThreshold()) * kScale) {
            enqueue(transfer);
            schedule();
            return 0;
        }
        m_waiting.removeAll(transfer);
    }
    const qint64 granted = std::min(wanted, std::max<qint64>(0, m_tokens / kScale));
    m_tokens -= granted * kScale;
    if (granted < wanted) {
        enqueue(transfer);
        schedule();
    }
    return granted;
}

void DownloadRateLimit::charge(qint64 bytes)
{
    if (!isLimited() || bytes == 0)
        return;
    refill();
    m_tokens = std::min(capacity() * kScale, m_tokens - bytes * kScale);
}

void DownloadRateLimit::poll()
{
    m_timer.stop();
    if (!isLimited()) {
        const QList<const QObject*> waiting = m_waiting;
        m_waiting.clear();
        for (const QObject* transfer : waiting) {
            const Resume resume = m_transfers.value(transfer);
            if (resume)
                resume();
        }
        return;
    }
    refill();
    // Each one in line gets one turn; one that is still short goes to the back of the line.
    int turns = m_waiting.size();
    while (turns-- > 0 && !m_waiting.isEmpty() && m_tokens >= kScale) {
        const QObject* next = m_waiting.takeFirst();
        const Resume resume = m_transfers.value(next);
        m_serving = next;
        if (resume)
            resume();
        m_serving = nullptr;
    }
    schedule();
}

void DownloadRateLimit::schedule()
{
    if (!isLimited() || m_waiting.isEmpty()) {
        m_timer.stop();
        return;
    }
    const qint64 missing = wakeThreshold() * kScale - m_tokens;
    const qint64 ms = missing <= 0 ? 0 : (missing + m_rate - 1) / m_rate;
    m_timer.start(int(std::min(ms, kMaxRefillMs)));
}

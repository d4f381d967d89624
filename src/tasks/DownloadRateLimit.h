#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// One download rate shared by every transfer of the pipeline: a token bucket that fills at the rate and holds at
// most kBurstMs of it. A transfer asks before it takes bytes out of its reply; what it is not given stays in the
// reply, whose full buffer then stops the socket from being read, so the network slows down with it. A transfer
// that got less than it asked for waits in line and is called back, in turn, once the bucket has filled again;
// while anyone waits, nobody jumps the line, so transfers share the rate evenly.
//
// Lives on the pipeline thread, like the transfers it serves. Without a rate (0) every request is granted whole.
class DownloadRateLimit final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DownloadRateLimit)

public:
    // Milliseconds on a monotonic clock; tests substitute their own and call poll() after moving it.
    using Clock = std::function<qint64()>;
    // Called when a waiting transfer may ask again.
    using Resume = std::function<void()>;

    // What the bucket may hold: the rate of this many milliseconds, at least kMinGrantBytes.
    static constexpr qint64 kBurstMs = 200;
    // A waiting transfer is called back once the bucket holds this many milliseconds of the rate,
    // at least kMinGrantBytes: reads stay large enough not to cost more than the bytes they move.
    static constexpr qint64 kTickMs = 20;
    static constexpr qint64 kMinGrantBytes = 1024;

    explicit DownloadRateLimit(QObject* parent = nullptr);
    ~DownloadRateLimit() override;

    // The rate the settings ask for, in bytes per second: "downloadLimit" "1" and "downloadLimitRate" in
    // kilobytes (1024 bytes) per second, as the settings page shows it. 0 (no limit) for any other switch value
    // and for a rate that is empty, zero, negative or not a number.
    static qint64 rateFromSettings(const QString& limit, const QString& rateKib);

    void setClock(Clock clock);
    // Bytes per second; 0 lifts the limit. Takes effect at once: the bucket keeps what it holds (up to the new
    // size), and when the limit is lifted every waiting transfer is called back.
    void setRate(qint64 bytesPerSecond);
    qint64 rate() const { return m_rate; }
    bool isLimited() const { return m_rate > 0; }
    // The size a transfer's reply buffer should have at this rate (0: the transfer's own default). Small
    // enough that the bytes held back in memory, and so ahead of the limit on the network, stay a fraction of
    // a second's worth.
    qint64 replyBufferSize() const;

    // A transfer takes part until detach() or until `transfer` is destroyed.
    void attach(QObject* transfer, Resume resume);
    void detach(QObject* transfer);
    // How many of `wanted` bytes the transfer may read now. Less than wanted (possibly 0) puts it in line;
    // it is called back when it may ask again.
    qint64 take(QObject* transfer, qint64 wanted);
    // Bytes that were read without asking, such as the rest of a body the network already delivered at its
    // end; they count against the rate like any others. A negative count gives unused bytes of a grant back.
    void charge(qint64 bytes);
    bool isWaiting(const QObject* transfer) const { return m_waiting.contains(transfer); }
    int waitingCount() const { return m_waiting.size(); }

    // Fills the bucket for the time passed and calls back the transfers in line while it has bytes to give.
    // Runs on the limiter's own timer; tests with a fake clock call it after moving the clock.
    void poll();

signals:
    void rateChanged(qint64 bytesPerSecond);

private:
    qint64 capacity() const;
    qint64 wakeThreshold() const;
    void refill();
    void enqueue(const QObject* transfer);
    void schedule();

    Clock m_clock;
    qint64 m_rate = 0;
    // Thousandths of a byte, so that the rate of every millisecond counts exactly; negative while in debt.
    qint64 m_tokens = 0;
    qint64 m_lastRefill = 0;
    QHash<const QObject*, Resume> m_transfers;
    QList<const QObject*> m_waiting; // first in line first
    const QObject* m_serving = nullptr;
    QTimer m_timer{this};
};

/*
 * Formats download progress for display as plain numeric texts; sizeRate builds on size.
 */
#include "tasks/TransferText.h"

namespace {

constexpr qint64 kKiB = 1024;
constexpr qint64 kMiB = 1024 * kKiB;
constexpr qint64 kGiB = 1024 * kMiB;

} // namespace

// Example: 512 of 2048 gives "25.00"; when done reaches or passes total, the division is skipped
// and the result is "100.00".
QString TransferText::percent(qint64 done, qint64 total)
{
    double value = 100.0;
    if (total == 0 || done <= 0)
        value = 0.0;
    else if (done < total)
        value = static_cast<double>(done) * 100.0 / static_cast<double>(total);
    return QString::number(value, 'f', 2);
}

// Example: 1600 bytes is 1.5625 KiB and prints "2KB", while 1024 bytes is not above kKiB and
// prints "1024Byte".
QString TransferText::size(qint64 bytes)
{
    if (bytes > kGiB)
        return QString::number(static_cast<double>(bytes) / kGiB, 'f', 2) + QStringLiteral("GB");
    if (bytes > kMiB)
        return QString::number(static_cast<double>(bytes) / kMiB, 'f', 1) + QStringLiteral("MB");
    if (bytes > kKiB)
        return QString::number(static_cast<double>(bytes) / kKiB, 'f', 0) + QStringLiteral("KB");
    return QString::number(bytes) + QStringLiteral("Byte");
}

QString TransferText::sizeRate(qint64 done, qint64 total)
{
    return size(done) + QLatin1Char('/') + size(total);
}

// Example: 10 MiB over 4 seconds gives "2.50"; a negative byte count is read as no bytes.
QString TransferText::speed(qint64 bytes, qint64 seconds)
{
    if (seconds <= 0)
        return QStringLiteral("0.00");
    const double megabytes = static_cast<double>(qMax<qint64>(bytes, 0)) / kMiB;
    return QString::number(megabytes / static_cast<double>(seconds), 'f', 2);
}

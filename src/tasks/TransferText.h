#pragma once

#include <QString>
#include <QtGlobal>

// The texts a download shows on the page: percentage, byte counts and speed.
class TransferText final
{
public:
    TransferText() = delete;

    // done/total as a percentage with two decimals: "0.00" without a total or progress, "100.00" once done.
    static QString percent(qint64 done, qint64 total);
    // One byte count: "3.00GB", "1.5MB", "2KB", "600Byte". Each unit starts only above the next smaller one's
    // 1024 steps, so exactly 1 GiB is still written in MB.
    static QString size(qint64 bytes);
    // "done/total" with size() on both sides.
    static QString sizeRate(qint64 done, qint64 total);
    // Megabytes per second with two decimals; "0.00" without a whole second to divide by.
    static QString speed(qint64 bytes, qint64 seconds);
};

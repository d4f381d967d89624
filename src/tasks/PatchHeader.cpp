/*
 * Reads the size of NEW from a patch file's fixed header: the file must open, be at least 32 bytes
 * long and start with the eight-byte magic, otherwise the result is -1.
 */
#include "tasks/PatchHeader.h"

#include <QFile>

#include <limits>

namespace {

// "GCZPATCH", format version, window log, size of OLD, size of NEW, ... (all little-endian).
constexpr char kMagic[] = "GCZPATCH";
constexpr int kMagicSize = 8;
constexpr int kNewSizeOffset = 24;

} // namespace

qint64 PatchHeader::newSize(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray head = file.read(kNewSizeOffset + 8);
    if (head.size() < kNewSizeOffset + 8 || !head.startsWith(QByteArray(kMagic, kMagicSize)))
        return -1;
    quint64 value = 0;
    // The highest byte comes first, so bytes 24 to 31 holding 00 10 00 00 00 00 00 00 give 0x1000,
    // that is 4096.
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | quint8(head.at(kNewSizeOffset + i));
    return value > quint64(std::numeric_limits<qint64>::max()) ? -1 : qint64(value);
}

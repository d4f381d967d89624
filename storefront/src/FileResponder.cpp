#include "FileResponder.h"

#include "ByteRange.h"
#include "FaultSwitch.h"
#include "HttpReply.h"
#include "ServerStats.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <httplib.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr size_t chunkSize = 64 * 1024;

using Clock = std::chrono::steady_clock;

// One response body in flight. Lives as long as the library holds the
// content provider, which may outlast the handler.
struct Transfer
{
    QFile file;
    qint64 fileSize = 0; // of the file on disk; a replaced version may be longer
    bool replaced = false;
    qint64 first = 0;
    FaultSettings faults;
    std::string statsPath;
    bool started = false;
    Clock::time_point start;
    std::vector<char> buffer;
};

// Sleeps in short slices so that stopping the server is not held up by a
// stalled or throttled transfer. Returns false when the server is stopping.
bool sleepUntil(Clock::time_point until, const std::atomic<bool>& stopping)
{
    while (Clock::now() < until) {
        if (stopping)
            return false;
        const auto left = until - Clock::now();
        std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(20)));
    }
    return !stopping;
}

std::string hex(qint64 value)
{
    return QByteArray::number(value, 16).toStdString();
}

// The "newer version" of a file that the replace-file switch serves: every byte inverted, and for "size" the
// first 64 KiB (inverted too) once more at the end.
qint64 replacedSize(qint64 size, const std::string& mode)
{
    return mode == "size" ? size + std::min<qint64>(size, 64 * 1024) : size;
}

// Reads `length` bytes of what is served from `position` on; false when the file cannot deliver them.
bool readServed(Transfer& transfer, qint64 position, char* buffer, qint64 length)
{
    qint64 done = 0;
    while (done < length) {
        const qint64 at =
            transfer.replaced ? (position + done) % std::max<qint64>(transfer.fileSize, 1) : position + done;
        const qint64 piece = std::min(length - done, transfer.replaced ? transfer.fileSize - at : length - done);
        if (piece <= 0 || !transfer.file.seek(at) || transfer.file.read(buffer + done, piece) != piece)
            return false;
        done += piece;
    }
    if (transfer.replaced) {
        for (qint64 i = 0; i < length; ++i)
            buffer[i] = static_cast<char>(~static_cast<unsigned char>(buffer[i]));
    }
    return true;
}

// Sends the next piece of the body that starts `sent` bytes in, with the faults of the transfer; false ends
// the response (a drop, a failed read, a stopping server).
bool sendPiece(Transfer& transfer, qint64 sent, qint64 left, httplib::DataSink& sink, ServerStats& stats,
               const std::atomic<bool>& stopping)
{
    const FaultSettings& faults = transfer.faults;
    if (!transfer.started) {
        transfer.started = true;
        if (faults.stallMs > 0 && !sleepUntil(Clock::now() + std::chrono::milliseconds(faults.stallMs), stopping))
            return false;
        transfer.start = Clock::now();
    }
    if (faults.dropAfter >= 0 && sent >= faults.dropAfter)
        return false;
    qint64 chunk = std::min<qint64>(left, static_cast<qint64>(chunkSize));
    if (faults.dropAfter >= 0)
        chunk = std::min(chunk, faults.dropAfter - sent);
    if (faults.throttleBytesPerSecond > 0)
        chunk = std::min(chunk, std::max<qint64>(1, faults.throttleBytesPerSecond / 20));

    // A file that shrank under us cannot deliver the length already promised.
    if (!readServed(transfer, transfer.first + sent, transfer.buffer.data(), chunk))
        return false;
    if (!sink.write(transfer.buffer.data(), static_cast<size_t>(chunk)))
        return false;
    stats.addBytes(transfer.statsPath, chunk);

    if (faults.throttleBytesPerSecond > 0) {
        const double seconds = double(sent + chunk) / double(faults.throttleBytesPerSecond);
        const auto due =
            transfer.start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        if (!sleepUntil(due, stopping))
            return false;
    }
    return true;
}

} // namespace

FileResponder::FileResponder(FaultSwitch& faults, ServerStats& stats, const std::atomic<bool>& stopping)
    : m_faults(faults)
    , m_stats(stats)
    , m_stopping(stopping)
{}

void FileResponder::serve(const httplib::Request& request, httplib::Response& response, const QString& filePath,
                          const QString& baseUrl, Faults faultMode) const
{
    // The library parsed the Range header already and would cut our body a
    // second time by it; the range is answered here, so drop its copy. The
    // request object is a non-const local of the connection loop.
    const_cast<httplib::Request&>(request).ranges.clear();

    const QFileInfo info(filePath);
    if (!info.isFile()) {
        HttpReply::text(response, 404, "not found");
        return;
    }
    const std::string path = HttpReply::cleanPath(request.path);
    const FaultSettings faults = faultMode == Faults::None ? FaultSettings() : m_faults.takeFor(path);
    if (faults.redirect && faultMode == Faults::Apply) {
        const std::string target = "/cdn" + HttpReply::cleanTarget(request.target);
        response.set_redirect(baseUrl.toStdString() + target, 302);
        response.set_content("moved to " + target + "\n", "text/plain; charset=utf-8");
        return;
    }
    if (faults.fail500) {
        HttpReply::text(response, 500, "simulated server failure");
        return;
    }

    auto transfer = std::make_shared<Transfer>();
    transfer->file.setFileName(filePath);
    if (!transfer->file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        HttpReply::text(response, 403, "cannot read file");
        return;
    }
    transfer->fileSize = transfer->file.size();
    transfer->replaced = !faults.replaceFile.empty();
    const qint64 size = transfer->replaced ? replacedSize(transfer->fileSize, faults.replaceFile) : transfer->fileSize;
    // A replaced file is a newer version: other validators, even at the same size.
    const qint64 modified = info.lastModified().toMSecsSinceEpoch() + (transfer->replaced ? 3600 * 1000 : 0);
    const std::string etag =
        "\"" + hex(size) + "-" + hex(modified) + (transfer->replaced ? "-" + faults.replaceFile : "") + "\"";
    const std::string lastModified = HttpReply::httpDate(modified / 1000);
    response.set_header("ETag", etag);
    response.set_header("Last-Modified", lastModified);
    response.set_header("Accept-Ranges", faults.ignoreRange ? "none" : "bytes");

    ByteRange range;
    if (!faults.ignoreRange && request.has_header("Range")) {
        range = ByteRange::parse(request.get_header_value("Range"), size);
        // A range is only meaningful against the version the client already holds.
        if (request.has_header("If-Range")) {
            const std::string validator = request.get_header_value("If-Range");
            if (validator != etag && validator != lastModified)
                range = ByteRange();
        }
    }
    if (range.kind == ByteRange::Kind::Unsatisfiable) {
        response.set_header("Content-Range", "bytes */" + std::to_string(size));
        HttpReply::text(response, 416, "requested range not satisfiable");
        return;
    }

    qint64 length = size;
    response.status = 200;
    if (range.kind == ByteRange::Kind::Partial) {
        response.status = 206;
        response.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) +
                                                 "/" + std::to_string(size));
        transfer->first = range.first;
        length = range.length();
    }
    const std::string type = HttpReply::contentType(filePath);
    if (length == 0) {
        response.set_content(std::string(), type);
        return;
    }

    transfer->faults = faults;
    transfer->statsPath = path;
    transfer->buffer.resize(chunkSize);
    ServerStats& stats = m_stats;
    const std::atomic<bool>& stopping = m_stopping;
    if (faults.noLength) {
        // Chunked: the client learns the size only from a Content-Range, or not at all.
        response.set_chunked_content_provider(
            type, [transfer, length, &stats, &stopping](size_t offset, httplib::DataSink& sink) {
                const qint64 sent = static_cast<qint64>(offset);
                if (sent >= length) {
                    sink.done();
                    return true;
                }
                return sendPiece(*transfer, sent, length - sent, sink, stats, stopping);
            });
        return;
    }
    response.set_content_provider(static_cast<size_t>(length), type,
                                  [transfer, &stats, &stopping](size_t offset, size_t left, httplib::DataSink& sink) {
                                      return sendPiece(*transfer, static_cast<qint64>(offset),
                                                       static_cast<qint64>(left), sink, stats, stopping);
                                  });
}

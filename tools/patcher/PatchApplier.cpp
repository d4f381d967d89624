/*
 * Rebuilds NEW from OLD and a patch read once, front to back. The header is decoded and OLD's size
 * checked; then the zstd frame header must match the promised size and window before the output is
 * created and mapped. The decoder uses OLD as its prefix and writes into the mapping while
 * BackgroundHasher hashes OLD and the published part of NEW. Output is committed only after the
 * stream ended exactly and NEW's size and hash matched.
 */
#define ZSTD_STATIC_LINKING_ONLY
#include "PatchApplier.h"

#include "BackgroundHasher.h"
#include "MappedFile.h"
#include "PatchFormat.h"
#include "Progress.h"
#include "TempOutput.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>
#include <zstd.h>

namespace {

constexpr std::size_t kReadSize = std::size_t(1) << 20;

struct DCtxFree
{
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

// The patch as a stream: refills a buffer with whatever the next read brings.
class PatchStream
{
public:
    ~PatchStream()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool open(const std::string& path, std::string* error)
    {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0)
            *error = path + ": " + std::strerror(errno);
        return m_fd >= 0;
    }

    // Appends up to `want` bytes to `buffer`; 0 at the end, -1 on error.
    ssize_t readMore(std::vector<unsigned char>* buffer, std::size_t want, std::string* error)
    {
        const std::size_t before = buffer->size();
        buffer->resize(before + want);
        ssize_t got;
        do
            got = ::read(m_fd, buffer->data() + before, want);
        while (got < 0 && errno == EINTR);
        buffer->resize(before + (got > 0 ? static_cast<std::size_t>(got) : 0));
        if (got < 0)
            *error = std::string("reading the patch: ") + std::strerror(errno);
        return got;
    }

    // Fills `buffer` to `size` bytes unless the stream ends first.
    bool fill(std::vector<unsigned char>* buffer, std::size_t size, std::string* error)
    {
        // Keeps reading after short reads, which a pipe often gives; an end of stream leaves the
        // buffer short for the caller to judge.
        while (buffer->size() < size) {
            const ssize_t got = readMore(buffer, size - buffer->size(), error);
            if (got < 0)
                return false;
            if (got == 0)
                break;
        }
        return true;
    }

private:
    int m_fd = -1;
};

std::string zstdError(std::size_t code)
{
    return std::string("the patch is damaged (") + ZSTD_getErrorName(code) + ")";
}

} // namespace

ExitCode PatchApplier::apply(const std::string& oldPath, const std::string& patchPath, const std::string& newPath,
                             std::string* error)
{
    PatchStream patch;
    if (!patch.open(patchPath, error))
        return kExitUnreadable;
    std::vector<unsigned char> buffer;
    buffer.reserve(kReadSize);
    // A patch shorter than the header is not an error here; decode() sees the short size and
    // reports it as truncated or as not a patch.
    if (!patch.fill(&buffer, PatchFormat::kHeaderSize, error))
        return kExitUnreadable;
    const auto header = PatchFormat::decode(buffer.data(), buffer.size(), error);
    if (!header)
        return kExitDamaged;
    // fill() read exactly up to the header's end, so after clearing, the next bytes read begin the
    // zstd frame.
    buffer.clear();

    MappedFile oldFile;
    if (!oldFile.open(oldPath, error))
        return kExitUnreadable;
    if (oldFile.size() != header->oldSize) {
        *error = "OLD (" + oldPath + ") is not the file this patch was made from: it has " +
                 std::to_string(oldFile.size()) + " bytes, the patch expects " + std::to_string(header->oldSize);
        return kExitWrongOld;
    }
    if (!oldFile.map(error))
        return kExitUnreadable;

    // The frame must announce the size the header promised before any disk space is taken for it.
    if (!patch.fill(&buffer, ZSTD_FRAMEHEADERSIZE_MAX, error))
        return kExitUnreadable;
    ZSTD_frameHeader frame = {};
    const std::size_t frameCheck = ZSTD_getFrameHeader(&frame, buffer.data(), buffer.size());
    // The frame window may be at most 2^windowLog: windowLog 27 accepts windows up to 128 MiB, so
    // the decoder never needs more than the header declared.
    if (frameCheck != 0 || frame.frameType != ZSTD_frame || frame.frameContentSize != header->newSize ||
        frame.windowSize > (std::uint64_t(1) << header->windowLog)) {
        *error = buffer.size() < ZSTD_FRAMEHEADERSIZE_MAX ? "the patch is truncated" : "the patch is damaged";
        return kExitDamaged;
    }

    TempOutput output(newPath, "hpatchz-part");
    output.removeStale();
    if (!output.create(error))
        return kExitCannotWrite;
    unsigned char* target = output.mapForWriting(header->newSize, error);
    // An empty NEW maps to no memory, so a null target is a failure only when bytes are expected.
    if (!target && header->newSize > 0)
        return kExitCannotWrite;

    std::unique_ptr<ZSTD_DCtx, DCtxFree> context(ZSTD_createDCtx());
    if (!context) {
        *error = "out of memory";
        return kExitCannotWrite;
    }
    std::size_t result = ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, header->windowLog);
    // NEW is decoded straight into its mapped file, which also serves as the window: no copy, no window buffer.
    if (!ZSTD_isError(result))
        result = ZSTD_DCtx_setParameter(context.get(), ZSTD_d_stableOutBuffer, 1);
    if (!ZSTD_isError(result))
        result = ZSTD_DCtx_refPrefix(context.get(), oldFile.data(), oldFile.size());
    if (ZSTD_isError(result)) {
        *error = std::string("zstd: ") + ZSTD_getErrorName(result);
        return kExitCannotWrite;
    }

    // OLD's hash is checked beside the decoding, not before it: NEW stays under its temporary name until
    // OLD has proved right, and a wrong OLD is reported as such whatever the decoder made of it.
    BackgroundHasher hashes(oldFile.data(), oldFile.size(), target, header->newSize);
    const auto wrongOld = [&] {
        *error = "OLD (" + oldPath + ") is not the file this patch was made from: its SHA-256 differs";
        return kExitWrongOld;
    };
    unsigned char none = 0;
    ZSTD_outBuffer out = {target ? target : &none, header->newSize, 0};
    ZSTD_inBuffer in = {buffer.data(), buffer.size(), 0};
    Progress progress(header->newSize);
    ExitCode code = kExitOk;
    for (;;) {
        result = ZSTD_decompressStream(context.get(), &out, &in);
        if (ZSTD_isError(result)) {
            *error = zstdError(result);
            code = kExitDamaged;
            break;
        }
        // Bytes before out.pos are final, so after every call they are published to the hasher and
        // counted for progress.
        hashes.publish(out.pos);
        progress.update(out.pos);
        if (result == 0)
            break;
        // OLD's digest is compared only once it is ready, so this never waits, yet a wrong OLD
        // stops decoding early.
        if (hashes.firstDone() && hashes.firstDigest() != header->oldHash)
            return wrongOld();
        // More patch is read only when the decoder has used all its input. An end of stream before
        // the frame finishes means a truncated patch; a read error means an unreadable one.
        if (in.pos == in.size) {
            buffer.clear();
            const ssize_t got = patch.readMore(&buffer, kReadSize, error);
            if (got <= 0) {
                code = got < 0 ? kExitUnreadable : kExitDamaged;
                if (got == 0)
                    *error = "the patch is truncated";
                break;
            }
            in = {buffer.data(), buffer.size(), 0};
        }
    }
    if (hashes.firstDigest() != header->oldHash)
        return wrongOld();
    if (code != kExitOk)
        return code;
    // The frame must be the last thing in the patch: leftover input or one more readable byte
    // counts as trailing data.
    if (in.pos != in.size || patch.readMore(&buffer, 1, error) != 0) {
        *error = "the patch is damaged (data after its end)";
        return kExitDamaged;
    }
    // out.pos is checked first because secondDigest() waits for every byte to be published and
    // would never return for a short NEW.
    if (out.pos != header->newSize || hashes.secondDigest() != header->newHash) {
        *error = "the patch is damaged: the rebuilt NEW does not match its SHA-256";
        return kExitDamaged;
    }
    progress.finish();
    // Only a NEW that passed every check is renamed onto its final name.
    return output.commit(error) ? kExitOk : kExitCannotWrite;
}

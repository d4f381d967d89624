/*
 * Builds a patch file from two paths. Both inputs are opened, checked against the size limit,
 * mapped and hashed whole. NEW is then streamed through one zstd compression context that uses
 * OLD's mapped bytes as its prefix. The header goes into a TempOutput first and the zstd frame
 * follows in buffer-sized chunks. The temporary file is renamed onto the patch path only after the
 * frame ends. Each failure returns its own ExitCode with the message in *error, and the bytes
 * written accumulate in m_patchSize for patchSize().
 */
#include "PatchMaker.h"

#include "MappedFile.h"
#include "PatchFormat.h"
#include "Progress.h"
#include "Sha256.h"
#include "TempOutput.h"
#include "ZstdParameters.h"

#include <memory>
#include <vector>
#include <zstd.h>

namespace {

struct CCtxFree
{
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

// Sets *code to a different exit code for an unreadable file than for one too large. The size
// check comes before map(), so an oversized file is rejected without being mapped.
bool openWithinLimit(MappedFile* file, const std::string& path, const char* role, ExitCode* code, std::string* error)
{
    if (!file->open(path, error)) {
        *code = kExitUnreadable;
        return false;
    }
    if (file->size() > PatchFormat::kMaxInputSize) {
        *error = std::string(role) + " (" + path + ") is " + std::to_string(file->size()) +
                 " bytes; patches cover files of at most " + std::to_string(PatchFormat::kMaxInputSize) +
                 " bytes (2 GiB, zstd's largest window): ship the whole file instead";
        *code = kExitTooLarge;
        return false;
    }
    if (!file->map(error)) {
        *error = path + ": " + *error;
        *code = kExitUnreadable;
        return false;
    }
    return true;
}

} // namespace

PatchMaker::PatchMaker(int level)
    : m_level(level)
{}

ExitCode PatchMaker::make(const std::string& oldPath, const std::string& newPath, const std::string& patchPath,
                          std::string* error)
{
    ExitCode code = kExitOk;
    MappedFile oldFile;
    MappedFile newFile;
    // Short-circuits, so NEW is not opened when OLD fails, and code keeps the exit code of
    // whichever file failed.
    if (!openWithinLimit(&oldFile, oldPath, "OLD", &code, error) ||
        !openWithinLimit(&newFile, newPath, "NEW", &code, error))
        return code;

    PatchFormat::Header header;
    header.oldSize = oldFile.size();
    header.newSize = newFile.size();
    header.windowLog = PatchFormat::windowLogFor(header.oldSize, header.newSize);
    header.oldHash = Sha256::of(oldFile.data(), oldFile.size());
    header.newHash = Sha256::of(newFile.data(), newFile.size());

    std::unique_ptr<ZSTD_CCtx, CCtxFree> context(ZSTD_createCCtx());
    if (!context) {
        *error = "out of memory";
        return kExitCannotWrite;
    }
    if (!ZstdParameters::apply(context.get(), m_level, header.windowLog, error))
        return kExitUsage;
    // The pledged size lets the frame record NEW's length. The prefix stays referenced until this
    // frame ends, so oldFile must stay mapped through the compression loop below, which it does as
    // a local of this function.
    size_t result = ZSTD_CCtx_setPledgedSrcSize(context.get(), header.newSize);
    if (!ZSTD_isError(result))
        result = ZSTD_CCtx_refPrefix(context.get(), oldFile.data(), oldFile.size());
    if (ZSTD_isError(result)) {
        *error = std::string("zstd: ") + ZSTD_getErrorName(result);
        return kExitCannotWrite;
    }

    TempOutput output(patchPath, "hdiffz-part");
    // Clears leftovers of killed earlier runs before this run creates and locks its own temporary
    // file.
    output.removeStale();
    const auto headerBytes = PatchFormat::encode(header);
    if (!output.create(error) || !output.write(headerBytes.data(), headerBytes.size(), error))
        return kExitCannotWrite;
    m_patchSize = headerBytes.size();

    std::vector<unsigned char> buffer(ZSTD_CStreamOutSize() * 8);
    ZSTD_inBuffer in = {newFile.data(), newFile.size(), 0};
    Progress progress(header.newSize);
    for (;;) {
        ZSTD_outBuffer out = {buffer.data(), buffer.size(), 0};
        // ZSTD_e_end keeps compressing and flushing until the frame is complete, and a return of 0
        // means the whole frame is out. Each pass writes whatever fit in the buffer, which may be
        // nothing.
        const size_t remaining = ZSTD_compressStream2(context.get(), &out, &in, ZSTD_e_end);
        if (ZSTD_isError(remaining)) {
            *error = std::string("zstd: ") + ZSTD_getErrorName(remaining);
            return kExitCannotWrite;
        }
        if (!output.write(buffer.data(), out.pos, error))
            return kExitCannotWrite;
        m_patchSize += out.pos;
        progress.update(in.pos);
        if (remaining == 0)
            break;
    }
    progress.finish();
    return output.commit(error) ? kExitOk : kExitCannotWrite;
}

/*
 * Wraps one libarchive reader. open creates the handle, enables a fixed list of formats and
 * compression filters, and opens the file. next then steps through the entry headers until the
 * end, and isZip and handle read the same handle. errorText turns the library's last error into
 * text, with a fallback when there is none.
 */
#include "ArchiveInput.h"

#include <archive.h>
#include <archive_entry.h>

ArchiveInput::~ArchiveInput()
{
    // The handle stays null if open was never called or allocation failed.
    if (m_archive)
        archive_read_free(m_archive);
}

bool ArchiveInput::open(const std::string& path, std::size_t blockSize, std::string* error)
{
    m_archive = archive_read_new();
    if (!m_archive) {
        *error = "out of memory";
        return false;
    }
    archive_read_support_format_zip(m_archive);
    archive_read_support_format_7zip(m_archive);
    archive_read_support_format_tar(m_archive);
    archive_read_support_format_cpio(m_archive);
    archive_read_support_format_rar(m_archive);
    archive_read_support_format_rar5(m_archive);
    archive_read_support_format_iso9660(m_archive);
    archive_read_support_format_cab(m_archive);
    archive_read_support_format_lha(m_archive);
    archive_read_support_format_xar(m_archive);
    archive_read_support_filter_gzip(m_archive);
    archive_read_support_filter_bzip2(m_archive);
    archive_read_support_filter_xz(m_archive);
    archive_read_support_filter_lzma(m_archive);
    archive_read_support_filter_lzip(m_archive);
    archive_read_support_filter_zstd(m_archive);
    archive_read_support_filter_lz4(m_archive);
    archive_read_support_filter_compress(m_archive);
    // On failure the handle is kept and freed by the destructor; the error text is taken from it
    // first.
    if (archive_read_open_filename(m_archive, path.c_str(), blockSize) != ARCHIVE_OK) {
        *error = errorText();
        return false;
    }
    return true;
}

int ArchiveInput::next(archive_entry** entry, std::string* error)
{
    const int result = archive_read_next_header(m_archive, entry);
    // Maps the library result to 1/0/-1; ARCHIVE_WARN and any other code count as failure.
    if (result == ARCHIVE_EOF)
        return 0;
    if (result == ARCHIVE_OK)
        return 1;
    *error = errorText();
    return -1;
}

bool ArchiveInput::isZip() const
{
    // The mask strips the variant bits, so every zip variant compares equal to the base zip
    // format.
    return (archive_format(m_archive) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP;
}

std::string ArchiveInput::errorText() const
{
    const char* text = m_archive ? archive_error_string(m_archive) : nullptr;
    // Falls back to a fixed text when there is no handle or the library gave no message.
    return text ? text : "cannot read the archive";
}

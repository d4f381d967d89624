/*
 * Collects archive entries through chained calls that each append one record and return the
 * builder, then has build write them all with libarchive into an in-memory byte array. The format
 * given to the constructor decides the writer's format, its options and any compression filter.
 * Entries are written in the order they were added, each with the same modification time. The
 * first libarchive call that fails stops all further writing, and build then returns an empty
 * array. Since build is const, the same builder can be built more than once.
 */
#include "ArchiveBuilder.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

ArchiveBuilder::ArchiveBuilder(Format format)
    : m_format(format)
{}

ArchiveBuilder& ArchiveBuilder::file(const QString& name, const QByteArray& content, int mode)
{
    m_entries.append({Kind::File, name, content, QString(), mode});
    return *this;
}

ArchiveBuilder& ArchiveBuilder::folder(const QString& name, int mode)
{
    m_entries.append({Kind::Folder, name, QByteArray(), QString(), mode});
    return *this;
}

ArchiveBuilder& ArchiveBuilder::symlink(const QString& name, const QString& target)
{
    // Links always get mode 0777 because the caller cannot choose a mode for them.
    m_entries.append({Kind::Symlink, name, QByteArray(), target, 0777});
    return *this;
}

ArchiveBuilder& ArchiveBuilder::hardlink(const QString& name, const QString& target)
{
    // A hard link carries no data of its own; build writes only a header that names the target.
    m_entries.append({Kind::Hardlink, name, QByteArray(), target, 0644});
    return *this;
}

ArchiveBuilder& ArchiveBuilder::characterDevice(const QString& name)
{
    m_entries.append({Kind::CharDevice, name, QByteArray(), QString(), 0666});
    return *this;
}

ArchiveBuilder& ArchiveBuilder::fifo(const QString& name)
{
    m_entries.append({Kind::Fifo, name, QByteArray(), QString(), 0644});
    return *this;
}

namespace {

// libarchive's write callback: data is the QByteArray given to archive_write_open. Reporting the
// whole length as written means libarchive never has to resend part of a block.
la_ssize_t appendTo(struct archive*, void* data, const void* buffer, size_t length)
{
    static_cast<QByteArray*>(data)->append(static_cast<const char*>(buffer), static_cast<int>(length));
    return static_cast<la_ssize_t>(length);
}

} // namespace

QByteArray ArchiveBuilder::build() const
{
    struct archive* writer = archive_write_new();
    bool ok = true;
    switch (m_format) {
    case Format::Zip:
        ok = archive_write_set_format_zip(writer) == ARCHIVE_OK;
        break;
    case Format::ZipStored:
        ok = archive_write_set_format_zip(writer) == ARCHIVE_OK &&
             archive_write_set_options(writer, "zip:compression=store") == ARCHIVE_OK;
        break;
    case Format::ZipCp936:
        ok = archive_write_set_format_zip(writer) == ARCHIVE_OK &&
             archive_write_set_options(writer, "zip:hdrcharset=CP936") == ARCHIVE_OK;
        break;
    case Format::Pax:
        ok = archive_write_set_format_pax_restricted(writer) == ARCHIVE_OK;
        break;
    case Format::PaxGzip:
        ok = archive_write_set_format_pax_restricted(writer) == ARCHIVE_OK &&
             archive_write_add_filter_gzip(writer) == ARCHIVE_OK;
        break;
    case Format::SevenZip:
        ok = archive_write_set_format_7zip(writer) == ARCHIVE_OK;
        break;
    }
    QByteArray bytes;
    // One byte per last block stops libarchive from padding the output to a whole block, so the
    // bytes end where the archive ends. The archive is opened only if the format setup succeeded.
    ok = ok && archive_write_set_bytes_in_last_block(writer, 1) == ARCHIVE_OK &&
         archive_write_open(writer, &bytes, nullptr, appendTo, nullptr) == ARCHIVE_OK;

    for (const Entry& item : m_entries) {
        if (!ok)
            break;
        struct archive_entry* entry = archive_entry_new();
        const QByteArray name = item.name.toUtf8();
        archive_entry_update_pathname_utf8(entry, name.constData());
        // Every entry gets the same time, which lets tests compare extracted times against
        // kFixedTime.
        archive_entry_set_mtime(entry, kFixedTime, 0);
        archive_entry_set_perm(entry, static_cast<mode_t>(item.mode));
        switch (item.kind) {
        case Kind::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The size has to be in the header before the data; entries of other kinds keep size 0
            // and get no data.
            archive_entry_set_size(entry, item.content.size());
            break;
        case Kind::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case Kind::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_update_symlink_utf8(entry, item.target.toUtf8().constData());
            break;
        case Kind::Hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The filetype is regular, but setting a hardlink target makes the writer store a link
            // rather than file data.
            archive_entry_update_hardlink_utf8(entry, item.target.toUtf8().constData());
            break;
        case Kind::CharDevice:
            archive_entry_set_filetype(entry, AE_IFCHR);
            archive_entry_set_rdev(entry, makedev(1, 3));
            break;
        case Kind::Fifo:
            archive_entry_set_filetype(entry, AE_IFIFO);
            break;
        }
        ok = archive_write_header(writer, entry) == ARCHIVE_OK;
        // An empty file is just its header; its data is written only when content is not empty.
        if (ok && item.kind == Kind::File && !item.content.isEmpty())
            ok = archive_write_data(writer, item.content.constData(), static_cast<size_t>(item.content.size())) ==
                 item.content.size();
        archive_entry_free(entry);
    }
    // Close is called even after a failure, and before the `&& ok`, so short-circuiting cannot
    // skip it. Closing flushes the trailing structures, such as the gzip trailer or the zip
    // central directory, into bytes.
    ok = archive_write_close(writer) == ARCHIVE_OK && ok;
    archive_write_free(writer);
    // On any failure callers get an empty array, so they can check the result with isEmpty.
    return ok ? bytes : QByteArray();
}

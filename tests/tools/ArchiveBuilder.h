#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Makes the archives the archiver tests feed to "7z": entries of every kind,
// hostile names included, in the formats libarchive writes.
class ArchiveBuilder
{
public:
    enum class Format
    {
        Zip,       // deflated, UTF-8 names flagged
        ZipStored, // no compression: file data appear as they are (to damage them)
        ZipCp936,  // names in CP936 without the UTF-8 flag, as a Chinese Windows writes them
        Pax,       // tar with pax headers
        PaxGzip,
        SevenZip,
    };

    static constexpr qint64 kFixedTime = 1714564800; // 2024-05-01 12:00:00 UTC

    explicit ArchiveBuilder(Format format = Format::Zip);

    ArchiveBuilder& file(const QString& name, const QByteArray& content, int mode = 0644);
    ArchiveBuilder& folder(const QString& name, int mode = 0755);
    ArchiveBuilder& symlink(const QString& name, const QString& target);
    ArchiveBuilder& hardlink(const QString& name, const QString& target);
    ArchiveBuilder& characterDevice(const QString& name);
    ArchiveBuilder& fifo(const QString& name);

    // The archive's bytes; empty if libarchive refused to write it.
    QByteArray build() const;

private:
    enum class Kind
    {
        File,
        Folder,
        Symlink,
        Hardlink,
        CharDevice,
        Fifo
    };
    struct Entry
    {
        Kind kind;
        QString name;
        QByteArray content;
        QString target;
        int mode;
    };

    Format m_format;
    QList<Entry> m_entries;
};

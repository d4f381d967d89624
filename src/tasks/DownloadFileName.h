#pragma once

#include <QByteArray>
#include <QString>

// The name a downloaded file gets on disk. Links handed out by a storefront or a CDN carry queries (signatures,
// expiry times) and percent-encoding that have no place in a file name, and a name too long for the file system
// would make the download fail before it started. The suffix survives every rule, because it decides how the
// file is installed.
class DownloadFileName final
{
public:
    DownloadFileName() = delete;

    // Longest name in UTF-8 bytes: with the time-stamp prefix of a save path it stays well below the 255 bytes
    // a file name may have.
    static constexpr int kMaxBytes = 200;
    // The name used when nothing usable is left.
    static QString fallback() { return QStringLiteral("download"); }

    // The last segment of the URL's path, percent-decoded and made safe; the query and fragment play no part.
    static QString fromUrl(const QString& url);
    // The file name of a Content-Disposition header ("filename*" before "filename"), made safe; "" when the
    // header names none.
    static QString fromContentDisposition(const QByteArray& header);
    // Characters a file name cannot hold (path separators, reserved and control characters) become "_",
    // surrounding blanks and trailing dots go, and an overlong name is cut before its suffix.
    static QString sanitize(const QString& name);
};

#pragma once

#include <QString>
#include <QStringList>

// Removes a game's files, and only those: everything in the client's own download folder of the product, but
// in a folder the user chose only what the client's unpacks wrote there. Product ids must be decimal.
class GameRemoval final
{
public:
    GameRemoval() = delete;

    // The installed game: its install folder whole when it lies in the product's download folder, else exactly
    // the entries of its unpack list (the list file goes with them). True when nothing of it is left.
    static bool removeInstalled(const QString& productId);
    // The product's download folder with everything in it (archives, partial downloads, the default install
    // folder and its version file).
    static bool removeDownloads(const QString& productId);
    // Files of the product's download folder whose names match one of `patterns` (wildcards), except the one
    // named `keepName`; each removal is logged after `logText`. Returns how many were removed.
    static int removeArchives(const QString& productId, const QStringList& patterns, const QString& keepName,
                              const QString& logText);
};

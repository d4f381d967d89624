#pragma once

#include <QString>

// The downloaded package of a product, as the download box's folder and delete buttons see it.
class PackageFiles final
{
public:
    PackageFiles() = delete;

    // The package the task store records for the product, when that file exists; "" otherwise.
    static QString existingPackage(const QString& productId);
    // What the folder button shows: the package, or else the download folder (made when missing).
    static QString placeToShow(const QString& productId);
    // Removes the product's recorded package. Only a regular file inside the client's "Data/" folder is ever
    // removed. True when no such package is left (removed now, or there was none); false when a file the
    // record names is still there.
    static bool removePackage(const QString& productId);
};

#pragma once

#include <QString>
#include <QStringList>

// The list of what unpacks wrote into a game's install folder, kept as a file beside the game's version file:
// one path relative to the install folder a line, folders ending in "/". Removing a game from a folder the user
// chose removes exactly these entries, and the folders among them once they are empty, so the user's own files
// and other games in that folder stay.
class UnpackManifest final
{
public:
    UnpackManifest(const QString& listFile, const QString& installDir);

    // Whether the list file exists.
    bool exists() const;
    // The listed entries, sorted. A line that could name something outside the install folder (absolute, "..",
    // empty parts) is not an entry.
    QStringList entries() const;
    // Adds entries to the list and writes it; false when it could not be written.
    bool record(const QStringList& written);
    // Removes the listed files and links that still lie inside the install folder, then the listed folders
    // that are empty by then, deepest first, then the list file. False when a listed entry stays.
    bool removeListed();

    static bool isValidEntry(const QString& entry);

private:
    QString m_listFile;
    QString m_installDir;
};

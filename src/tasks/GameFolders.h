#pragma once

#include <QString>

// Where a game's files lie. The download folder (Data/download/games/ID) belongs to the client; the install
// folder is its "install" sub-folder, or the folder the user chose, which may hold the user's own files and
// other games. The version file and the list of what unpacks wrote lie in the chosen folder, or in the download
// folder.
class GameFolders final
{
public:
    GameFolders() = delete;

    // Application directory + "/Data/download/games".
    static QString gamesRoot();
    static QString games(const QString& productId);
    // Without a trailing "/".
    static QString install(const QString& productId);
    static QString versionDir(const QString& productId);
    static QString versionFile(const QString& productId);
    // The list of what unpacks wrote into the install folder.
    static QString manifestFile(const QString& productId);
    // Whether the install folder lies inside the product's download folder, so that it may be removed whole.
    static bool installIsOwned(const QString& productId);

    // Whether `path` lies strictly inside `folder`, also once links in the existing part of its path are
    // resolved. Both are taken as absolute paths.
    static bool isInside(const QString& path, const QString& folder);
};

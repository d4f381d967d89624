#pragma once

#include <QString>

// Turns a game's install line into what the command interpreter is fed. The line the downloader prepares when
// the storefront gives none, "start /wait FILE /qn", runs the downloaded installer FILE itself and waits for it;
// other lines are the storefront's own and go as they are, "APP_PATH" naming the game's install folder.
class InstallCommand final
{
public:
    InstallCommand() = delete;

    struct Line
    {
        QString script;    // the text for the interpreter's standard input
        QString installer; // the downloaded file the line runs; it must be made executable first ("" if none)
    };

    static Line forShell(const QString& installcmd, const QString& savePath, const QString& installDir);
    // `text` as one word for a POSIX shell.
    static QString shellQuote(const QString& text);
};

#pragma once

#include <QString>
#include <QStringList>

// The program a game's start command names and the launch parameters the game receives.
class LaunchCommand final
{
public:
    LaunchCommand() = delete;

    // `startcmd` with "APP_PATH" replaced by the install folder and the FILENAME placeholder by the downloaded
    // file, cleaned.
    static QString programPath(const QString& startcmd, const QString& installDir, const QString& savePath);
    // Whether the start command names a PC program: it mentions "exe", or the program is an executable file
    // (a Linux game's program has no ".exe"). Anything else is started by another side (an Android device).
    static bool isPcProgram(const QString& startcmd, const QString& program);
    // "channelCode=…", "lang=…", "oversea=…", "productCode=…", and with a signed-in user (uid and token both
    // non-empty) "authToken=…", "uid=…", "username=…".
    static QStringList arguments(const QString& channelCode, const QString& lang, const QString& oversea,
                                 const QString& productCode, const QString& uid, const QString& token,
                                 const QString& username);
};

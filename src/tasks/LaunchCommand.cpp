/*
 * Builds the path a start command names and the key=value launch parameters passed to it.
 */
#include "tasks/LaunchCommand.h"

#include "platform/Platform.h"

#include <QDir>

QString LaunchCommand::programPath(const QString& startcmd, const QString& installDir, const QString& savePath)
{
    QString program = startcmd;
    program.replace(QLatin1String("APP_PATH"), installDir);
    // The placeholder is matched in the platform's program-file form of FILENAME; with no
    // downloaded file it stays in place.
    if (program.contains(QLatin1String("FILENAME")) && !savePath.isEmpty())
        program.replace(Platform::instance()->programFileName(QStringLiteral("FILENAME")), savePath);
    // An empty command stays empty instead of being cleaned.
    return program.isEmpty() ? program : QDir::cleanPath(program);
}

bool LaunchCommand::isPcProgram(const QString& startcmd, const QString& program)
{
    return startcmd.contains(QLatin1String("exe")) || Platform::instance()->isExecutableFile(program);
}

QStringList LaunchCommand::arguments(const QString& channelCode, const QString& lang, const QString& oversea,
                                     const QString& productCode, const QString& uid, const QString& token,
                                     const QString& username)
{
    QStringList arguments{QStringLiteral("channelCode=") + channelCode, QStringLiteral("lang=") + lang,
                          QStringLiteral("oversea=") + oversea, QStringLiteral("productCode=") + productCode};
    // Credentials are added only as a set: an empty uid or token leaves just the four base
    // parameters, while username may still be empty.
    if (!uid.isEmpty() && !token.isEmpty()) {
        arguments << QStringLiteral("authToken=") + token << QStringLiteral("uid=") + uid
                  << QStringLiteral("username=") + username;
    }
    return arguments;
}

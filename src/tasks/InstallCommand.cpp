/*
 * Builds the text a POSIX shell reads for an install line: either the quoted installer alone, or
 * the line with APP_PATH replaced by the quoted folder.
 */
#include "tasks/InstallCommand.h"

#include <QRegularExpression>

QString InstallCommand::shellQuote(const QString& text)
{
    QString quoted = text;
    // "it's" becomes 'it'\''s': close the quote, add an escaped quote, then reopen.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

InstallCommand::Line InstallCommand::forShell(const QString& installcmd, const QString& savePath,
                                              const QString& installDir)
{
    static const QRegularExpression waitLine(QStringLiteral("^\\s*start /wait (.+) /qn\\s*$"));
    Line line;
    const QRegularExpressionMatch match = waitLine.match(installcmd);
    // Only a wait line naming exactly savePath, or an empty line, runs the installer directly.
    if (installcmd.trimmed().isEmpty() || (match.hasMatch() && match.captured(1) == savePath)) {
        // The installer is run directly, not read by the shell: its name may hold anything.
        line.script = shellQuote(savePath);
        line.installer = savePath;
        return line;
    }
    QString script = installcmd;
    script.replace(QLatin1String("APP_PATH"), shellQuote(installDir));
    line.script = script;
    return line;
}

#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

// Shared utilities: the diagnostic log and small file helpers used across the client.
class CTool final
{
public:
    CTool() = delete;

    // Appends one line, secrets masked, to Data/logs/<name>.log when the "debug" setting is on. The folder
    // and the file are kept readable by the user only.
    static void writeLog(const QString& name, const QString& text);
    // Appends "yyyy-MM-dd HH:mm:ss==>text" to this month's log file when the "debug" setting is on.
    static void log(const QString& text);
    // The Qt message handler installed at start-up when logging is on.
    static void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
    // Reports a failed check of the JSON library to the debug output and the log file.
    static void jsonCheckReporter(const char* file, int line, const char* expression);

    // "2026-12" for December 2026, "2027-1" for January 2027.
    static QString monthlyLogName(const QDate& date);
    static QString logLine(const QDateTime& time, const QString& text);
    // `text` with the values of sign-in secrets replaced by "***": authToken, token, ptToken and password
    // (any case) as query parameters ("authToken=***") and as JSON members ("authToken":"***").
    static QString redactSecrets(const QString& text);

    // The whole file as UTF-8 text; "" when it cannot be read.
    static QString readTextFile(const QString& path);
    // Removes `dir` with everything in it, then each parent left empty, but never
    // `boundary` itself or anything outside it. A symbolic link (`dir` itself or inside it) is removed as a
    // link; its target is left alone. Returns false when `dir` could not be removed.
    static bool removeDirRecursive(const QString& dir, const QString& boundary);

    static QString toBase64(const QString& text);
    static QString fromBase64(const QString& base64);
    // MD5 of a file's content as upper-case hexadecimal; "" when it cannot be read.
    static QString fileMd5(const QString& path);
};

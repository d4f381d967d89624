/*
 * Exercises CTool's logging, secret masking, guarded folder removal and encoding helpers against
 * throwaway application folders. Cases that write logs call useAppDir, which writes a settings
 * file with debug on or off and repoints QApi's process-wide state at the new folder. cleanup then
 * removes the message handler, the JSON check reporter and that override after each case, so no
 * logging setup carries into the next one. The log file is found the same way CTool is expected to
 * name it: Data/logs plus monthlyLogName of today's date plus ".log". Pure helpers such as
 * monthlyLogName, logLine and redactSecrets are checked directly from data rows.
 */
#include "TempAppDir.h"
#include "app/CTool.h"
#include "app/QApi.h"
#include "baselibs/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <memory>

// Logging reads the process-wide configuration, so each case points it at a fresh directory.
class TestCTool : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void monthlyName_data();
    void monthlyName();
    void lineFormat();
    void loggingOffWritesNothing();
    void loggingOnAppendsLines();
    void messageHandlerAndJsonChecksReachTheLog();
    void redaction_data();
    void redaction();
    void loggedSecretsAreMasked();
    void logIsPrivate_data();
    void logIsPrivate();
    void removal_data();
    void removal();
    void base64AndMd5();

private:
    std::unique_ptr<TempAppDir> useAppDir(bool debug);
    static QString monthlyLogFile(const TempAppDir& dir);
};

namespace {

// Masks the nine owner, group and other read, write and execute bits. Permission comparisons then
// ignore the ReadUser-style flags that QFileDevice::permissions also reports for the current user.
constexpr QFileDevice::Permissions kModeBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                               QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                               QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// Whether anything, a dangling link included, is at `path`.
bool present(const QString& path)
{
    const QFileInfo info(path);
    // QFileInfo::exists follows links, so it reports false for a link to nothing; isSymLink still
    // sees the link itself.
    return info.exists() || info.isSymLink();
}

} // namespace

// Gives each logging case its own folder and points QApi at it. The caller must keep the returned
// owner alive for as long as it logs, because the log path is built from that folder.
std::unique_ptr<TempAppDir> TestCTool::useAppDir(bool debug)
{
    auto dir = std::make_unique<TempAppDir>();
    // All other keys are written alongside debug because QApi ignores a settings file that lacks
    // one of them; the QApi tests show this for closeAction. Only debug varies, as "1" or "0".
    dir->writeFile(QStringLiteral("Data/conf/35967744223239575160075770677918"),
                   QByteArray(R"({"useSound":"1","showAfterCloseGame":"1","downloadLimit":"0",)"
                              R"("laucherAppAfter":"1","closeAction":"0","debug":")") +
                       (debug ? "1" : "0") + "\"}");
    // The override is set before the reset, so any later lookup of the shared QApi uses this
    // case's folder and not one left from an earlier case.
    QApi::setApplicationDirOverride(dir->path());
    QApi::resetInstance();
    return dir;
}

// Today's log path, for example Data/logs/2026-9.log in September 2026. The month is not
// zero-padded.
QString TestCTool::monthlyLogFile(const TempAppDir& dir)
{
    return dir.filePath(QStringLiteral("Data/logs/") + CTool::monthlyLogName(QDate::currentDate()) +
                        QStringLiteral(".log"));
}

// Qt Test runs this after every test function, whether it passed or failed. Passing nullptr to
// qInstallMessageHandler restores Qt's default message output. The override is cleared and the
// instance reset so that the next case starts with no folder from this one.
void TestCTool::cleanup()
{
    qInstallMessageHandler(nullptr);
    Json::setCheckReporter(nullptr);
    QApi::setApplicationDirOverride(QString());
    QApi::resetInstance();
}

// The year is written in full and the month with no leading zero. For example, 2027-01-01 gives
// "2027-1" and 2026-12-31 gives "2026-12".
void TestCTool::monthlyName_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("name");
    QTest::newRow("December") << QDate(2026, 12, 31) << "2026-12";
    QTest::newRow("January, no leading zero") << QDate(2027, 1, 1) << "2027-1";
    QTest::newRow("September") << QDate(2026, 9, 15) << "2026-9";
}

void TestCTool::monthlyName()
{
    QFETCH(QDate, date);
    QFETCH(QString, name);
    QCOMPARE(CTool::monthlyLogName(date), name);
}

// Fixes the line layout: date and time as yyyy-MM-dd HH:mm:ss with zero-padded fields, then "==>",
// then the message. logLine adds no newline; the newline in the files comes from the writing side,
// as logIsPrivate shows.
void TestCTool::lineFormat()
{
    QCOMPARE(CTool::logLine(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)), QStringLiteral("hello")),
             QStringLiteral("2026-01-02 03:04:05==>hello"));
}

// With debug "0", neither log nor writeLog may create even the Data/logs folder. The check is made
// on the folder, not only on a file inside it.
void TestCTool::loggingOffWritesNothing()
{
    const auto dir = useAppDir(false);
    CTool::log(QStringLiteral("x"));
    CTool::writeLog(QStringLiteral("named"), QStringLiteral("y"));
    QVERIFY(!QFile::exists(dir->filePath(QStringLiteral("Data/logs"))));
}

// Two log calls must give exactly two lines, in call order. The non-ASCII message must come
// through the file write and readTextFile unchanged.
void TestCTool::loggingOnAppendsLines()
{
    const auto dir = useAppDir(true);
    CTool::log(QStringLiteral("first"));
    CTool::log(QStringLiteral("二"));
    const QDateTime now = QDateTime::currentDateTime();
    const QString file = dir->filePath(QStringLiteral("Data/logs/") + CTool::monthlyLogName(now.date()) + ".log");
    // SkipEmptyParts drops the empty piece after the final newline, so two logged messages give a
    // count of two.
    const QStringList lines = CTool::readTextFile(file).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    // Only the shape of the timestamp is checked, because its value comes from the clock at the
    // moment of the call.
    const QRegularExpression format(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d==>"));
    QVERIFY(format.match(lines.at(0)).hasMatch());
    QVERIFY(lines.at(0).endsWith(QLatin1String("==>first")));
    QVERIFY(lines.at(1).endsWith(QStringLiteral("==>二")));
}

// Sends both Qt's debug output and Json's report of a failed lookup into the log, then checks that
// each one arrived.
void TestCTool::messageHandlerAndJsonChecksReachTheLog()
{
    const auto dir = useAppDir(true);
    qInstallMessageHandler(&CTool::messageHandler);
    Json::setCheckReporter(&CTool::jsonCheckReporter);
    qDebug() << "from qDebug";
    Json::Object empty;
    // Reading a key that an empty object does not hold is what makes Json call the reporter. The
    // returned value is not used.
    empty.get<Json::String>("missing");
    // The handler is removed right away, so nothing printed later in the case is appended to the
    // file being checked.
    qInstallMessageHandler(nullptr);

    const QString file = dir->filePath(QStringLiteral("Data/logs/") + CTool::monthlyLogName(QDate::currentDate()) +
                                       QStringLiteral(".log"));
    const QString text = CTool::readTextFile(file);
    QVERIFY2(text.contains(QStringLiteral("==>from qDebug")), qPrintable(text));
    // The check's own line: no separators between the items.
    QVERIFY2(
        QRegularExpression(QStringLiteral("==>JSON parse error\\S+line:\\d+expression:\\S*has")).match(text).hasMatch(),
        qPrintable(text));
}

// Fixes the masking rules. Values of token, authToken, ptToken and password become *** whatever
// the case of the key. This applies in query strings, where the value ends at &, #, a quote, a
// space or the line end, and in JSON string members. Empty values, and keys that only contain or
// start with one of these names, are left as they are.
void TestCTool::redaction_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no secret") << "download of http://h/g.zip?x=1 failed"
                               << "download of http://h/g.zip?x=1 failed";
    QTest::newRow("query authToken") << "url http://h/app/vizeVadaviv?uid=7&authToken=s3cr3t-Tok_en.1&lang=en"
                                     << "url http://h/app/vizeVadaviv?uid=7&authToken=***&lang=en";
    QTest::newRow("query token, last") << "http://h/a?token=abc%2Bdef"
                                       << "http://h/a?token=***";
    QTest::newRow("query ptToken, key in other case") << "http://h/g?PTTOKEN=xyz&from=ririz"
                                                      << "http://h/g?PTTOKEN=***&from=ririz";
    QTest::newRow("query password before a fragment") << "http://h/l?password=hunter2#top"
                                                      << "http://h/l?password=***#top";
    QTest::newRow("several in one line") << "a?token=1&authToken=2 b?ptToken=3"
                                         << "a?token=***&authToken=*** b?ptToken=***";
    // In quoted debug output, the value stops at the quote that closes qDebug's quoting, so that
    // quote is kept.
    QTest::newRow("inside quoted debug output") << R"(url "http://h/?authToken=abc" QUrl("http://h/?token=def"))"
                                                << R"(url "http://h/?authToken=***" QUrl("http://h/?token=***"))";
    // The nested address is percent-encoded: "=" appears as %3D and the value ends at %26, so
    // uid=1 keeps its value.
    QTest::newRow("percent-encoded in another address")
        << "http://h/login?back=http%3A%2F%2Fg%2F%3FauthToken%3Dabc%26uid%3D1"
        << "http://h/login?back=http%3A%2F%2Fg%2F%3FauthToken%3D***%26uid%3D1";
    QTest::newRow("empty value left alone") << "http://h/?authToken=&uid=1"
                                            << "http://h/?authToken=&uid=1";
    QTest::newRow("longer key names are not ours") << "http://h/?myToken=abc&tokens=2"
                                                   << "http://h/?myToken=abc&tokens=2";
    QTest::newRow("json authToken") << R"(js event callback {"action":"login","data":{"uid":"7","authToken":"abc"}})"
                                    << R"(js event callback {"action":"login","data":{"uid":"7","authToken":"***"}})";
    // A colon with spaces around it is still matched. The escaped quote and backslash inside the
    // password value do not end it early; everything up to the real closing quote is replaced.
    QTest::newRow("json keys in any case, spaces") << R"({"Token" : "a b", "PASSWORD":"p\"w\\", "ptToken":"x"})"
                                                   << R"({"Token" : "***", "PASSWORD":"***", "ptToken":"***"})";
    QTest::newRow("json with escaped quotes, as qDebug quotes it")
        << R"(message "{\"uid\":\"7\",\"token\":\"abc\",\"n\":1}")"
        << R"(message "{\"uid\":\"7\",\"token\":\"***\",\"n\":1}")";
    QTest::newRow("json key that only ends like ours") << R"({"deviceToken":"abc","tokenType":"bearer"})"
                                                       << R"({"deviceToken":"abc","tokenType":"bearer"})";
    // A value cut off before its closing quote is masked to the end of the line, and a closing
    // quote is written after the ***.
    QTest::newRow("json cut short inside the value") << R"(js event callback {"uid":"7","token":"abcd)"
                                                     << R"(js event callback {"uid":"7","token":"***")";
    // One line can hold both kinds: the address inside the url value and the separate token member
    // are both masked.
    QTest::newRow("json value holding an address") << R"({"url":"http://h/g?ptToken=abc&x=1","token":"t"})"
                                                   << R"({"url":"http://h/g?ptToken=***&x=1","token":"***"})";
}

void TestCTool::redaction()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QCOMPARE(CTool::redactSecrets(line), expected);
}

// Checks masking for each way a line reaches the file: the message handler with qDebug's quoting,
// the handler with noquote, a warning whose JSON quotes get escaped, and a direct CTool::log call.
void TestCTool::loggedSecretsAreMasked()
{
    const auto dir = useAppDir(true);
    qInstallMessageHandler(&CTool::messageHandler);
    qDebug() << "url" << QStringLiteral("http://127.0.0.1/app/vizeVadaviv?uid=7&authToken=T0KEN-in-url&lang=en");
    qDebug().noquote() << R"(js event callback {"action":"loginSuccess","data":{"uid":"7","token":"T0KEN-in-json"}})";
    qWarning() << QStringLiteral(R"({"password":"T0KEN-password"})"); // quoted, its quotes escaped
    qInstallMessageHandler(nullptr);
    CTool::log(QStringLiteral("h5 http://g/play?ptToken=T0KEN-logged&from=ririz"));

    QFile file(monthlyLogFile(*dir));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // This check catches any of the four paths that skips masking. The checks after it show that
    // the text around each *** survives.
    QVERIFY2(!text.contains("T0KEN"), text.constData());
    QVERIFY2(text.contains("authToken=***&lang=en"), text.constData());
    QVERIFY2(text.contains(R"("token":"***")"), text.constData());
    QVERIFY2(text.contains(R"(\"password\":\"***\")"), text.constData());
    QVERIFY2(text.contains("ptToken=***&from=ririz"), text.constData());
}

void TestCTool::logIsPrivate_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("created by the log") << false;
    QTest::newRow("left open by an older version") << true;
}

// Whether logging creates the folder and file or finds them open to group and others, one log call
// must leave the folder at owner rwx only and the file at owner rw only.
void TestCTool::logIsPrivate()
{
    QFETCH(bool, existing);
    const auto dir = useAppDir(true);
    const QString logs = dir->filePath(QStringLiteral("Data/logs"));
    const QString file = monthlyLogFile(*dir);
    if (existing) {
        dir->writeFile(QStringLiteral("Data/logs/") + QFileInfo(file).fileName(), "old line\n");
        // Group-writable and world-readable modes. The folder also gets execute for everyone so
        // that it can still be entered.
        const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                          QFileDevice::WriteGroup | QFileDevice::ReadOther;
        QVERIFY(
            QFile::setPermissions(logs, open | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther));
        QVERIFY(QFile::setPermissions(file, open));
    }
    CTool::log(QStringLiteral("line"));
    // Only the nine mode bits are compared, through kModeBits, because permissions() also reports
    // flags for the current user.
    QCOMPARE(QFile::permissions(logs) & kModeBits,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(QFile::permissions(file) & kModeBits, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Whichever way the file came to exist, it must end with the new line, and the writer must
    // have added the newline.
    QVERIFY(CTool::readTextFile(file).endsWith(QStringLiteral("==>line\n")));
}

// remove is the path to delete under a fresh root, gone lists paths that must no longer exist,
// kept lists paths that must remain, and result is the return value. The boundary is always
// root/app.
void TestCTool::removal_data()
{
    QTest::addColumn<QString>("remove");
    QTest::addColumn<QStringList>("gone");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<bool>("result");

    // Removing Cache/a/b leaves Cache/a and then Cache empty, so both are removed too. Removal
    // stops at app, which stays.
    QTest::newRow("empty parents removed up to the boundary")
        << "app/Cache/a/b" << QStringList{"app/Cache"} << QStringList{"app", "app/Data/logs", "outside.txt"} << true;
    // Data still holds conf, so removal climbs no further than update. The link inside update
    // goes, but its target outside.txt does not.
    QTest::newRow("non-empty parent kept")
        << "app/Data/update" << QStringList{"app/Data/update"} << QStringList{"app/Data", "app/Data/conf/s"} << true;
    QTest::newRow("boundary itself refused") << "app" << QStringList{} << QStringList{"app/Data/conf/s"} << false;
    // After resolving "..", app/Data/../.. points above the boundary, so nothing is touched and
    // false is returned.
    QTest::newRow("escape through .. refused")
        << "app/Data/../.." << QStringList{} << QStringList{"outside.txt", "app/Data/conf/s"} << false;
    QTest::newRow("missing dir is fine") << "app/Data/none" << QStringList{} << QStringList{"app/Data/conf/s"} << true;
    QTest::newRow("link to a folder goes as a link")
        << "app/Data/linked" << QStringList{"app/Data/linked"}
        << QStringList{"elsewhere/keep.log", "elsewhere/sub/deep.log", "app/Data/conf/s"} << true;
    QTest::newRow("dangling link goes") << "app/Data/dangling" << QStringList{"app/Data/dangling"}
                                        << QStringList{"app/Data/conf/s"} << true;
    // Data/logs holds a link to elsewhere. Removing logs deletes that link without going into it,
    // and the separate app/Data/linked link is untouched.
    QTest::newRow("links inside are not entered")
        << "app/Data/logs" << QStringList{"app/Data/logs"}
        << QStringList{"elsewhere/keep.log", "elsewhere/sub/deep.log", "app/Data/linked"} << true;
}

void TestCTool::removal()
{
    QFETCH(QString, remove);
    QFETCH(QStringList, gone);
    QFETCH(QStringList, kept);
    QFETCH(bool, result);

    // Every row builds the same tree: real files in app and outside it, a link to a file, two
    // links to the elsewhere folder and one link to a missing path.
    TempAppDir root;
    root.writeFile(QStringLiteral("outside.txt"), "keep");
    root.writeFile(QStringLiteral("app/Data/logs/2026-12.log"), "x");
    root.writeFile(QStringLiteral("app/Data/logs/sub/deep.log"), "x");
    root.writeFile(QStringLiteral("app/Data/update/launcher"), "x");
    root.writeFile(QStringLiteral("app/Cache/a/b/c/file"), "x");
    QVERIFY(QFile::link(root.filePath(QStringLiteral("outside.txt")),
                        root.filePath(QStringLiteral("app/Data/update/link"))));
    root.writeFile(QStringLiteral("app/Data/conf/s"), "x");
    root.writeFile(QStringLiteral("elsewhere/keep.log"), "keep");
    root.writeFile(QStringLiteral("elsewhere/sub/deep.log"), "keep");
    QVERIFY(QFile::link(root.filePath(QStringLiteral("elsewhere")), root.filePath(QStringLiteral("app/Data/linked"))));
    QVERIFY(QFile::link(root.filePath(QStringLiteral("elsewhere")),
                        root.filePath(QStringLiteral("app/Data/logs/elsewhere"))));
    QVERIFY(QFile::link(root.filePath(QStringLiteral("nothing")), root.filePath(QStringLiteral("app/Data/dangling"))));

    // The root's app folder is the boundary for every row. The return value is compared before any
    // path is checked.
    QCOMPARE(CTool::removeDirRecursive(root.filePath(remove), root.filePath(QStringLiteral("app"))), result);
    for (const QString& path : gone)
        QVERIFY2(!present(root.filePath(path)), qPrintable(path));
    for (const QString& path : kept)
        QVERIFY2(present(root.filePath(path)), qPrintable(path));
    // A link never takes its target along.
    QCOMPARE(CTool::readTextFile(root.filePath(QStringLiteral("outside.txt"))), QStringLiteral("keep"));
    QCOMPARE(CTool::readTextFile(root.filePath(QStringLiteral("elsewhere/keep.log"))), QStringLiteral("keep"));
    QCOMPARE(CTool::readTextFile(root.filePath(QStringLiteral("elsewhere/sub/deep.log"))), QStringLiteral("keep"));
}

void TestCTool::base64AndMd5()
{
    // The expected value is the base64 of the narrow literal's own bytes, so toBase64 must encode
    // the string as UTF-8 for the two to match in a UTF-8 build.
    QCOMPARE(CTool::toBase64(QStringLiteral("路径/a")), QString::fromLatin1(QByteArray("路径/a").toBase64()));
    QCOMPARE(CTool::fromBase64(CTool::toBase64(QStringLiteral("/home/用户"))), QStringLiteral("/home/用户"));
    TempAppDir dir;
    const QString file = dir.writeFile(QStringLiteral("f"), "hello");
    // fileMd5 gives the digest of the file's contents as uppercase hex. A missing file gives an
    // empty string.
    QCOMPARE(CTool::fileMd5(file), QStringLiteral("5D41402ABC4B2A76B9719D911017C592"));
    QCOMPARE(CTool::fileMd5(dir.filePath(QStringLiteral("missing"))), QString());
}

QTEST_GUILESS_MAIN(TestCTool)
#include "tst_ctool.moc"

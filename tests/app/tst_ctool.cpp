#include "TempAppDir.h"
#include "app/CTool.h"
#include "app/QApi.h"
#include "baselibs/Json.h"

#include <QDir>
#include <QFile>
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
    void removal_data();
    void removal();
    void base64AndMd5();

private:
    std::unique_ptr<TempAppDir> useAppDir(bool debug);
};

std::unique_ptr<TempAppDir> TestCTool::useAppDir(bool debug)
{
    auto dir = std::make_unique<TempAppDir>();
    dir->writeFile(QStringLiteral("Data/conf/35967744223239575160075770677918"),
                   QByteArray(R"({"useSound":"1","showAfterCloseGame":"1","downloadLimit":"0",)"
                              R"("laucherAppAfter":"1","closeAction":"0","debug":")") +
                       (debug ? "1" : "0") + "\"}");
    QApi::setApplicationDirOverride(dir->path());
    QApi::resetInstance();
    return dir;
}

void TestCTool::cleanup()
{
    qInstallMessageHandler(nullptr);
    Json::setCheckReporter(nullptr);
    QApi::setApplicationDirOverride(QString());
    QApi::resetInstance();
}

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

void TestCTool::lineFormat()
{
    QCOMPARE(CTool::logLine(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)), QStringLiteral("hello")),
             QStringLiteral("2026-01-02 03:04:05==>hello"));
}

void TestCTool::loggingOffWritesNothing()
{
    const auto dir = useAppDir(false);
    CTool::log(QStringLiteral("x"));
    CTool::writeLog(QStringLiteral("named"), QStringLiteral("y"));
    QVERIFY(!QFile::exists(dir->filePath(QStringLiteral("Data/logs"))));
}

void TestCTool::loggingOnAppendsLines()
{
    const auto dir = useAppDir(true);
    CTool::log(QStringLiteral("first"));
    CTool::log(QStringLiteral("二"));
    const QDateTime now = QDateTime::currentDateTime();
    const QString file = dir->filePath(QStringLiteral("Data/logs/") + CTool::monthlyLogName(now.date()) + ".log");
    const QStringList lines = CTool::readTextFile(file).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    const QRegularExpression format(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d==>"));
    QVERIFY(format.match(lines.at(0)).hasMatch());
    QVERIFY(lines.at(0).endsWith(QLatin1String("==>first")));
    QVERIFY(lines.at(1).endsWith(QStringLiteral("==>二")));
}

void TestCTool::messageHandlerAndJsonChecksReachTheLog()
{
    const auto dir = useAppDir(true);
    qInstallMessageHandler(&CTool::messageHandler);
    Json::setCheckReporter(&CTool::jsonCheckReporter);
    qDebug() << "from qDebug";
    Json::Object empty;
    empty.get<Json::String>("missing");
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

void TestCTool::removal_data()
{
    QTest::addColumn<QString>("remove");
    QTest::addColumn<QStringList>("gone");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<bool>("result");

    QTest::newRow("empty parents removed up to the boundary")
        << "app/Cache/a/b" << QStringList{"app/Cache"} << QStringList{"app", "app/Data/logs", "outside.txt"} << true;
    QTest::newRow("non-empty parent kept")
        << "app/Data/update" << QStringList{"app/Data/update"} << QStringList{"app/Data", "app/Data/conf/s"} << true;
    QTest::newRow("boundary itself refused") << "app" << QStringList{} << QStringList{"app/Data/conf/s"} << false;
    QTest::newRow("escape through .. refused")
        << "app/Data/../.." << QStringList{} << QStringList{"outside.txt", "app/Data/conf/s"} << false;
    QTest::newRow("missing dir is fine") << "app/Data/none" << QStringList{} << QStringList{"app/Data/conf/s"} << true;
}

void TestCTool::removal()
{
    QFETCH(QString, remove);
    QFETCH(QStringList, gone);
    QFETCH(QStringList, kept);
    QFETCH(bool, result);

    TempAppDir root;
    root.writeFile(QStringLiteral("outside.txt"), "keep");
    root.writeFile(QStringLiteral("app/Data/logs/2026-12.log"), "x");
    root.writeFile(QStringLiteral("app/Data/logs/sub/deep.log"), "x");
    root.writeFile(QStringLiteral("app/Data/update/launcher"), "x");
    root.writeFile(QStringLiteral("app/Cache/a/b/c/file"), "x");
    QVERIFY(QFile::link(root.filePath(QStringLiteral("outside.txt")),
                        root.filePath(QStringLiteral("app/Data/update/link"))));
    root.writeFile(QStringLiteral("app/Data/conf/s"), "x");

    QCOMPARE(CTool::removeDirRecursive(root.filePath(remove), root.filePath(QStringLiteral("app"))), result);
    for (const QString& path : gone)
        QVERIFY2(!QFileInfo::exists(root.filePath(path)), qPrintable(path));
    for (const QString& path : kept)
        QVERIFY2(QFileInfo::exists(root.filePath(path)), qPrintable(path));
    // A link inside the removed tree never takes its target along.
    QCOMPARE(CTool::readTextFile(root.filePath(QStringLiteral("outside.txt"))), QStringLiteral("keep"));
}

void TestCTool::base64AndMd5()
{
    QCOMPARE(CTool::toBase64(QStringLiteral("路径/a")), QString::fromLatin1(QByteArray("路径/a").toBase64()));
    QCOMPARE(CTool::fromBase64(CTool::toBase64(QStringLiteral("/home/用户"))), QStringLiteral("/home/用户"));
    TempAppDir dir;
    const QString file = dir.writeFile(QStringLiteral("f"), "hello");
    QCOMPARE(CTool::fileMd5(file), QStringLiteral("5D41402ABC4B2A76B9719D911017C592"));
    QCOMPARE(CTool::fileMd5(dir.filePath(QStringLiteral("missing"))), QString());
}

QTEST_GUILESS_MAIN(TestCTool)
#include "tst_ctool.moc"

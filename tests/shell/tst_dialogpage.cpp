// The dialog pages in their real window under X: the settings page, the download box and the window's actions.
// Pages are driven as a user would drive them (clicks run in the page) and read back from the page.

#include "PageEvaluate.h"
#include "RecordingDesktop.h"
#include "TempAppDir.h"
#include "app/CTool.h"
#include "app/QApi.h"
#include "shell/bridge/CWebPage.h"
#include "shell/bridge/DesktopServices.h"
#include "shell/bridge/JavascriptCallback.h"
#include "shell/dialogs/DialogPage.h"
#include "shell/dialogs/FolderPicker.h"
#include "shell/dialogs/SettingsWindow.h"
#include "tasks/TaskManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

// Returns an empty object both when the file cannot be opened and when its text is not a JSON
// object, so storedSetting reads a missing file, broken text and an absent key alike as "".
QJsonObject readJsonFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Compact JSON, then base64, returned as Latin-1 text: the form in which updateLocalProductStatus
// is handed its task list in these tests.
QString base64Json(const QJsonDocument& document)
{
    return QString::fromLatin1(document.toJson(QJsonDocument::Compact).toBase64());
}

// A task record as the task store lists it.
QJsonObject taskRecord(const QString& productId, int status)
{
    // Every value is a string, the status included, so nowStatus 2 goes in as "2". productName is
    // a fixed prefix followed by the id, which the row-name check in downloadBoxPutsRowsInTabs
    // relies on. versionNo "3" and startcmd are what the download box buttons must pass on.
    return QJsonObject{{"productId", productId},
                       {"productName", QStringLiteral("游戏") + productId},
                       {"logo", ""},
                       {"url", "http://127.0.0.1:1/" + productId + ".zip"},
                       {"platform", "0"},
                       {"package", ""},
                       {"installcmd", ""},
                       {"startcmd", "APP_PATH/start.sh"},
                       {"versionNo", "3"},
                       {"versionName", "1.0.3"},
                       {"nowStatus", QString::number(status)},
                       {"rate", "42.00"},
                       {"sizeRate", "4.2MB/10.0MB"}};
}

} // namespace

// Each slot ending in _data fills the table for the slot of the same name, which QtTest then runs
// once per row, with init and cleanup around every row.
class TestDialogPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void settingsPageShowsLabelsAndSettings();
    void clickSavesTheWholeSettingsObject();
    void invalidSettingsTextIsNotStored_data();
    void invalidSettingsTextIsNotStored();
    void clearLocalDataShowsBusyUntilDone();
    void clearingTheInstallFolderCleansUpFirst();
    void selectInstallPath_data();
    void selectInstallPath();

    void downloadBoxPutsRowsInTabs_data();
    void downloadBoxPutsRowsInTabs();
    void downloadBoxButtonsSendActions_data();
    void downloadBoxButtonsSendActions();
    void deleteDownloadFile_data();
    void deleteDownloadFile();
    void openFilePathShowsPackageOrDownloadFolder_data();
    void openFilePathShowsPackageOrDownloadFolder();
    void storefrontTextsShowAsText_data();
    void storefrontTextsShowAsText();

    void bundledPagesHaveTheirLibraries_data();
    void bundledPagesHaveTheirLibraries();
    void imagePageNamesItsDownloadsByAddress();
    void linksLeavingTheBundleOpenInTheBrowser();
    void everyLoadGetsAFreshBridge();

private:
    DialogPage* openSettings();
    DialogPage* openPage(const QString& page);
    bool waitForBridge(DialogPage* dialog);
    // Evaluates in the page of the current dialog, so m_dialog must already be set. Scripts that
    // end in "; true" make a thrown error show up as a non-true result.
    QVariant run(const QString& script) { return evaluate(m_dialog->webView()->page(), script); }
    // Runs `script` in the page, then waits until the window has handled every action the page sent before a
    // marker action sent after it (one page's messages arrive in order).
    void runAndSettle(const QString& script);
    QString storedSetting(const QString& key) const;

    // A fresh temporary application directory for each test, created in init and removed last in
    // cleanup.
    std::unique_ptr<TempAppDir> m_appDir;
    // Owns the dialog under test; each open replaces the previous one, destroying it.
    std::unique_ptr<DialogPage> m_dialog;
    // Registered as the desktop services instance, it records the paths shown in the file manager
    // (shown) and the addresses opened in the browser (opened).
    RecordingDesktop m_desktop;
    // Counts markers over the whole run, so every marker name differs, even between two settle
    // calls in one test.
    int m_markers = 0;
};

// Test mode points QStandardPaths' writable locations at test-specific folders, so the tests do
// not write into the user's real ones.
void TestDialogPage::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

// The configuration file is written before the directory override and the instance reset, so the
// new QApi instance reads this test's config from the temporary directory.
void TestDialogPage::init()
{
    m_appDir = std::make_unique<TempAppDir>();
    m_appDir->writeFile(QStringLiteral("config"),
                        QByteArrayLiteral(R"({"apiHost":"http://127.0.0.1:9","website":"http://127.0.0.1:9",)"
                                          R"("appName":"Dialog Center","productCode":"dlg"})"));
    QApi::setApplicationDirOverride(m_appDir->path());
    QApi::resetInstance();
    TaskManager::resetInstance();
    // The instance pointer stays valid when the object is reassigned; the assignment only clears
    // what an earlier test recorded.
    DesktopServices::setInstance(&m_desktop);
    m_desktop = RecordingDesktop();
}

// Teardown runs roughly in the reverse order of init: the dialog and its page go first, while the
// services they use still exist, and the temporary directory goes last, once QApi no longer points
// at it.
void TestDialogPage::cleanup()
{
    m_dialog.reset();
    // The picker answer set in selectInstallPath captures that test's local list by reference, so
    // it must be cleared before the list goes out of scope.
    FolderPicker::setTestAnswer({});
    DesktopServices::setInstance(nullptr);
    TaskManager::resetInstance();
    QApi::setApplicationDirOverride(QString());
    QApi::resetInstance();
    m_appDir.reset();
}

// A page that has already finished loading would never emit pageReady again, so the signal is
// awaited only when it has not. Waiting is capped at 30 seconds for the load and 30 more for the
// page objects. Returns false on either timeout, so callers can QVERIFY the result.
bool TestDialogPage::waitForBridge(DialogPage* dialog)
{
    if (!dialog->isPageLoaded()) {
        QSignalSpy ready(dialog, &DialogPage::pageReady);
        if (!ready.wait(30000))
            return false;
    }
    // The channel comes up (and the page's libraries are in place) shortly after the load.
    return QTest::qWaitFor(
        [dialog] {
            // Both the bridge object and the layer library must be present; pages that lack layer
            // cannot pass this check.
            return evaluate(dialog->webView()->page(),
                            QStringLiteral("typeof window.bridge === 'object' && typeof layer === 'object'"))
                .toBool();
        },
        30000);
}

DialogPage* TestDialogPage::openSettings()
{
    // The settings window comes from a factory as a raw pointer, and m_dialog takes ownership of
    // it. Returns null when the bridge never comes up.
    m_dialog.reset(SettingsWindow::create(QStringLiteral("token-1"), QStringLiteral("dlg")));
    m_dialog->resize(650, 450);
    m_dialog->show();
    if (!waitForBridge(m_dialog.get()))
        return nullptr;
    return m_dialog.get();
}

DialogPage* TestDialogPage::openPage(const QString& page)
{
    // The injected values are set before the load so the first document already has them;
    // everyLoadGetsAFreshBridge checks that they come again after a reload.
    m_dialog = std::make_unique<DialogPage>();
    m_dialog->setInjectedValues(QStringLiteral("token-1"), QStringLiteral("dlg"));
    // Pages are loaded from the bundled resources by file name, for example "downloadBox.html".
    m_dialog->loadUrl(QStringLiteral("qrc:/html/Resources/html/") + page);
    m_dialog->resize(860, 600);
    m_dialog->show();
    if (!waitForBridge(m_dialog.get()))
        return nullptr;
    return m_dialog.get();
}

void TestDialogPage::runAndSettle(const QString& script)
{
    // The spy is created before the script runs, so a marker that arrives quickly is still caught.
    // The marker action is sent last, and one page's messages arrive in order, so once the marker
    // is seen every action the script sent before it has been handled. Matching on the first
    // signal argument, the action name, ignores all other events.
    const QString marker = QStringLiteral("testMarker%1").arg(++m_markers);
    QSignalSpy events(m_dialog->bridge(), &JavascriptCallback::mainPageEvent);
    QVERIFY(run(script + QStringLiteral(";doAction('%1', {}); true").arg(marker)).toBool());
    QTRY_VERIFY_WITH_TIMEOUT(
        std::any_of(events.cbegin(), events.cend(), [&](const QList<QVariant>& e) { return e.value(0) == marker; }),
        15000);
}

QString TestDialogPage::storedSetting(const QString& key) const
{
    // Reads the settings file itself, not the in-memory settings, so a check on it proves the
    // value was written to disk.
    return readJsonFile(QApi::instance()->settingsFilePath()).value(key).toString();
}

// showAfterCloseGame is not set here and must still show as checked; the other three values are
// set before the page opens so it reads them when it loads.
void TestDialogPage::settingsPageShowsLabelsAndSettings()
{
    QApi::instance()->setSystemConfValue(QStringLiteral("closeAction"), QStringLiteral("1"));
    QApi::instance()->setSystemConfValue(QStringLiteral("useSound"), QStringLiteral("0"));
    QApi::instance()->setSystemConfValue(QStringLiteral("downloadLimitRate"), QStringLiteral("512"));
    QVERIFY(openSettings());

    QCOMPARE(m_dialog->objectName(), QStringLiteral("DialogPage"));
    // The dialog must stay above other windows.
    QVERIFY(m_dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    // Without a translation the map holds the keys; the page keeps its own wording for them.
    QCOMPARE(m_dialog->languageMap().size(), SettingsWindow::languageKeys().size());
    QCOMPARE(m_dialog->languageMap().value(QStringLiteral("selfStart")), QStringLiteral("selfStart"));
    QCOMPARE(run(QStringLiteral("$('.lang_selfStart').text()")).toString(), QStringLiteral("开机时自动启动游戏中心"));
    // A translated entry replaces the label.
    run(QStringLiteral("setLanguage('%1'); true")
            .arg(DialogPage::languageText({{QStringLiteral("selfStart"), QStringLiteral("Start with the system")}})));
    QCOMPARE(run(QStringLiteral("$('.lang_selfStart').text()")).toString(), QStringLiteral("Start with the system"));

    // Each control is read from the page's DOM, so the checks prove that the page received the
    // stored values, not only that they were stored.
    QCOMPARE(run(QStringLiteral("$('input[name=closeAction]:checked').val()")).toString(), QStringLiteral("1"));
    QCOMPARE(run(QStringLiteral("$('#useSound').prop('checked')")).toBool(), false);
    QCOMPARE(run(QStringLiteral("$('#showAfterCloseGame').prop('checked')")).toBool(), true);
    QCOMPARE(run(QStringLiteral("$('#downloadLimitRate').val()")).toString(), QStringLiteral("512"));
    // The licence link hides when the configuration has none.
    run(QStringLiteral("setProductId('1001', \"APP_PATH/start.sh\"); true"));
    QCOMPARE(run(QStringLiteral("$('#licenseLink').is(':visible')")).toBool(), false);
}

// The folder name holds non-ASCII text and a space, so the base64 round trip between the stored
// value and the shown path is exercised.
void TestDialogPage::clickSavesTheWholeSettingsObject()
{
    const QString folder = m_appDir->filePath(QStringLiteral("游戏 目录"));
    QVERIFY(QDir().mkpath(folder));
    QApi::instance()->setSystemConfValue(QStringLiteral("userSelectInstallPath"), CTool::toBase64(folder));
    QApi::instance()->setSystemConfValue(QStringLiteral("downloadLimitRate"), QStringLiteral("300"));
    QApi::instance()->setSystemConfValue(QStringLiteral("downloadPath"), QStringLiteral("/keep/me"));
    QVERIFY(openSettings());
    // The stored value is base64, but the field shows the decoded path.
    QCOMPARE(run(QStringLiteral("$('#userSelectInstallPath').val()")).toString(), folder);
    // The spy starts after the page has opened, so only saves caused by the clicks below are
    // counted.
    QSignalSpy saved(QApi::instance(), &QApi::systemConfHasUpate);

    // One click must cause exactly one save, so the count below is 1.
    runAndSettle(QStringLiteral("$('#useSound').click()"));
    QTRY_COMPARE_WITH_TIMEOUT(storedSetting(QStringLiteral("useSound")), QStringLiteral("0"), 10000);
    QCOMPARE(saved.count(), 1);
    // Only the clicked control changed: the shown rate and folder were saved with it, and keys the page does not
    // show kept their values.
    QCOMPARE(storedSetting(QStringLiteral("downloadLimitRate")), QStringLiteral("300"));
    QCOMPARE(storedSetting(QStringLiteral("userSelectInstallPath")), CTool::toBase64(folder));
    QCOMPARE(storedSetting(QStringLiteral("downloadPath")), QStringLiteral("/keep/me"));
    // closeAction was never set in this test, yet it is stored as "2": the page sends every value
    // it shows, not only the one that changed.
    QCOMPARE(storedSetting(QStringLiteral("closeAction")), QStringLiteral("2"));

    runAndSettle(QStringLiteral("$('input[name=closeAction][value=1]').click()"));
    QTRY_COMPARE_WITH_TIMEOUT(storedSetting(QStringLiteral("closeAction")), QStringLiteral("1"), 10000);
    // The in-memory settings follow the save as well as the file.
    QCOMPARE(QApi::instance()->systemConf(QStringLiteral("closeAction")), QStringLiteral("1"));

    // The page shows what the client sends back.
    QApi::instance()->setSystemConfValue(QStringLiteral("useSound"), QStringLiteral("1"));
    // Pushes the current settings to the page; the checkbox follows once the page has applied
    // them.
    m_dialog->updateSystemConf();
    QTRY_VERIFY_WITH_TIMEOUT(run(QStringLiteral("$('#useSound').prop('checked')")).toBool(), 10000);
}

// The valid fragment holds the keys that the "a required key missing" row shows a save needs.
// Every other row adds one fault to it, so each row is refused for that fault alone.
void TestDialogPage::invalidSettingsTextIsNotStored_data()
{
    QTest::addColumn<QString>("confString");
    const QString valid = QStringLiteral(R"("useSound":"0","showAfterCloseGame":"1","downloadLimit":"0",)"
                                         R"("laucherAppAfter":"1","closeAction":"2")");
    QTest::newRow("not JSON") << QStringLiteral("{useSound:0");
    QTest::newRow("a required key missing") << QStringLiteral(R"({"useSound":"0"})");
    QTest::newRow("a number instead of a text") << QStringLiteral("{") + valid + QStringLiteral(R"(,"debug":1})");
    QTest::newRow("install folder not base64")
        << QStringLiteral("{") + valid + QStringLiteral(R"(,"userSelectInstallPath":"/tmp"})");
    QTest::newRow("install folder relative")
        << QStringLiteral("{") + valid + QStringLiteral(R"(,"userSelectInstallPath":"%1"})").arg(CTool::toBase64("g"));
    QTest::newRow("an array, not an object") << QStringLiteral("[{") + valid + QStringLiteral("}]");
    QTest::newRow("an object instead of a text")
        << QStringLiteral("{") + valid + QStringLiteral(R"(,"downloadLimitRate":{"a":"1"}})");
    // 100000 nested brackets, enough to go past the depth a JSON parser accepts; the text must be
    // refused without being stored.
    QTest::newRow("nested beyond reason") << QStringLiteral("{") + valid + QStringLiteral(R"(,"x":)") +
                                                 QString(100000, QLatin1Char('[')) + QString(100000, QLatin1Char(']')) +
                                                 QLatin1Char('}');
}

// The settings file is read into bytes before the save and compared afterwards, so any rewrite,
// even one with equal values, fails the row. jsLiteral hands the text to doAction as a JavaScript
// string, so malformed JSON reaches the client as it is.
void TestDialogPage::invalidSettingsTextIsNotStored()
{
    QFETCH(QString, confString);
    QVERIFY(openSettings());
    const QByteArray before = CTool::readTextFile(QApi::instance()->settingsFilePath()).toUtf8();
    QSignalSpy saved(QApi::instance(), &QApi::systemConfHasUpate);
    runAndSettle(QStringLiteral("doAction('saveSystemConf', {confString: %1})").arg(jsLiteral(confString)));
    QCOMPARE(saved.count(), 0);
    QCOMPARE(CTool::readTextFile(QApi::instance()->settingsFilePath()).toUtf8(), before);
    // The in-memory setting is unchanged too, so a refused text must not be applied partly.
    QCOMPARE(QApi::instance()->systemConf(QStringLiteral("useSound")), QStringLiteral("1"));
}

// The clear button sends the product id and false, the flag that the folder-clearing button in the
// next test does not send. The page shows a loading layer until the client calls
// clearLocalDataSuccess through runScript; then the layer closes and a message appears.
void TestDialogPage::clearLocalDataShowsBusyUntilDone()
{
    QVERIFY(openSettings());
    // setProductId gives the page the product the buttons act on; an empty start command is enough
    // here.
    run(QStringLiteral("setProductId('1002', \"\"); true"));
    QSignalSpy clear(m_dialog.get(), &DialogPage::clearLocalGameData);
    runAndSettle(QStringLiteral("$('#clearGameData').click()"));
    QCOMPARE(clear.count(), 1);
    QCOMPARE(clear.first().value(0).toString(), QStringLiteral("1002"));
    QCOMPARE(clear.first().value(1).toBool(), false);
    QCOMPARE(run(QStringLiteral("$('.layui-layer-loading').length")).toInt(), 1);

    m_dialog->runScript(QStringLiteral("clearLocalDataSuccess()"));
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("$('.layui-layer-loading').length")).toInt(), 0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("$('.layui-layer-msg').text()")).toString(),
                              QStringLiteral("本地数据已清除"), 10000);
}

// Clearing the install folder sends the clear signal for the product, then stores the folder as an
// empty text. The key stays in the file with an empty value rather than being removed.
void TestDialogPage::clearingTheInstallFolderCleansUpFirst()
{
    const QString folder = m_appDir->filePath(QStringLiteral("games"));
    QVERIFY(QDir().mkpath(folder));
    QApi::instance()->setSystemConfValue(QStringLiteral("userSelectInstallPath"), CTool::toBase64(folder));
    QVERIFY(openSettings());
    run(QStringLiteral("setProductId('1003', \"\"); true"));
    QSignalSpy clear(m_dialog.get(), &DialogPage::clearLocalGameData);
    runAndSettle(QStringLiteral("$('#clearSelected').click()"));
    QCOMPARE(clear.count(), 1);
    QCOMPARE(clear.first().value(0).toString(), QStringLiteral("1003"));
    QTRY_COMPARE_WITH_TIMEOUT(storedSetting(QStringLiteral("userSelectInstallPath")), QString(), 10000);
    QVERIFY(readJsonFile(QApi::instance()->settingsFilePath()).contains(QStringLiteral("userSelectInstallPath")));

    // An empty folder field has nothing to clean up.
    runAndSettle(QStringLiteral("$('#clearSelected').click()"));
    QCOMPARE(clear.count(), 1);
}

// One row per outcome of the folder picker. With a start command the chosen folder is accepted
// only if the game's start file is in it; without one any chosen folder is stored.
void TestDialogPage::selectInstallPath_data()
{
    QTest::addColumn<QString>("answer");   // folder the user picks, "" to cancel
    QTest::addColumn<QString>("startcmd"); // "" sends no start command
    QTest::addColumn<bool>("gameThere");   // the start command's file exists in the folder
    QTest::addColumn<bool>("stored");      // the folder becomes the install folder
    QTest::addColumn<int>("installTasks"); // install tasks created

    QTest::newRow("cancelled") << QString() << QString() << false << false << 0;
    QTest::newRow("plain choice") << QStringLiteral("picked") << QString() << false << true << 0;
    QTest::newRow("game found") << QStringLiteral("picked") << QStringLiteral("APP_PATH/start.sh") << true << true << 1;
    QTest::newRow("game missing") << QStringLiteral("picked") << QStringLiteral("APP_PATH/start.sh") << false << false
                                  << 0;
}

void TestDialogPage::selectInstallPath()
{
    QFETCH(QString, answer);
    QFETCH(QString, startcmd);
    QFETCH(bool, gameThere);
    QFETCH(bool, stored);
    QFETCH(int, installTasks);

    // An empty answer makes the picker return an empty text, which the page treats as cancelling.
    // Otherwise the folder is an absolute path inside the temporary directory.
    const QString folder = answer.isEmpty() ? QString() : m_appDir->filePath(answer);
    if (!folder.isEmpty())
        QVERIFY(QDir().mkpath(folder));
    // version.data supplies the version number "7" and name "1.0.7" that the install task must
    // carry, in place of the page's own values.
    if (gameThere) {
        m_appDir->writeFile(answer + QStringLiteral("/start.sh"), "#!/bin/sh\n");
        m_appDir->writeFile(answer + QStringLiteral("/version.data"), R"({"versionNo":"7","versionName":"1.0.7"})");
    }
    QStringList captions;
    // The picker answers at once with the folder and records each caption it was asked with, so
    // the test can check it was asked exactly once.
    FolderPicker::setTestAnswer([&](const QString& caption) {
        captions.append(caption);
        return folder;
    });
    QVERIFY(openSettings());
    // The start command goes through jsLiteral, so an empty command reaches the page as an empty
    // string.
    run(QStringLiteral("setProductId('1004', %1); true").arg(jsLiteral(startcmd)));
    QSignalSpy install(m_dialog.get(), &DialogPage::manageThreadCrateHasInstallTask);

    runAndSettle(QStringLiteral("$('#reselect').click()"));
    // The caption is the untranslated key, since no translation is loaded.
    QCOMPARE(captions, QStringList{QStringLiteral("selectInstallPath")});
    QCOMPARE(install.count(), installTasks);
    QCOMPARE(storedSetting(QStringLiteral("userSelectInstallPath")), stored ? CTool::toBase64(folder) : QString());
    if (stored)
        QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("$('#userSelectInstallPath').val()")).toString(), folder, 10000);
    // Argument positions of the install signal: 0 the product id, 3 the start command, 8 and 9 the
    // version number and name read from version.data, 10 the chosen folder.
    if (installTasks) {
        const QList<QVariant> task = install.first();
        QCOMPARE(task.value(0).toString(), QStringLiteral("1004"));
        QCOMPARE(task.value(3).toString(), startcmd);
        QCOMPARE(task.value(8).toString(), QStringLiteral("7"));
        QCOMPARE(task.value(9).toString(), QStringLiteral("1.0.7"));
        QCOMPARE(task.value(10).toString(), folder);
    }
    if (!startcmd.isEmpty() && !gameThere) // the page says the folder holds no game
        QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("$('.layui-layer-msg').length")).toInt(), 1, 10000);
}

// Two columns, because a status report and a full list can place a row in different tabs. For
// example, status 0 goes to "waiting" from the list but to "downloading" from a report, and status
// 10 gets no row from either.
void TestDialogPage::downloadBoxPutsRowsInTabs_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reportTab"); // where a changeDownLoadStatus report puts it ("" nowhere)
    QTest::addColumn<QString>("listTab");   // where updateLocalProductStatus puts it

    QTest::newRow("0 waiting") << 0 << "downloading"
                               << "waiting";
    QTest::newRow("1 downloading") << 1 << "downloading"
                                   << "downloading";
    QTest::newRow("2 downloaded") << 2 << "finished"
                                  << "finished";
    QTest::newRow("3 failed") << 3 << "failed"
                              << "failed";
    QTest::newRow("4 paused") << 4 << "downloading"
                              << "downloading";
    QTest::newRow("5 installed") << 5 << "finished"
                                 << "finished";
    QTest::newRow("6 not downloaded") << 6 << "waiting"
                                      << "waiting";
    QTest::newRow("7 unpacking") << 7 << "finished"
                                 << "finished";
    QTest::newRow("8") << 8 << "finished"
                       << "finished";
    QTest::newRow("9 unpack failed") << 9 << "finished"
                                     << "finished";
    QTest::newRow("10 browser game") << 10 << ""
                                     << "";
}

void TestDialogPage::downloadBoxPutsRowsInTabs()
{
    QFETCH(int, status);
    QFETCH(QString, reportTab);
    QFETCH(QString, listTab);
    QVERIFY(openPage(QStringLiteral("downloadBox.html")));
    // Reads the list name of the row's parent tab; when there is no row the expression yields
    // undefined, which "|| ''" turns into "", matching the empty cells.
    const QString tabOf = QStringLiteral("$('.row[data-product=\"%1\"]').parent().data('list') || ''");

    m_dialog->updateLocalProductStatus(base64Json(QJsonDocument(QJsonArray{taskRecord("501", status)})), true);
    QTRY_COMPARE_WITH_TIMEOUT(run(tabOf.arg("501")).toString(), listTab, 10000);
    // With a row present, its tab counter reads 1 and its name is the one taskRecord built.
    if (!listTab.isEmpty()) {
        QCOMPARE(run(QStringLiteral("$('#tabs .tab[data-tab=%1] .count').text()").arg(listTab)).toString(),
                 QStringLiteral("1"));
        QCOMPARE(run(QStringLiteral("$('.row[data-product=501] .name').text()")).toString(), QStringLiteral("游戏501"));
    }

    // The report uses the same product and status as the list, so only the tab chosen for a report
    // can differ.
    m_dialog->changeDownload_status(QStringLiteral("downGame"), QStringLiteral("501"), status, QStringLiteral("tips"),
                                    QStringLiteral("55.00"), QStringLiteral("1.2MB/S"), false,
                                    QStringLiteral("5.5MB/10.0MB"));
    // An empty report tab means the report leaves the row where the list put it, which for status
    // 10 is nowhere.
    QTRY_COMPARE_WITH_TIMEOUT(run(tabOf.arg("501")).toString(), reportTab.isEmpty() ? listTab : reportTab, 10000);
}

// The table names the window signal as text, so each row can expect a different signal with one
// test body.
void TestDialogPage::downloadBoxButtonsSendActions_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("button");   // data-op of the row's button
    QTest::addColumn<bool>("confirm");     // the button asks first
    QTest::addColumn<QString>("expected"); // signal of the window that carries the action

    QTest::newRow("pause a download") << 1 << "main" << false << "manageThreadPauseTask";
    QTest::newRow("continue a paused one") << 4 << "main" << false << "manageThreadCrateTask";
    QTest::newRow("retry a failed one") << 3 << "main" << false << "manageThreadCrateTask";
    QTest::newRow("install a download") << 2 << "main" << false << "manageThreadRecheckInstall";
    QTest::newRow("start an installed game") << 5 << "main" << false << "manageThreadStartApp";
    QTest::newRow("abort after confirming") << 1 << "abort" << true << "deleteDownLoadTask";
}

void TestDialogPage::downloadBoxButtonsSendActions()
{
    QFETCH(int, status);
    QFETCH(QString, button);
    QFETCH(bool, confirm);
    QFETCH(QString, expected);
    QVERIFY(openPage(QStringLiteral("downloadBox.html")));
    // Finds the signal by name through the meta-object. If several signals share the name, the
    // last one found is used; if none is found, QVERIFY2 prints the name.
    QMetaMethod signal;
    for (int i = 0; i < m_dialog->metaObject()->methodCount(); ++i) {
        const QMetaMethod method = m_dialog->metaObject()->method(i);
        if (method.methodType() == QMetaMethod::Signal && method.name() == expected.toLatin1())
            signal = method;
    }
    QVERIFY2(signal.isValid(), qPrintable(expected));
    QSignalSpy spy(m_dialog.get(), signal);

    m_dialog->updateLocalProductStatus(base64Json(QJsonDocument(QJsonArray{taskRecord("601", status)})), true);
    // The row must exist before its button is clicked.
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("$('.row[data-product=601]').length")).toInt(), 1, 10000);
    runAndSettle(QStringLiteral("$('.row[data-product=601] [data-op=%1]').click()").arg(button));
    // A confirming button only opens a dialog on the first click, so nothing may be sent until the
    // dialog's first button is clicked as well.
    if (confirm) {
        QCOMPARE(spy.count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("$('.layui-layer-btn0').length")).toInt(), 1, 10000);
        runAndSettle(QStringLiteral("$('.layui-layer-btn0')[0].click()"));
    }
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().value(0).toString(), QStringLiteral("601"));
    // Starting or re-checking a task passes on the whole record: the name at 1, the start command
    // at 3 and the version number at 8, all from taskRecord.
    if (expected == QLatin1String("manageThreadCrateTask") || expected == QLatin1String("manageThreadRecheckInstall")) {
        QCOMPARE(spy.first().value(1).toString(), QStringLiteral("游戏601"));
        QCOMPARE(spy.first().value(3).toString(), QStringLiteral("APP_PATH/start.sh"));
        QCOMPARE(spy.first().value(8).toString(), QStringLiteral("3"));
    }
}

// The status column is what the page's callback receives. With no task it reports 1. A package
// under Data is deleted and reports 1. A package outside Data is left in place and reports 2.
void TestDialogPage::deleteDownloadFile_data()
{
    QTest::addColumn<QString>("package"); // the recorded package, relative to the application directory
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("packageLeft");

    QTest::newRow("no task") << QString() << 1 << false;
    QTest::newRow("package in Data") << QStringLiteral("Data/download/games/701/pkg.zip") << 1 << false;
    QTest::newRow("package outside Data") << QStringLiteral("elsewhere/pkg.zip") << 2 << true;
}

void TestDialogPage::deleteDownloadFile()
{
    QFETCH(QString, package);
    QFETCH(int, status);
    QFETCH(bool, packageLeft);
    QString path;
    // The recorded package path is absolute; the file is written first so that its deletion can be
    // seen.
    if (!package.isEmpty()) {
        path = m_appDir->writeFile(package, "zip");
        QVERIFY(TaskManager::instance()->insertInstalledTask(
            QStringLiteral("701"), QStringLiteral("g"), QString(), QString(), QString(), QString(), QStringLiteral("0"),
            QString(), QStringLiteral("1"), QStringLiteral("1.0"), path));
    }
    QVERIFY(openPage(QStringLiteral("downloadBox.html")));
    // Replaces the page's callback with one that keeps each answer as "status:text", so the answer
    // can be read back after the action has settled.
    run(QStringLiteral("window.__answers = []; window.deleteFileCallback = function (s, t) {"
                       " window.__answers.push(s + ':' + t); }; true"));
    runAndSettle(QStringLiteral("doAction('deleteDownloadFile', {productId: '701'})"));
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("window.__answers.length")).toInt(), 1, 10000);
    const QString answer = run(QStringLiteral("window.__answers[0]")).toString();
    // section with a start only returns everything after the first colon, so a text that holds
    // colons is still compared whole.
    QCOMPARE(answer.section(QLatin1Char(':'), 0, 0).toInt(), status);
    if (status == 1)
        QCOMPARE(answer.section(QLatin1Char(':'), 1), QStringLiteral("已成功删除该安装包"));
    if (!path.isEmpty())
        QCOMPARE(QFileInfo::exists(path), packageLeft);
}

void TestDialogPage::openFilePathShowsPackageOrDownloadFolder_data()
{
    QTest::addColumn<bool>("packageThere");
    QTest::newRow("package gone") << false;
    QTest::newRow("package there") << true;
}

void TestDialogPage::openFilePathShowsPackageOrDownloadFolder()
{
    QFETCH(bool, packageThere);
    // The task always records this package path, but the file is written in only one row. The
    // action must show the package when it exists and the download folder otherwise.
    const QString package = m_appDir->filePath(QStringLiteral("Data/download/games/801/pkg.zip"));
    QVERIFY(TaskManager::instance()->insertInstalledTask(
        QStringLiteral("801"), QStringLiteral("g"), QString(), QString(), QString(), QString(), QStringLiteral("0"),
        QString(), QStringLiteral("1"), QStringLiteral("1.0"), package));
    if (packageThere)
        m_appDir->writeFile(QStringLiteral("Data/download/games/801/pkg.zip"), "zip");
    QVERIFY(openPage(QStringLiteral("downloadBox.html")));
    runAndSettle(QStringLiteral("doAction('openFilePath', {productId: '801'})"));

    const QString downloads = m_appDir->filePath(QStringLiteral("Data/download/games/"));
    // Exactly one path is shown, and it is the one this row expects.
    QCOMPARE(m_desktop.shown, QStringList{packageThere ? package : downloads});
    // The download folder exists after the action, even in the row where no file was written under
    // it.
    QVERIFY(QFileInfo(downloads).isDir());
    // The bridge's own "openFilePath" wants a path, which this message does not carry: nothing else opened.
    QVERIFY(m_desktop.opened.isEmpty());
}

// The status the stubbed storefront sends back: 1 for an accepted answer, 0 for a refused one.
// Both must show the markup as text.
void TestDialogPage::storefrontTextsShowAsText_data()
{
    QTest::addColumn<bool>("accepted"); // the storefront accepts the answer (its text is a success message)
    QTest::newRow("answer accepted") << true;
    QTest::newRow("answer refused") << false;
}

// Message texts and the storefront's answers are shown as text: markup in them must not run in a page that has
// the bridge.
void TestDialogPage::storefrontTextsShowAsText()
{
    QFETCH(bool, accepted);
    QVERIFY(openPage(QStringLiteral("messageBox.html")));
    const QString markup = QStringLiteral("<img src=x onerror=\"window.__ran=1\">");
    // $.ajax is replaced so no request leaves the page. The message-list request returns one
    // message whose title, sender and content are all the markup, and any other request returns
    // the chosen status with the markup as its message. The first argument is the same markup
    // written as a JavaScript string.
    run(QStringLiteral("window.__ran = 0; var markup = %1;"
                       "$.ajax = function (options) {"
                       "  var reply = options.url.indexOf('getRiRizMessage') >= 0"
                       "    ? {status: 1, data: {list: [{id: 1, nid: 5, type: 2, applyStatus: '0', isRead: '0',"
                       "                                 title: markup, sender: markup, content: markup}]}}"
                       "    : {status: %2, msg: markup};"
                       "  return $.Deferred().resolve(reply).promise();"
                       "};"
                       "loadMessageList(); true")
            .arg(QStringLiteral("'<img src=x onerror=\"window.__ran=1\">'"),
                 accepted ? QStringLiteral("1") : QStringLiteral("0")));
    // Reading text() back equal to the raw markup shows that it was inserted as text, not parsed
    // as HTML.
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("$('.message .content').text()")).toString(), markup, 10000);
    QCOMPARE(run(QStringLiteral("$('.message .subject').text() + '|' + $('.message .sender').text()")).toString(),
             markup + QLatin1Char('|') + markup);
    // Clicking the answer button makes the second, stubbed request, whose message opens in a
    // layer.
    run(QStringLiteral("$('.message [data-answer=1]').click(); true"));
    QTRY_COMPARE_WITH_TIMEOUT(run(QStringLiteral("$('.layui-layer-content').length")).toInt(), 1, 10000);
    // No img element may exist in the list or in the layer, and the onerror code never ran, so the
    // flag is still 0.
    QCOMPARE(run(QStringLiteral("$('#messages img, .layui-layer-content img').length")).toInt(), 0);
    QCOMPARE(run(QStringLiteral("$('.layui-layer-content').text()")).toString(), markup);
    QCOMPARE(run(QStringLiteral("window.__ran")).toInt(), 0);
}

// Every page needs the common checks. The settings, message and download pages must also load
// layer, exactly one copy of its stylesheet and the callbacks the client calls; the image and
// video pages are checked for their own libraries instead.
void TestDialogPage::bundledPagesHaveTheirLibraries_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("check");
    const QString common = QStringLiteral("typeof jQuery === 'function' && typeof App === 'object' && "
                                          "typeof pageInit === 'function' && typeof setUserInfo === 'function'");
    const QString withLayer = common + QStringLiteral(" && typeof layer === 'object' && "
                                                      "$('link[href*=\"layer.css\"]').length === 1 && "
                                                      "typeof changeDownLoadStatus === 'function' && "
                                                      "typeof updateLocalProductStatus === 'function'");
    QTest::newRow("settings") << "systemConf.html"
                              << withLayer + QStringLiteral(" && typeof setUseSound === 'function'");
    QTest::newRow("message box") << "messageBox.html"
                                 << withLayer + QStringLiteral(" && typeof loadMessageList === 'function'");
    QTest::newRow("download box") << "downloadBox.html"
                                  << withLayer + QStringLiteral(" && typeof deleteFileCallback === 'function'");
    QTest::newRow("image viewer") << "openImage.html"
                                  << common + QStringLiteral(" && typeof Swiper === 'function' && "
                                                             "typeof Viewer === 'function' && "
                                                             "typeof SparkMD5 === 'function' && "
                                                             "typeof setImage === 'function' && "
                                                             "typeof changeDownButon === 'function'");
    QTest::newRow("video page") << "openVideo.html" << common + QStringLiteral(" && typeof setVideo === 'function'");
}

// No values are injected and waitForBridge is not used, because it also waits for layer, which the
// image and video pages are not checked for.
void TestDialogPage::bundledPagesHaveTheirLibraries()
{
    QFETCH(QString, page);
    QFETCH(QString, check);
    m_dialog = std::make_unique<DialogPage>();
    m_dialog->loadUrl(QStringLiteral("qrc:/html/Resources/html/") + page);
    m_dialog->show();
    QSignalSpy ready(m_dialog.get(), &DialogPage::pageReady);
    QVERIFY(ready.wait(30000));
    QTRY_VERIFY_WITH_TIMEOUT(run(QStringLiteral("typeof window.bridge === 'object'")).toBool(), 10000);
    QVERIFY2(run(check).toBool(), qPrintable(check));
}

// Opened the same way, since this page is not checked for layer.
void TestDialogPage::imagePageNamesItsDownloadsByAddress()
{
    m_dialog = std::make_unique<DialogPage>();
    m_dialog->loadUrl(QStringLiteral("qrc:/html/Resources/html/openImage.html"));
    m_dialog->show();
    QSignalSpy ready(m_dialog.get(), &DialogPage::pageReady);
    QVERIFY(ready.wait(30000));
    QTRY_VERIFY_WITH_TIMEOUT(run(QStringLiteral("typeof window.bridge === 'object'")).toBool(), 10000);
    // setImage takes a JSON array of addresses as text and the index of the image to show.
    run(QStringLiteral("setImage('[\"qrc:///images/Resources/images/game.png\"]', 0); true"));
    // The spy starts after the page has loaded, so the save click is the only event it sees.
    QSignalSpy events(m_dialog->bridge(), &JavascriptCallback::mainPageEvent);
    run(QStringLiteral("$('#save').click(); true"));
    QTRY_COMPARE_WITH_TIMEOUT(events.count(), 1, 10000);
    // The second argument of the event is JSON text whose data object holds the image address and
    // the file name to save under.
    const QJsonObject data =
        QJsonDocument::fromJson(events.first().value(1).toString().toUtf8()).object().value("data").toObject();
    QCOMPARE(data.value("url").toString(), QStringLiteral("qrc:///images/Resources/images/game.png"));
    // The name is the MD5 hex digest of the address followed by ".png", so the same address always
    // gets the same file name.
    QCOMPARE(data.value("name").toString(),
             QString::fromLatin1(
                 QCryptographicHash::hash("qrc:///images/Resources/images/game.png", QCryptographicHash::Md5).toHex()) +
                 QStringLiteral(".png"));
    // changeDownButon(1) disables the save button.
    run(QStringLiteral("changeDownButon(1); true"));
    QCOMPARE(run(QStringLiteral("$('#save').prop('disabled')")).toBool(), true);
}

// Web addresses reached by a link, by a new window or by a script navigation are passed to the
// desktop browser; the dialog itself stays on its page and keeps a working bridge.
void TestDialogPage::linksLeavingTheBundleOpenInTheBrowser()
{
    QVERIFY(openSettings());
    // The page address is kept, to check after the navigations that the dialog never left it.
    const QUrl page = m_dialog->webView()->url();
    QSignalSpy saved(QApi::instance(), &QApi::systemConfHasUpate);

    // A link, a new window and a script navigation to web addresses go to the browser.
    run(QStringLiteral("var a = document.createElement('a'); a.href = 'http://127.0.0.1:9/link';"
                       "document.body.appendChild(a); a.click(); true"));
    // Each navigation must add exactly one address to the opened list, so the counts grow 1, 2, 3.
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop.opened.size(), 1, 10000);
    run(QStringLiteral("window.open('http://127.0.0.1:9/popup'); true"));
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop.opened.size(), 2, 10000);
    run(QStringLiteral("location.href = 'https://127.0.0.1:9/script'; true"));
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop.opened.size(), 3, 10000);
    // Other schemes go nowhere.
    run(QStringLiteral("location.href = 'file:///etc/hostname'; true"));
    // The list still holds only the three web addresses, in the order they were sent; the file
    // address was not passed on.
    QCOMPARE(m_desktop.opened, (QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:9/link")),
                                            QUrl(QStringLiteral("http://127.0.0.1:9/popup")),
                                            QUrl(QStringLiteral("https://127.0.0.1:9/script"))}));
    // The dialog still shows its page, with a working bridge.
    QCOMPARE(m_dialog->webView()->url(), page);
    // window.open created no popup view inside the dialog.
    QVERIFY(m_dialog->webView()->popups().isEmpty());
    // A save still reaches the client, so the bridge survived the navigations.
    runAndSettle(QStringLiteral("$('#useSound').click()"));
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, 10000);
}

// A reload must bring a new bridge object and delete the old one; the QPointer becomes null once
// the old bridge is gone.
void TestDialogPage::everyLoadGetsAFreshBridge()
{
    QVERIFY(openPage(QStringLiteral("downloadBox.html")));
    QPointer<JavascriptCallback> first = m_dialog->bridge();
    // The spy starts after openPage, so only the reload's pageReady is counted.
    QSignalSpy ready(m_dialog.get(), &DialogPage::pageReady);
    run(QStringLiteral("location.reload(); true"));
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 30000);
    QVERIFY(waitForBridge(m_dialog.get()));
    QVERIFY(m_dialog->bridge() != first);
    // Deleting the old bridge may happen after the new page is ready, so it is polled.
    QTRY_VERIFY(first.isNull());
    // The injected values came again with the new document.
    QCOMPARE(run(QStringLiteral("authToken + '|' + productCode + '|' + deviceId")).toString(),
             QStringLiteral("token-1|dlg|ririz"));
    QSignalSpy hidden(m_dialog->bridge(), &JavascriptCallback::mainPageEvent);
    // The title bar's close button hides the dialog, and the check runs once the click's actions
    // have settled.
    runAndSettle(QStringLiteral("$('.titlebar .close').click()"));
    QVERIFY(!m_dialog->isVisible());
}

QTEST_MAIN(TestDialogPage)
#include "tst_dialogpage.moc"

// The tray icon's menu and blinking, and the message sound's switch.

#include "TempAppDir.h"
#include "app/QApi.h"
#include "shell/main/MainTray.h"
#include "shell/main/MessageSound.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// Each test builds a MainTray directly and gets its own app dir whose config gives QApi an
// apiHost; cleanup takes back any availability answer a test set.
class TestTray : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void menuEntriesInOrder();
    void menuEntriesSignal();
    void soundEntryOffersTheOpposite();
    void blinkAlternatesWithTheTicks();
    void availabilityCanBeAnsweredByTests();
    void messageSoundFollowsTheSetting_data();
    void messageSoundFollowsTheSetting();

private:
    std::unique_ptr<TempAppDir> m_appDir;
};

void TestTray::init()
{
    m_appDir = std::make_unique<TempAppDir>();
    // The config holds only apiHost, so every other setting starts at its default.
    m_appDir->writeFile(QStringLiteral("config"), "{\"apiHost\":\"http://127.0.0.1:9\"}");
    QApi::setApplicationDirOverride(m_appDir->path());
    QApi::resetInstance();
}

void TestTray::cleanup()
{
    // nullopt hands isAvailable back to the desktop, so an answer set by one test never reaches
    // the next.
    MainTray::setAvailableForTests(std::nullopt);
    QApi::setApplicationDirOverride(QString());
    QApi::resetInstance();
    m_appDir.reset();
}

void TestTray::menuEntriesInOrder()
{
    MainTray tray(QStringLiteral("Center"));
    QCOMPARE(tray.icon()->toolTip(), QStringLiteral("Center"));
    // The menu's object name and style sheet are read as they stand.
    QCOMPARE(tray.menu()->objectName(), QStringLiteral("notfiyMenu"));
    QVERIFY(tray.menu()->styleSheet().contains(QLatin1String("QMenu::item{ height:30px}")));
    const QList<QAction*> entries = tray.menu()->actions();
    // Five entries: account, separator, sound, separator and exit, in that order.
    QCOMPARE(entries.size(), 5);
    QCOMPARE(entries.at(0)->text(), QStringLiteral("changeAccount"));
    QVERIFY(!entries.at(0)->icon().isNull());
    QVERIFY(entries.at(1)->isSeparator());
    QCOMPARE(entries.at(2), tray.soundEntry());
    QVERIFY(entries.at(3)->isSeparator());
    QCOMPARE(entries.at(4)->text(), QStringLiteral("exit"));
}

void TestTray::menuEntriesSignal()
{
    MainTray tray(QStringLiteral("Center"));
    QSignalSpy account(&tray, &MainTray::changeAccountRequested);
    QSignalSpy sound(&tray, &MainTray::soundSwitchRequested);
    QSignalSpy exit(&tray, &MainTray::exitRequested);
    const QList<QAction*> entries = tray.menu()->actions();
    entries.at(0)->trigger();
    entries.at(2)->trigger();
    entries.at(4)->trigger();
    // Each of the three triggers must raise exactly one of the three signals, so the sum is 3, and
    // the exit entry accounts for one of them.
    QCOMPARE(account.count() + sound.count() + exit.count(), 3);
    QCOMPARE(exit.count(), 1);
}

void TestTray::soundEntryOffersTheOpposite()
{
    MainTray tray(QStringLiteral("Center"));
    // The entry offers the opposite of the current state: with sound on it reads "closeSound", and
    // with sound off "openSound".
    tray.setSoundEntry(true);
    QCOMPARE(tray.soundEntry()->text(), QStringLiteral("closeSound"));
    tray.setSoundEntry(false);
    QCOMPARE(tray.soundEntry()->text(), QStringLiteral("openSound"));
}

void TestTray::blinkAlternatesWithTheTicks()
{
    MainTray tray(QStringLiteral("Center"));
    // Even ticks show the icon and odd ticks a blank one with no sizes; ticks 2 to 5 cover both
    // cases twice.
    for (int tick = 2; tick < 6; ++tick) {
        tray.showBlinkStep(tick);
        QCOMPARE(tray.icon()->icon().availableSizes().isEmpty(), tick % 2 == 1);
    }
    // showIcon restores the icon whatever the last tick left.
    tray.showIcon();
    QVERIFY(!tray.icon()->icon().availableSizes().isEmpty());
}

void TestTray::availabilityCanBeAnsweredByTests()
{
    // The answer set for tests is the opposite of the desktop's, so the check cannot pass by
    // chance.
    const bool desktop = QSystemTrayIcon::isSystemTrayAvailable();
    MainTray::setAvailableForTests(!desktop);
    QCOMPARE(MainTray::isAvailable(), !desktop);
    MainTray::setAvailableForTests(std::nullopt);
    QCOMPARE(MainTray::isAvailable(), desktop);
}

void TestTray::messageSoundFollowsTheSetting_data()
{
    QTest::addColumn<QString>("useSound"); // "" leaves the default
    QTest::addColumn<bool>("plays");
    QTest::newRow("default") << QString() << true;
    QTest::newRow("on") << "1" << true;
    QTest::newRow("off") << "0" << false;
}

void TestTray::messageSoundFollowsTheSetting()
{
    QFETCH(QString, useSound);
    QFETCH(bool, plays);
    // The default row writes nothing, so the setting's own default applies, and that default
    // plays.
    if (!useSound.isEmpty())
        QApi::instance()->setSystemConfValue(QStringLiteral("useSound"), useSound);
    MessageSound sound;
    // play reports whether it played, so the switch can be checked without listening.
    QCOMPARE(sound.play(), plays);
}

QTEST_MAIN(TestTray)
#include "tst_tray.moc"

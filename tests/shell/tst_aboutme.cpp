// The About window: its form, the version line and the links it hands to the browser.

#include "RecordingDesktop.h"
#include "TempAppDir.h"
#include "app/QApi.h"
#include "shell/bridge/DesktopServices.h"
#include "shell/dialogs/AboutMe.h"

#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

// init gives each test a fresh temporary application folder, configuration and shown About window;
// cleanup tears them down in reverse order.
class TestAboutMe : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void formHasTheFixedLayout_data();
    void formHasTheFixedLayout();
    void showsTheConfiguredVersion();
    void linksOpenInTheBrowser_data();
    void linksOpenInTheBrowser();
    void versionCheckShowsTheTip();
    void closingOnlyHides();

private:
    // Looks a child up by object name, returning null when no child of type T has that name.
    template <typename T>
    T* child(const char* name) const
    {
        return m_window->findChild<T*>(QString::fromLatin1(name));
    }

    std::unique_ptr<TempAppDir> m_appDir;
    std::unique_ptr<AboutMe> m_window;
    // Records the URLs the window asks to open, instead of starting a browser.
    RecordingDesktop m_desktop;
};

void TestAboutMe::init()
{
    m_appDir = std::make_unique<TempAppDir>();
    // The API host is written without its final "/", which the configuration adds.
    m_appDir->writeFile(QStringLiteral("config"),
                        QByteArrayLiteral(R"({"apiHost":"http://127.0.0.1:9","website":"http://site.test/home",)"
                                          R"("appName":"关于 Center","productCode":"pc42"})"));
    // The override comes before the reset so the new QApi instance reads the configuration from
    // the temporary folder.
    QApi::setApplicationDirOverride(m_appDir->path());
    QApi::resetInstance();
    DesktopServices::setInstance(&m_desktop);
    // Assigning a fresh recorder drops URLs left from the previous test; the pointer given to
    // DesktopServices stays valid because the object itself does not move.
    m_desktop = RecordingDesktop();
    m_window = std::make_unique<AboutMe>();
    // The account is set before show, so the window is complete when it first appears.
    m_window->setAccount(QStringLiteral("u1"), QStringLiteral("pc42"), QStringLiteral("tok"));
    m_window->show();
    // Waiting for exposure makes geometry and visibility checks run against a window that is
    // really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestAboutMe::cleanup()
{
    // The window goes first, while the recorder and configuration it was built with are still
    // installed.
    m_window.reset();
    DesktopServices::setInstance(nullptr);
    QApi::setApplicationDirOverride(QString());
    QApi::resetInstance();
    m_appDir.reset();
}

void TestAboutMe::formHasTheFixedLayout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    // Each rectangle is the widget's geometry in its parent's coordinates, in pixels.
    QTest::newRow("frame") << "frame" << QRect(0, 0, 320, 440);
    QTest::newRow("closeButton") << "closeButton" << QRect(285, 5, 30, 30);
    QTest::newRow("logo") << "logo" << QRect(110, 60, 100, 100);
    QTest::newRow("appName") << "appName" << QRect(20, 180, 280, 40);
    QTest::newRow("versionNo") << "versionNo" << QRect(20, 210, 280, 40);
    QTest::newRow("checkVersion") << "checkVersion" << QRect(80, 270, 160, 40);
    QTest::newRow("versionTips") << "versionTips" << QRect(20, 320, 280, 20);
    QTest::newRow("linkButton1") << "linkButton1" << QRect(40, 360, 81, 23);
    QTest::newRow("linkButton1_2") << "linkButton1_2" << QRect(120, 360, 81, 23);
    QTest::newRow("linkButton1_3") << "linkButton1_3" << QRect(200, 360, 81, 23);
    QTest::newRow("linkButton1_4") << "linkButton1_4" << QRect(80, 385, 81, 23);
    QTest::newRow("linkButton1_5") << "linkButton1_5" << QRect(160, 385, 81, 23);
    QTest::newRow("right") << "right" << QRect(20, 410, 280, 20);
}

void TestAboutMe::formHasTheFixedLayout()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QCOMPARE(m_window->objectName(), QStringLiteral("AboutMeClass"));
    // Equal minimum and maximum sizes fix the window at 320 by 440.
    QCOMPARE(m_window->minimumSize(), QSize(320, 440));
    QCOMPARE(m_window->maximumSize(), QSize(320, 440));
    QWidget* widget = m_window->findChild<QWidget*>(name);
    QVERIFY2(widget, qPrintable(name));
    QCOMPARE(widget->geometry(), geometry);
}

void TestAboutMe::showsTheConfiguredVersion()
{
    // Format: "Version ", the version name, " - ", then the version number.
    QCOMPARE(AboutMe::versionLine(QStringLiteral("Standard 1.2.0"), 1120),
             QStringLiteral("Version Standard 1.2.0 - 1120"));
    QCOMPARE(child<QLabel>("versionNo")->text(),
             AboutMe::versionLine(QApi::instance()->versionName(), QApi::instance()->versionNo()));
    QCOMPARE(child<QLabel>("appName")->text(), QStringLiteral("关于 Center"));
    // The tip stays hidden until the version check is clicked.
    QVERIFY(child<QLabel>("versionTips")->isHidden());
}

void TestAboutMe::linksOpenInTheBrowser_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("url");
    // The website link opens the configured address as written.
    QTest::newRow("website") << "linkButton1"
                             << "http://site.test/home";
    // The API host keeps its "/" before the path, so the address holds two slashes.
    QTest::newRow("privacy") << "linkButton1_2"
                             << "http://127.0.0.1:9//agreement/show/type/2/productCode/pc42";
    QTest::newRow("agreement") << "linkButton1_3"
                               << "http://127.0.0.1:9//agreement/show/type/1/productCode/pc42";
    QTest::newRow("information list") << "linkButton1_4"
                                      << "http://127.0.0.1:9//agreement/show/type/3/productCode/pc42";
    QTest::newRow("sharing list") << "linkButton1_5"
                                  << "http://127.0.0.1:9//agreement/show/type/4/productCode/pc42";
}

void TestAboutMe::linksOpenInTheBrowser()
{
    QFETCH(QString, button);
    QFETCH(QString, url);
    QTest::mouseClick(m_window->findChild<QPushButton*>(button), Qt::LeftButton);
    // Each click must open exactly one URL.
    QCOMPARE(m_desktop.opened.size(), 1);
    QCOMPARE(m_desktop.opened.first().toString(), url);
}

void TestAboutMe::versionCheckShowsTheTip()
{
    auto* check = child<QPushButton>("checkVersion");
    QTest::mouseClick(check, Qt::LeftButton);
    QVERIFY(child<QLabel>("versionTips")->isVisible());
    // A second click keeps the tip shown rather than toggling it, and the version check never
    // opens a URL.
    QTest::mouseClick(check, Qt::LeftButton);
    QVERIFY(child<QLabel>("versionTips")->isVisible());
    QVERIFY(m_desktop.opened.isEmpty());
}

void TestAboutMe::closingOnlyHides()
{
    // The QPointer turns null if the window is deleted, so staying non-null shows the close button
    // only hid it.
    QPointer<AboutMe> window = m_window.get();
    QTest::mouseClick(child<QPushButton>("closeButton"), Qt::LeftButton);
    QVERIFY(!m_window->isVisible());
    QVERIFY(window);
}

QTEST_MAIN(TestAboutMe)
#include "tst_aboutme.moc"

/*
 * Tests the frameless window helpers: the pure FramelessHitTest functions for edge-zone codes and
 * centring, FormSizeManage's size file in a temporary application directory, the fade-in of
 * CFramelessWindow and FormBaseUi, and the edge zones of a shown CFramelessWindow driven by
 * simulated mouse events. cleanup runs after every test and resets global state: the QApi
 * singleton and its directory override, the temporary directory, and any override cursors still
 * set. ContentWidget fills the window so edgeZones can tell whether a press reached the content or
 * was taken by an edge zone.
 */
#include "TempAppDir.h"
#include "app/QApi.h"
#include "shell/frameless/CFramelessWindow.h"
#include "shell/frameless/FormBaseUi.h"
#include "shell/frameless/FormSizeManage.h"
#include "shell/frameless/FramelessHitTest.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QtTest>

namespace {

// Stands for the page that fills a real window: counts the presses that reach it.
class ContentWidget : public QWidget
{
public:
    // Counted per widget; edgeZones expects 1 or 0 after a single press.
    int presses = 0;

protected:
    // Accepting the event keeps it from propagating to the parent widget.
    void mousePressEvent(QMouseEvent* event) override
    {
        ++presses;
        event->accept();
    }
};

// Returns "<unreadable>" when the file cannot be opened, so a comparison fails visibly instead of
// matching empty content.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// -1 means no override cursor is set; otherwise the shape as an int, comparable with the
// Qt::CursorShape values in the rows.
int overrideCursorShape()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor ? int(cursor->shape()) : -1;
}

} // namespace

class TestFrameless : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void hitTest_data();
    void hitTest();
    void centeredPosition_data();
    void centeredPosition();
    void centerOnScreenUsesAvailableSize();
    void saveWindowSize();
    void saveWindowSizeFailureIsReported();
    void fadeIn_data();
    void fadeIn();
    void edgeZones_data();
    void edgeZones();

private:
    std::unique_ptr<TempAppDir> m_appDir;
};

// Override cursors stack, so each restoreOverrideCursor removes one until none is left.
void TestFrameless::cleanup()
{
    QApi::resetInstance();
    QApi::setApplicationDirOverride({});
    m_appDir.reset();
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

// Codes as the rows expect them: 0 none, 10 left, 11 right, 12 top, 15 bottom, 13 and 14 the top
// corners, 16 and 17 the bottom corners.
void TestFrameless::hitTest_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<bool>("widthResizable");
    QTest::addColumn<bool>("heightResizable");
    QTest::addColumn<int>("expected");

    // left = 100, top = 200; one past the right edge is x = 900, one past the bottom is y = 800.
    const QRect r(100, 200, 800, 600);
    // The zones are five pixels wide: x 100 to 104 on the left, 895 to 899 on the right, y 200 to
    // 204 at the top and 795 to 799 at the bottom.
    QTest::newRow("inside") << r << QPoint(500, 500) << true << true << 0;
    QTest::newRow("x = left is inside the left zone") << r << QPoint(100, 500) << true << true << 10;
    QTest::newRow("left zone, last column") << r << QPoint(104, 500) << true << true << 10;
    QTest::newRow("just past the left zone") << r << QPoint(105, 500) << true << true << 0;
    QTest::newRow("right zone, first column") << r << QPoint(895, 500) << true << true << 11;
    QTest::newRow("right zone, last column") << r << QPoint(899, 500) << true << true << 11;
    QTest::newRow("x = right is outside the right zone") << r << QPoint(900, 500) << true << true << 0;
    QTest::newRow("just before the right zone") << r << QPoint(894, 500) << true << true << 0;
    QTest::newRow("top") << r << QPoint(500, 200) << true << true << 12;
    QTest::newRow("top zone, last row") << r << QPoint(500, 204) << true << true << 12;
    QTest::newRow("just below the top zone") << r << QPoint(500, 205) << true << true << 0;
    QTest::newRow("bottom zone, first row") << r << QPoint(500, 795) << true << true << 15;
    QTest::newRow("bottom zone, last row") << r << QPoint(500, 799) << true << true << 15;
    QTest::newRow("y = bottom is outside") << r << QPoint(500, 800) << true << true << 0;
    QTest::newRow("top-left corner") << r << QPoint(100, 200) << true << true << 13;
    QTest::newRow("top-right corner") << r << QPoint(899, 204) << true << true << 14;
    QTest::newRow("bottom-left corner") << r << QPoint(100, 799) << true << true << 16;
    // Where the left and bottom zones overlap, the result is the bottom-left corner.
    QTest::newRow("left and bottom zones meet: bottom-left") << r << QPoint(104, 795) << true << true << 16;
    QTest::newRow("bottom-right corner") << r << QPoint(899, 799) << true << true << 17;
    // Without a resizable width there are no left or right zones, so the corners fall back to top
    // or bottom.
    QTest::newRow("fixed width: no left zone") << r << QPoint(100, 500) << false << true << 0;
    QTest::newRow("fixed width: no right zone") << r << QPoint(899, 500) << false << true << 0;
    QTest::newRow("fixed width: corner is only bottom") << r << QPoint(100, 799) << false << true << 15;
    QTest::newRow("fixed width: corner is only top") << r << QPoint(899, 200) << false << true << 12;
    // Without a resizable height the corners fall back to left or right.
    QTest::newRow("fixed height: no top zone") << r << QPoint(500, 200) << true << false << 0;
    QTest::newRow("fixed height: no bottom zone") << r << QPoint(500, 799) << true << false << 0;
    QTest::newRow("fixed height: corner is only left") << r << QPoint(100, 200) << true << false << 10;
    QTest::newRow("fixed height: corner is only right") << r << QPoint(899, 799) << true << false << 11;
    QTest::newRow("fixed size: nothing") << r << QPoint(100, 200) << false << false << 0;
    // In a window narrower than two zones every test matches; the last one in the order wins.
    QTest::newRow("tiny window: top-right wins") << QRect(0, 0, 8, 8) << QPoint(4, 4) << true << true << 14;
    QTest::newRow("tiny window, fixed height: right wins") << QRect(0, 0, 8, 8) << QPoint(4, 4) << true << false << 11;
    QTest::newRow("tiny window, fixed width: top wins") << QRect(0, 0, 8, 8) << QPoint(4, 4) << false << true << 12;
}

void TestFrameless::hitTest()
{
    QFETCH(QRect, rect);
    QFETCH(QPoint, cursor);
    QFETCH(bool, widthResizable);
    QFETCH(bool, heightResizable);
    QFETCH(int, expected);

    QCOMPARE(FramelessHitTest::hitTest(rect, cursor, widthResizable, heightResizable), expected);
}

// Each axis gives (available - window) / 2 with integer division, which truncates toward zero:
// (1921-1280)/2 = 320, (1024-1280)/2 = -128, (727-730)/2 = -1.
void TestFrameless::centeredPosition_data()
{
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QPoint>("expected");

    QTest::newRow("even") << QSize(1920, 1040) << QSize(1280, 730) << QPoint(320, 155);
    QTest::newRow("odd differences are truncated") << QSize(1921, 1041) << QSize(1280, 730) << QPoint(320, 155);
    QTest::newRow("larger than the screen: toward zero") << QSize(1024, 727) << QSize(1280, 730) << QPoint(-128, -1);
    QTest::newRow("same size") << QSize(530, 525) << QSize(530, 525) << QPoint(0, 0);
}

void TestFrameless::centeredPosition()
{
    QFETCH(QSize, available);
    QFETCH(QSize, window);
    QFETCH(QPoint, expected);

    QCOMPARE(FramelessHitTest::centeredPosition(available, window), expected);
}

void TestFrameless::centerOnScreenUsesAvailableSize()
{
    CFramelessWindow window;
    window.resize(300, 201);
    window.centerOnScreen();
    // The expected position uses the primary screen's available geometry, not its full size.
    const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
    QCOMPARE(window.pos(), FramelessHitTest::centeredPosition(available, QSize(300, 201)));
}

void TestFrameless::saveWindowSize()
{
    m_appDir = std::make_unique<TempAppDir>();
    QApi::setApplicationDirOverride(m_appDir->path());
    QApi::resetInstance();
    // The size file lives in Data/conf under the overridden application directory and must not
    // exist before the first save.
    const QString path = m_appDir->filePath(QStringLiteral("Data/conf/22780358870497643540117482425477"));
    QCOMPARE(FormSizeManage::sizeFilePath(), path);
    QVERIFY(!QFile::exists(path));

    QVERIFY(FormSizeManage::saveWindowSize(1400, 850));
    QCOMPARE(readAll(path), QByteArray("1400,850"));
    // The second save replaces the content rather than appending, and the format is "w,h" with no
    // line break.
    QVERIFY(FormSizeManage::saveWindowSize(800, 600));
    QCOMPARE(readAll(path), QByteArray("800,600"));
}

void TestFrameless::saveWindowSizeFailureIsReported()
{
    m_appDir = std::make_unique<TempAppDir>();
    // A file where the folder should be: nothing can be written below it.
    m_appDir->writeFile(QStringLiteral("Data/conf"), "not a folder");
    QApi::setApplicationDirOverride(m_appDir->path());
    QApi::resetInstance();

    // The failure is reported as false, and the blocking file keeps its content.
    QVERIFY(!FormSizeManage::saveWindowSize(1400, 850));
    QCOMPARE(readAll(m_appDir->filePath(QStringLiteral("Data/conf"))), QByteArray("not a folder"));
}

void TestFrameless::fadeIn_data()
{
    QTest::addColumn<bool>("dialog");
    QTest::newRow("CFramelessWindow") << false;
    QTest::newRow("FormBaseUi") << true;
}

void TestFrameless::fadeIn()
{
    QFETCH(bool, dialog);

    // Both kinds are held through a QWidget pointer and deleted at the end of the test.
    std::unique_ptr<QWidget> widget;
    if (dialog) {
        auto* form = new FormBaseUi;
        widget.reset(form);
        form->fadeIn(60);
    } else {
        auto* window = new CFramelessWindow;
        widget.reset(window);
        window->fadeIn(60);
    }
    // Starts transparent, ends opaque and shown.
    QCOMPARE(widget->windowOpacity(), 0.0);
    QVERIFY(widget->isVisible());
    QTRY_COMPARE(widget->windowOpacity(), 1.0);
    QVERIFY(widget->isVisible());
    QVERIFY(widget->windowFlags() & Qt::FramelessWindowHint);
}

void TestFrameless::edgeZones_data()
{
    QTest::addColumn<bool>("fixedWidth");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<bool>("pressReachesContent");

    // The window is 400 x 300.
    QTest::newRow("middle") << false << QPoint(200, 150) << -1 << true;
    // A point in an edge zone sets the matching resize cursor, and a press there does not reach
    // the content.
    QTest::newRow("left edge") << false << QPoint(0, 150) << int(Qt::SizeHorCursor) << false;
    // x 397 lies inside the right zone of the 400-pixel-wide window.
    QTest::newRow("right edge") << false << QPoint(397, 150) << int(Qt::SizeHorCursor) << false;
    QTest::newRow("bottom edge") << false << QPoint(200, 299) << int(Qt::SizeVerCursor) << false;
    QTest::newRow("top-left corner") << false << QPoint(1, 1) << int(Qt::SizeFDiagCursor) << false;
    QTest::newRow("bottom-left corner") << false << QPoint(2, 297) << int(Qt::SizeBDiagCursor) << false;
    // With a fixed width the right edge is plain content: no cursor change, and the press arrives.
    QTest::newRow("fixed width: right edge is content") << true << QPoint(397, 150) << -1 << true;
    QTest::newRow("fixed width: corner is the bottom edge")
        << true << QPoint(2, 297) << int(Qt::SizeVerCursor) << false;
}

void TestFrameless::edgeZones()
{
    QFETCH(bool, fixedWidth);
    QFETCH(QPoint, pos);
    QFETCH(int, cursor);
    QFETCH(bool, pressReachesContent);

    CFramelessWindow window;
    auto* content = new ContentWidget;
    window.setCentralWidget(content);
    window.resize(400, 300);
    if (fixedWidth)
        window.setFixedWidth(400);
    window.show();
    // Events are sent only once the window is exposed and has a native handle.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWindow* native = window.windowHandle();
    QVERIFY(native);

    // The move alone must set the cursor, before any press.
    QTest::mouseMove(native, pos);
    QCOMPARE(overrideCursorShape(), cursor);
    QTest::mousePress(native, Qt::LeftButton, {}, pos);
    QTest::mouseRelease(native, Qt::LeftButton, {}, pos);
    QCOMPARE(content->presses, pressReachesContent ? 1 : 0);

    // Leaving the zone gives the page its own cursor back.
    QTest::mouseMove(native, QPoint(200, 150));
    QCOMPARE(overrideCursorShape(), -1);
}

QTEST_MAIN(TestFrameless)
#include "tst_frameless.moc"

#pragma once

#include <QMainWindow>
#include <QMargins>
#include <QPointer>

class QPropertyAnimation;
class QWindow;

// Base of the client's top-level windows, whose title bar is drawn by the page inside them. The system frame is
// removed; moving and resizing are handed to the window manager (startSystemMove/startSystemResize). The resize
// zones are watched on the native window itself, so they work whatever child widget (a web view) covers the edges.
class CFramelessWindow : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CFramelessWindow)

public:
    static constexpr int kDefaultFadeInMs = 200;

    explicit CFramelessWindow(QWidget* parent = nullptr);
    ~CFramelessWindow() override;

    // Fades the window in from transparent over `durationMs` and shows it.
    void fadeIn(int durationMs = kDefaultFadeInMs);
    // Puts the window in the middle of the primary screen's available area (see FramelessHitTest::centeredPosition).
    void centerOnScreen();
    // Lets the window manager move the window with the pressed button; used when a page drags its title bar.
    void startNativeMove();

    bool isResizable() const { return m_resizable; }
    void setResizable(bool resizable);
    int borderWidth() const { return m_borderWidth; }
    void setBorderWidth(int pixels) { m_borderWidth = pixels; }
    // The content margins this window asks for; maximizing may add frame margins on top.
    QMargins windowMargins() const { return m_margins; }
    void setWindowMargins(const QMargins& margins);

    // The resize code (10..17) for a point in this window's own coordinates, 0 outside the zones or when
    // the window cannot be resized there.
    int resizeZoneAt(const QPoint& localPos) const;

public slots:
    void showFullScreen();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void followMaximizedState();
    void watchNativeWindow();
    void showZoneCursor(int zone);

    QPropertyAnimation* m_opacityAnimation = nullptr;
    int m_borderWidth = 5;
    QMargins m_margins;
    QMargins m_frameMargins;
    bool m_justMaximized = false;
    bool m_resizable = true;

    QPointer<QWindow> m_watchedWindow;
    bool m_zoneCursorShown = false;
};

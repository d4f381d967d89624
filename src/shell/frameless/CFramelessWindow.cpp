#include "shell/frameless/CFramelessWindow.h"

#include "shell/frameless/FramelessHitTest.h"
#include "shell/frameless/WindowMotion.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QWindow>

#include <cmath>

CFramelessWindow::CFramelessWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowFlags(windowFlags() | Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint);
    setResizable(true);
    m_opacityAnimation = new QPropertyAnimation(this, "windowOpacity", this);
}

CFramelessWindow::~CFramelessWindow()
{
    showZoneCursor(FramelessHitTest::None);
}

void CFramelessWindow::fadeIn(int durationMs)
{
    WindowMotion::fadeIn(m_opacityAnimation, this, durationMs);
}

void CFramelessWindow::centerOnScreen()
{
    if (QGuiApplication::primaryScreen())
        move(FramelessHitTest::centeredPosition(size()));
}

void CFramelessWindow::startNativeMove()
{
    WindowMotion::startSystemMove(this);
}

void CFramelessWindow::setResizable(bool resizable)
{
    const bool wasVisible = isVisible();
    m_resizable = resizable;
    // Changing window flags hides the window; put it back the way it was.
    setWindowFlag(Qt::WindowMaximizeButtonHint, resizable);
    if (wasVisible && !isVisible())
        show();
    if (!resizable)
        showZoneCursor(FramelessHitTest::None);
}

void CFramelessWindow::setWindowMargins(const QMargins& margins)
{
    m_margins = margins;
    setContentsMargins(m_margins + m_frameMargins);
}

int CFramelessWindow::resizeZoneAt(const QPoint& localPos) const
{
    // A maximized or full-screen window has nothing to resize from; the window manager would refuse anyway.
    if (!m_resizable || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return FramelessHitTest::None;
    // The border width counts physical pixels, like the system frame it stands in for; events come in logical ones.
    const qreal ratio = devicePixelRatioF();
    const int border = ratio > 1 ? qMax(1, int(std::ceil(m_borderWidth / ratio))) : m_borderWidth;
    return FramelessHitTest::hitTest(rect(), localPos, minimumWidth() != maximumWidth(),
                                     minimumHeight() != maximumHeight(), border);
}

void CFramelessWindow::showFullScreen()
{
    if (isMaximized()) {
        setContentsMargins(m_margins);
        m_frameMargins = QMargins();
    }
    QMainWindow::showFullScreen();
}

bool CFramelessWindow::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::WinIdChange:
        watchNativeWindow();
        break;
    case QEvent::Hide:
        showZoneCursor(FramelessHitTest::None);
        break;
    case QEvent::WindowStateChange:
        followMaximizedState();
        break;
    default:
        break;
    }
    return QMainWindow::event(event);
}

bool CFramelessWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_watchedWindow)
        return QMainWindow::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // While a button is held the page owns the pointer (text selection, a drag); leave its cursor alone.
        if (mouse->buttons() == Qt::NoButton)
            showZoneCursor(resizeZoneAt(mouse->pos()));
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const int zone = resizeZoneAt(mouse->pos());
        if (zone == FramelessHitTest::None)
            break;
        // The edge behaves like a system frame: the press is the window manager's, never the content's.
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton)
            m_watchedWindow->startSystemResize(FramelessHitTest::edges(zone));
        return true;
    }
    case QEvent::Leave:
        showZoneCursor(FramelessHitTest::None);
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void CFramelessWindow::mousePressEvent(QMouseEvent* event)
{
    // A press on bare window area (no child took it) drags the window, as a caption would.
    if (event->button() == Qt::LeftButton) {
        startNativeMove();
        event->accept();
        return;
    }
    QMainWindow::mousePressEvent(event);
}

void CFramelessWindow::followMaximizedState()
{
    // Window managers here maximize a frameless window edge to edge, so there is no frame to make room for and the
    // frame margins stay empty; the content margins still follow the state like everywhere else.
    if (isMaximized()) {
        setContentsMargins(m_margins + m_frameMargins);
        m_justMaximized = true;
    } else if (m_justMaximized) {
        setContentsMargins(m_margins);
        m_frameMargins = QMargins();
        m_justMaximized = false;
    }
}

void CFramelessWindow::watchNativeWindow()
{
    QWindow* window = windowHandle();
    if (window == m_watchedWindow)
        return;
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = window;
    if (window)
        window->installEventFilter(this);
}

void CFramelessWindow::showZoneCursor(int zone)
{
    // An override cursor, because the web view under the edge sets its own cursor on every page hover.
    if (zone == FramelessHitTest::None) {
        if (m_zoneCursorShown) {
            QGuiApplication::restoreOverrideCursor();
            m_zoneCursorShown = false;
        }
        return;
    }
    const QCursor cursor(FramelessHitTest::cursorShape(zone));
    if (m_zoneCursorShown) {
        QGuiApplication::changeOverrideCursor(cursor);
    } else {
        QGuiApplication::setOverrideCursor(cursor);
        m_zoneCursorShown = true;
    }
}

/*
 * Maps a point to a resize zone of a rectangle, turns a zone into Qt edges for a system resize or
 * into a cursor shape, and computes the centered position of a window on the primary screen.
 */
#include "shell/frameless/FramelessHitTest.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

bool inRange(int value, int begin, int end)
{
    return value >= begin && value < end;
}

} // namespace

int FramelessHitTest::hitTest(const QRect& windowRect, const QPoint& cursor, bool widthResizable, bool heightResizable,
                              int border)
{
    const int left = windowRect.x();
    const int top = windowRect.y();
    const int right = windowRect.x() + windowRect.width();
    const int bottom = windowRect.y() + windowRect.height();

    // Each band is half-open and border wide: with rect 0,0 800x680 and border 5, x 0..4 is left
    // and x 795..799 is right.
    const bool inLeft = inRange(cursor.x(), left, left + border);
    const bool inRight = inRange(cursor.x(), right - border, right);
    const bool inTop = inRange(cursor.y(), top, top + border);
    const bool inBottom = inRange(cursor.y(), bottom - border, bottom);

    int result = None;
    // Later checks win, so right overrides left and top overrides bottom when a small window makes
    // the bands overlap, and a corner needs both directions to be resizable.
    if (widthResizable) {
        if (inLeft)
            result = Left;
        if (inRight)
            result = Right;
    }
    if (heightResizable) {
        if (inBottom)
            result = Bottom;
        if (inTop)
            result = Top;
    }
    // For example, point (2, 678) in the rect above is BottomLeft; with only the width resizable
    // it is Left.
    if (widthResizable && heightResizable) {
        if (inLeft && inBottom)
            result = BottomLeft;
        if (inRight && inBottom)
            result = BottomRight;
        if (inLeft && inTop)
            result = TopLeft;
        if (inRight && inTop)
            result = TopRight;
    }
    return result;
}

Qt::Edges FramelessHitTest::edges(int code)
{
    switch (code) {
    case Left:
        return Qt::LeftEdge;
    case Right:
        return Qt::RightEdge;
    case Top:
        return Qt::TopEdge;
    case Bottom:
        return Qt::BottomEdge;
    case TopLeft:
        return Qt::TopEdge | Qt::LeftEdge;
    case TopRight:
        return Qt::TopEdge | Qt::RightEdge;
    case BottomLeft:
        return Qt::BottomEdge | Qt::LeftEdge;
    case BottomRight:
        return Qt::BottomEdge | Qt::RightEdge;
    // None and unknown codes give no edges.
    default:
        return {};
    }
}

Qt::CursorShape FramelessHitTest::cursorShape(int code)
{
    switch (code) {
    case Left:
    case Right:
        return Qt::SizeHorCursor;
    case Top:
    case Bottom:
        return Qt::SizeVerCursor;
    case TopLeft:
    case BottomRight:
        return Qt::SizeFDiagCursor;
    case TopRight:
    case BottomLeft:
        return Qt::SizeBDiagCursor;
    default:
        return Qt::ArrowCursor;
    }
}

QPoint FramelessHitTest::centeredPosition(const QSize& available, const QSize& window)
{
    // Integer halves of the spare room: 1920x1040 available and an 800x680 window give (560, 180).
    return {(available.width() - window.width()) / 2, (available.height() - window.height()) / 2};
}

QPoint FramelessHitTest::centeredPosition(const QSize& window)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the origin is returned.
    if (!screen)
        return {};
    return centeredPosition(screen->availableGeometry().size(), window);
}

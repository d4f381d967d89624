#pragma once

#include <QRect>
#include <QSize>
#include <Qt>

// The resize-zone rule of the frameless windows, kept free of any window so it can be checked by itself.
// The codes are the system's hit-test values; 0 means "no resize zone here".
class FramelessHitTest final
{
public:
    enum Code
    {
        None = 0,
        Left = 10,
        Right = 11,
        Top = 12,
        TopLeft = 13,
        TopRight = 14,
        Bottom = 15,
        BottomLeft = 16,
        BottomRight = 17,
    };

    static constexpr int kDefaultBorder = 5;

    FramelessHitTest() = delete;

    // The zones lie inside `windowRect` along its edges, `border` pixels wide: the column at left() belongs to the
    // left zone, the column just past right() (left() + width()) to none; likewise for top and bottom.
    // Edges follow first (left, right, bottom, top), then corners (bottom-left, bottom-right, top-left, top-right);
    // a later match replaces an earlier one.
    static int hitTest(const QRect& windowRect, const QPoint& cursor, bool widthResizable, bool heightResizable,
                       int border = kDefaultBorder);

    // The edges a system resize starts from for a code; none for 0 or an unknown code.
    static Qt::Edges edges(int code);
    // The cursor shape that announces the zone; the arrow for 0.
    static Qt::CursorShape cursorShape(int code);

    // Where a window of `window` size is put to be centred in an available area of `available` size: integer
    // halves of the differences, truncated toward zero. The area's origin is deliberately not added.
    static QPoint centeredPosition(const QSize& available, const QSize& window);
    // The same for the primary screen's available area (work area without panels); the origin when there is no screen.
    static QPoint centeredPosition(const QSize& window);
};

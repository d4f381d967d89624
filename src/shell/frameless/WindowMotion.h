#pragma once

class QPropertyAnimation;
class QWidget;

// The moves and fades shared by the client's frameless windows and dialogs.
namespace WindowMotion {
// Lets the window manager move `widget`'s window with the pressed button, as a caption drag would.
void startSystemMove(QWidget* widget);
// Runs `opacity` (an animation on "windowOpacity") from 0 to 1 over `durationMs` and shows its window.
void fadeIn(QPropertyAnimation* opacity, QWidget* widget, int durationMs);
} // namespace WindowMotion

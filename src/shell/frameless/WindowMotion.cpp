/*
 * Thin helpers that let the window manager drag a widget's window and fade a widget in by
 * restarting a caller-owned opacity animation before showing it.
 */
#include "shell/frameless/WindowMotion.h"

#include <QPropertyAnimation>
#include <QWidget>
#include <QWindow>

void WindowMotion::startSystemMove(QWidget* widget)
{
    if (QWindow* window = widget->windowHandle())
        window->startSystemMove();
}

void WindowMotion::fadeIn(QPropertyAnimation* opacity, QWidget* widget, int durationMs)
{
    opacity->stop();
    opacity->setDuration(durationMs);
    opacity->setStartValue(0.0);
    opacity->setEndValue(1.0);
    opacity->start();
    widget->show();
}

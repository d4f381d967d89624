/*
 * A frameless, translucent dialog base that fades in by animating its own windowOpacity and hands
 * a left-button drag anywhere on it to the window system's move.
 */
#include "shell/FormBaseUi.h"

#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QWindow>

FormBaseUi::FormBaseUi(QWidget* parent)
    : QDialog(parent)
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    m_opacityAnimation = new QPropertyAnimation(this, "windowOpacity", this);
}

void FormBaseUi::fadeIn(int durationMs)
{
    // Stopping first lets a repeated fadeIn restart from 0 instead of running beside an animation
    // already under way.
    m_opacityAnimation->stop();
    m_opacityAnimation->setDuration(durationMs);
    m_opacityAnimation->setStartValue(0.0);
    m_opacityAnimation->setEndValue(1.0);
    m_opacityAnimation->start();
    show();
}

void FormBaseUi::startNativeMove()
{
    if (QWindow* window = windowHandle())
        window->startSystemMove();
}

void FormBaseUi::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Accepting the press keeps it from reaching QDialog once the window system has taken over
        // the move.
        startNativeMove();
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

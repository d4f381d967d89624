/*
 * Sets up a translucent frameless dialog that fades in through a shared opacity helper and hands a
 * left press on its own surface to the window manager as a move.
 */
#include "shell/frameless/FormBaseUi.h"

#include "shell/frameless/WindowMotion.h"

#include <QMouseEvent>
#include <QPropertyAnimation>

FormBaseUi::FormBaseUi(QWidget* parent)
    : QDialog(parent)
{
    // These flags replace the parent's default flags outright rather than adding to them.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    m_opacityAnimation = new QPropertyAnimation(this, "windowOpacity", this);
}

void FormBaseUi::fadeIn(int durationMs)
{
    WindowMotion::fadeIn(m_opacityAnimation, this, durationMs);
}

void FormBaseUi::startNativeMove()
{
    WindowMotion::startSystemMove(this);
}

void FormBaseUi::mousePressEvent(QMouseEvent* event)
{
    // Other buttons keep the normal dialog handling.
    if (event->button() == Qt::LeftButton) {
        startNativeMove();
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

#pragma once

#include <QDialog>

class QPropertyAnimation;

// Base of the small translucent frameless dialogs (the loading window): no system frame, dragged by a press
// anywhere on its own surface, faded in when shown.
class FormBaseUi : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FormBaseUi)

public:
    static constexpr int kDefaultFadeInMs = 200;

    explicit FormBaseUi(QWidget* parent = nullptr);

    // Fades the dialog in from transparent over `durationMs` and shows it.
    void fadeIn(int durationMs = kDefaultFadeInMs);
    // Lets the window manager move the dialog with the pressed button.
    void startNativeMove();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPropertyAnimation* m_opacityAnimation = nullptr;
};

#pragma once

#include "shell/frameless/FormBaseUi.h"

class QLabel;
class QTimer;

// The small loading window shown while the storefront page loads behind the
// transparent main window: a spinner and the load progress.
class LoginWait final : public FormBaseUi
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoginWait)

public:
    static constexpr int kFrameCount = 14;
    static constexpr int kFrameIntervalMs = 150;

    explicit LoginWait(QWidget* parent = nullptr);

    QString rateText() const;
    int frame() const { return m_frame; }

public slots:
    // 1..99 shows "N%", 100 the "loading pictures" text; 0 changes nothing.
    void updateProgress(int rate);

protected:
    // The spinner only runs while someone can see it.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showNextFrame();

    QLabel* m_loadImage = nullptr;
    QLabel* m_loadRate = nullptr;
    QTimer* m_animation = nullptr;
    int m_frame = 0;
};

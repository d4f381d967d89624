/*
 * A fixed 200×200 always-on-top tool window with a frame-by-frame spinner and a progress label. A
 * timer steps through the numbered load_ images every 150 ms and runs only while the window is
 * shown, while updateProgress rewrites the label.
 */
#include "shell/main/LoginWait.h"

#include <QDebug>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

namespace {
// Example: frame 3 gives ":/images/Resources/images/load_3.png"; the frames run from 0 to 13.
QString framePath(int frame)
{
    return QStringLiteral(":/images/Resources/images/load_") + QString::number(frame) + QStringLiteral(".png");
}
} // namespace

LoginWait::LoginWait(QWidget* parent)
    : FormBaseUi(parent)
{
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint | Qt::Tool);
    setWindowIcon(QIcon(QStringLiteral(":/images/Resources/images/system.ico")));
    setWindowTitle(tr("正在登录"));
    setFixedSize(200, 200);

    m_loadImage = new QLabel(this);
    m_loadImage->setObjectName(QStringLiteral("loadImage"));
    m_loadImage->setGeometry(0, 0, 200, 200);
    m_loadImage->setStyleSheet(
        QStringLiteral("QLabel#loadImage{\n\tbackground-image: url(:/images/Resources/images/laucher.png);\n}"));
    // Frame 0 is shown before the timer fires for the first time.
    m_loadImage->setPixmap(QPixmap(framePath(0)));

    m_loadRate = new QLabel(this);
    m_loadRate->setObjectName(QStringLiteral("loadRate"));
    m_loadRate->setGeometry(50, 140, 100, 20);
    QFont font(QStringLiteral("微软雅黑"));
    font.setPointSize(11);
    m_loadRate->setFont(font);
    m_loadRate->setStyleSheet(QStringLiteral("QLabel#loadRate{\n\tcolor:white\n}"));
    m_loadRate->setAlignment(Qt::AlignCenter);
    m_loadRate->setText(QStringLiteral("0%"));

    m_animation = new QTimer(this);
    m_animation->setInterval(kFrameIntervalMs);
    connect(m_animation, &QTimer::timeout, this, &LoginWait::showNextFrame);
}

void LoginWait::showEvent(QShowEvent* event)
{
    m_animation->start();
    FormBaseUi::showEvent(event);
}

void LoginWait::hideEvent(QHideEvent* event)
{
    m_animation->stop();
    FormBaseUi::hideEvent(event);
}

QString LoginWait::rateText() const
{
    return m_loadRate->text();
}

void LoginWait::updateProgress(int rate)
{
    if (rate <= 0)
        return;
    // Values of 100 or more show the translated finishing text. Zero and negatives return early,
    // so the label keeps its last text.
    const QString text = rate >= 100 ? tr("jiazaitupian__") : QString::number(rate) + QLatin1Char('%');
    m_loadRate->setText(text);
    qDebug() << "waitPage show loadRate" << text;
}

void LoginWait::showNextFrame()
{
    // Wraps from 13 back to 0, so one full turn takes 14 × 150 = 2100 ms.
    m_frame = (m_frame + 1) % kFrameCount;
    m_loadImage->setPixmap(QPixmap(framePath(m_frame)));
}

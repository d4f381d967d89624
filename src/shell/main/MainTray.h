#pragma once

#include <QObject>
#include <QSystemTrayIcon>

#include <optional>

class QAction;
class QMenu;

// The client's icon in the notification area with its menu (sign out, sound switch, exit). While messages wait
// unread the window makes it blink; the menu entries and clicks come back as signals.
class MainTray final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainTray)

public:
    static const QString kIcon;
    // A file that does not exist: the icon area goes empty, which makes the blink.
    static const QString kBlankIcon;

    explicit MainTray(const QString& toolTip, QObject* parent = nullptr);

    // Whether the desktop shows tray icons, so that a window hidden to the tray can be brought back.
    static bool isAvailable();
    // Tests only: answer isAvailable() with `available` until reset with std::nullopt.
    static void setAvailableForTests(std::optional<bool> available);
    ~MainTray() override;

    QSystemTrayIcon* icon() const { return m_icon; }
    QMenu* menu() const { return m_menu; }
    QAction* soundEntry() const { return m_sound; }

    // The sound entry offers the opposite of the current setting ("useSound" "0" offers to switch sound on).
    void setSoundEntry(bool soundOn);
    void showIcon();
    // One step of the blink: the icon on even ticks, nothing on odd ones.
    void showBlinkStep(int tick);
    void showMessage(const QString& title, const QString& content);

signals:
    void activated(QSystemTrayIcon::ActivationReason reason);
    void changeAccountRequested(bool checked);
    void soundSwitchRequested(bool checked);
    void exitRequested(bool checked);

private:
    QSystemTrayIcon* m_icon = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_sound = nullptr;
};

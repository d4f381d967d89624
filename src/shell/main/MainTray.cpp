/*
 * Builds the notification-area icon and its context menu, then turns the menu's three entries and
 * the icon's clicks into the class's own signals. The constructor creates and shows everything at
 * once. After that, the window only swaps the icon image (showIcon, showBlinkStep), relabels the
 * sound entry and asks for balloon messages. isAvailable() asks the platform whether a tray
 * exists, unless a test has pinned the answer, which then holds for every instance until it is
 * reset.
 */
#include "shell/main/MainTray.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QPainterPath>
#include <QRegion>

namespace {

// Empty means no override. While a test has set it, isAvailable() returns this value instead of
// asking the platform.
std::optional<bool> g_availableForTests;

QString text(const char* key)
{
    // translate() returns the key unchanged when no translation for it is loaded, so an
    // untranslated entry shows its key, such as "exit".
    return QCoreApplication::translate("TarvoSDKKFWinApp", key);
}

} // namespace

const QString MainTray::kIcon = QStringLiteral(":/images/icon.ico");
const QString MainTray::kBlankIcon = QStringLiteral("image/null.png");

MainTray::MainTray(const QString& toolTip, QObject* parent)
    : QObject(parent)
{
    // The menu has no parent widget (a tray menu is a window of its own); this object owns it.
    m_menu = new QMenu();
    m_menu->setObjectName(QStringLiteral("notfiyMenu"));
    m_menu->setStyleSheet(QStringLiteral(
        "QMenu#notfiyMenu{border-radius: 2px;border: 1px solid #c8c8c8;padding:2px;}QMenu::item{ height:30px}"));

    QAction* changeAccount = m_menu->addAction(QIcon(QStringLiteral(":/images/Resources/images/Sign-out.png")),
                                               text(QT_TRANSLATE_NOOP("TarvoSDKKFWinApp", "changeAccount")));
    m_menu->addSeparator();
    // Created without text. setSoundEntry() gives it its label, and the window calls that right
    // after creating the tray.
    m_sound = m_menu->addAction(QString());
    m_menu->addSeparator();
    QAction* exit = m_menu->addAction(text(QT_TRANSLATE_NOOP("TarvoSDKKFWinApp", "exit")));
    connect(changeAccount, &QAction::triggered, this, &MainTray::changeAccountRequested);
    connect(m_sound, &QAction::triggered, this, &MainTray::soundSwitchRequested);
    connect(exit, &QAction::triggered, this, &MainTray::exitRequested);
    // Rounded corners: the menu is cut to its rectangle with 2-pixel corners whenever it is shown.
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        QPainterPath path;
        // The mask follows sizeHint(), so it is recomputed on each show and still fits when entry
        // texts have changed width.
        path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(m_menu->sizeHint())), 2, 2);
        m_menu->setMask(QRegion(path.toFillPolygon().toPolygon()));
    });

    m_icon = new QSystemTrayIcon(QIcon(kIcon), this);
    m_icon->setToolTip(toolTip);
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, &MainTray::activated);
    m_icon->show();
}

MainTray::~MainTray()
{
    m_icon->hide();
    // The menu was created without a parent, so nothing else deletes it. m_icon is a child of this
    // object and is deleted with it.
    delete m_menu;
}

bool MainTray::isAvailable()
{
    return g_availableForTests ? *g_availableForTests : QSystemTrayIcon::isSystemTrayAvailable();
}

void MainTray::setAvailableForTests(std::optional<bool> available)
{
    g_availableForTests = available;
}

void MainTray::setSoundEntry(bool soundOn)
{
    m_sound->setText(soundOn ? text(QT_TRANSLATE_NOOP("TarvoSDKKFWinApp", "closeSound"))
                             : text(QT_TRANSLATE_NOOP("TarvoSDKKFWinApp", "openSound")));
}

void MainTray::showIcon()
{
    m_icon->setIcon(QIcon(kIcon));
}

void MainTray::showBlinkStep(int tick)
{
    // For example, tick 4 shows kIcon and tick 5 shows kBlankIcon, so one call per timer period
    // alternates the image each period.
    m_icon->setIcon(QIcon(tick % 2 == 0 ? kIcon : kBlankIcon));
}

void MainTray::showMessage(const QString& title, const QString& content)
{
    // The balloon uses the normal icon whatever blink step the tray icon is currently on.
    m_icon->showMessage(title, content, QIcon(kIcon), 1000);
}

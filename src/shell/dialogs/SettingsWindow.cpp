/*
 * Builds the settings dialog from a fixed bundled page address and a label map that translates
 * every key in one list under the DialogPage context, then sets up a DialogPage before its load
 * starts.
 */
#include "shell/dialogs/SettingsWindow.h"

#include "shell/dialogs/DialogPage.h"

#include <QCoreApplication>

namespace {

// The label keys, marked for lupdate (which reads literal source texts only).
const char* const kLabelKeys[] = {
    QT_TRANSLATE_NOOP("DialogPage", "systemConf"),
    QT_TRANSLATE_NOOP("DialogPage", "download"),
    QT_TRANSLATE_NOOP("DialogPage", "privacy"),
    QT_TRANSLATE_NOOP("DialogPage", "general"),
    QT_TRANSLATE_NOOP("DialogPage", "startup"),
    QT_TRANSLATE_NOOP("DialogPage", "selfStart"),
    QT_TRANSLATE_NOOP("DialogPage", "youxijieshuhoutanchu"),
    QT_TRANSLATE_NOOP("DialogPage", "qidongyouxihou"),
    QT_TRANSLATE_NOOP("DialogPage", "smallSelf"),
    QT_TRANSLATE_NOOP("DialogPage", "keepUI"),
    QT_TRANSLATE_NOOP("DialogPage", "browersetting"),
    QT_TRANSLATE_NOOP("DialogPage", "useCache"),
    QT_TRANSLATE_NOOP("DialogPage", "preload"),
    QT_TRANSLATE_NOOP("DialogPage", "scrollgl"),
    QT_TRANSLATE_NOOP("DialogPage", "usegl"),
    QT_TRANSLATE_NOOP("DialogPage", "clickclearCache"),
    QT_TRANSLATE_NOOP("DialogPage", "clearCache"),
    QT_TRANSLATE_NOOP("DialogPage", "downloadsetting"),
    QT_TRANSLATE_NOOP("DialogPage", "unlimit"),
    QT_TRANSLATE_NOOP("DialogPage", "limitRate"),
    QT_TRANSLATE_NOOP("DialogPage", "reinstall"),
    QT_TRANSLATE_NOOP("DialogPage", "clearnDownload"),
    QT_TRANSLATE_NOOP("DialogPage", "selectInstallDir"),
    QT_TRANSLATE_NOOP("DialogPage", "reselect"),
    QT_TRANSLATE_NOOP("DialogPage", "clearSelected"),
    QT_TRANSLATE_NOOP("DialogPage", "soundSetting"),
    QT_TRANSLATE_NOOP("DialogPage", "openSound"),
    QT_TRANSLATE_NOOP("DialogPage", "closeAction"),
    QT_TRANSLATE_NOOP("DialogPage", "hideToTask"),
    QT_TRANSLATE_NOOP("DialogPage", "quitApp"),
    QT_TRANSLATE_NOOP("DialogPage", "agreement"),
    QT_TRANSLATE_NOOP("DialogPage", "privatement"),
    QT_TRANSLATE_NOOP("DialogPage", "localHasClear"),
    QT_TRANSLATE_NOOP("DialogPage", "cacheHasClear"),
    QT_TRANSLATE_NOOP("DialogPage", "openDebugMode"),
};

} // namespace

QString SettingsWindow::pageUrl()
{
    return QStringLiteral("qrc:/html/Resources/html/systemConf.html");
}

QStringList SettingsWindow::languageKeys()
{
    QStringList keys;
    // QT_TRANSLATE_NOOP leaves each entry as its plain literal, so the keys come out in list
    // order, exactly as written.
    for (const char* key : kLabelKeys)
        keys.append(QString::fromLatin1(key));
    return keys;
}

QMap<QString, QString> SettingsWindow::languageMap()
{
    QMap<QString, QString> map;
    // Translated at call time with whatever translator is installed; a key with no translation
    // maps to itself, e.g. "download" -> "download".
    for (const char* key : kLabelKeys)
        map.insert(QString::fromLatin1(key), QCoreApplication::translate("DialogPage", key));
    return map;
}

DialogPage* SettingsWindow::create(const QString& authToken, const QString& productCode, QWidget* parent)
{
    auto* window = new DialogPage(parent);
    // Set while the window is still hidden; it then stays above other windows.
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // The token, product code and labels are stored before loadUrl so the page receives them when
    // its load finishes.
    window->setInjectedValues(authToken, productCode);
    window->setLanguageMap(languageMap());
    // The title is looked up under a different translation context than the page labels.
    window->setWindowTitle(QCoreApplication::translate("TarvoSDKKFWinApp", "systemConf"));
    // The window is returned hidden with the page still loading; showing it is left to the caller.
    window->loadUrl(pageUrl());
    return window;
}

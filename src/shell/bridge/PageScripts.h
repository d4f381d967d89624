#pragma once

#include <QString>
#include <QStringList>

// The scripts the client runs in a page after every load: the `doAction` function the page sends its actions
// with, the web channel start-up that binds `window.bridge`, and the variables each kind of page expects.
// The texts are fixed by the pages that rely on them; values inserted into them are escaped (PageCall).
class PageScripts final
{
public:
    PageScripts() = delete;

    // The device marker the pages are given instead of a real device id.
    static QString deviceId();

    static QString doActionDefinition();
    static QString channelStartup();
    // The sign-in page's start-up, which also sets the page's `deviceId`.
    static QString loginChannelStartup();
    // `doAction` followed by the sign-in page's referrer and its action check.
    static QString loginDoActionDefinition(const QString& apiHost);
    static QString loginPageVariables(const QString& apiHost, const QString& productCode);
    // "var name='value'"
    static QString variable(const QString& name, const QString& value);

    // Everything to run in each kind of page after a load, in order.
    // The storefront in the main window; setPayUrl only when `paySite` is not empty.
    static QStringList mainPage(const QString& settingsBase64, const QString& appName, const QString& paySite);
    // A local dialog page; setLanguage only when `languageBase64` is not empty (no language map).
    static QStringList dialogPage(const QString& authToken, const QString& productCode, const QString& apiHost,
                                  const QString& settingsBase64, const QString& languageBase64);
    // An H5 game page: no settings and no language.
    static QStringList gamePage(const QString& authToken, const QString& productCode, const QString& apiHost);
    // The local sign-in page.
    static QStringList loginPage(const QString& apiHost, const QString& productCode);
};

/*
 * Puts together the fixed script texts the client injects into each kind of page. The per-page
 * functions at the end list the building blocks in the order the page needs them. Every value that
 * comes from outside enters through PageCall::literal, so it stays inside a quoted literal. Only
 * names fixed in this code are placed outside quotes.
 */
#include "shell/bridge/PageScripts.h"

#include "shell/bridge/PageCall.h"

QString PageScripts::deviceId()
{
    return QStringLiteral("ririz");
}

QString PageScripts::doActionDefinition()
{
    // doAction only looks up window.bridge when it is called, so it can be defined before or after
    // the channel start-up. It works once the channel callback has set window.bridge.
    return QStringLiteral("function doAction(action,data){var params = new Object();params.action = action;"
                          "params.data = data;window.bridge.callback(JSON.stringify(params));}");
}

QString PageScripts::channelStartup()
{
    // pageInit runs inside the channel callback, so the page starts only after window.bridge
    // exists.
    return QStringLiteral("new QWebChannel(qt.webChannelTransport, function(channel) "
                          "{window.bridge = channel.objects.bridge;pageInit();})");
}

QString PageScripts::loginChannelStartup()
{
    // Quoted with double quotes, this becomes the assignment deviceId="…" after pageInit, with no
    // var.
    return QStringLiteral("new QWebChannel(qt.webChannelTransport, function(channel) "
                          "{window.bridge = channel.objects.bridge;pageInit(); deviceId=%1 })")
        .arg(PageCall::literal(deviceId(), PageCall::Quote::Double));
}

QString PageScripts::loginDoActionDefinition(const QString& apiHost)
{
    // pageconfig must already exist in the sign-in page, and checkPageAction is called after the
    // referrer is set, so it sees the new referrer.
    return doActionDefinition() + QStringLiteral(";pageconfig.referrer=") +
           PageCall::literal(apiHost, PageCall::Quote::Double) + QStringLiteral(";checkPageAction()");
}

QString PageScripts::loginPageVariables(const QString& apiHost, const QString& productCode)
{
    // These are plain assignments without var, unlike variable(), and they use the default single
    // quotes.
    return QStringLiteral("apiHost=") + PageCall::literal(apiHost) + QStringLiteral(";productCode=") +
           PageCall::literal(productCode) + QStringLiteral(";console.log(apiHost);");
}

QString PageScripts::variable(const QString& name, const QString& value)
{
    // Only the value is escaped; `name` is inserted as it is, so callers pass fixed identifiers.
    // For example, ("productCode", "A'B") gives var productCode='A…B' with the inner quote
    // escaped.
    return QStringLiteral("var ") + name + QLatin1Char('=') + PageCall::literal(value);
}

QStringList PageScripts::mainPage(const QString& settingsBase64, const QString& appName, const QString& paySite)
{
    // The settings and the app name are called after the channel start-up has been queued. The pay
    // address is added only when one is configured.
    QStringList scripts{doActionDefinition(), channelStartup(), PageCall::setSystemConf(settingsBase64),
                        PageCall::setAppName(appName)};
    if (!paySite.isEmpty())
        scripts.append(PageCall::setPayUrl(paySite));
    return scripts;
}

QStringList PageScripts::dialogPage(const QString& authToken, const QString& productCode, const QString& apiHost,
                                    const QString& settingsBase64, const QString& languageBase64)
{
    // A dialog gets everything a game page gets, followed by its settings and, if there is one,
    // its language.
    QStringList scripts = gamePage(authToken, productCode, apiHost);
    scripts.append(PageCall::setSystemConf(settingsBase64));
    if (!languageBase64.isEmpty())
        scripts.append(PageCall::setLanguage(languageBase64));
    return scripts;
}

QStringList PageScripts::gamePage(const QString& authToken, const QString& productCode, const QString& apiHost)
{
    // The channel starts first here, while mainPage defines doAction first; either order works for
    // the reason given at doActionDefinition.
    return {channelStartup(),
            doActionDefinition(),
            variable(QStringLiteral("authToken"), authToken),
            variable(QStringLiteral("productCode"), productCode),
            variable(QStringLiteral("deviceId"), deviceId()),
            variable(QStringLiteral("apiHost"), apiHost)};
}

QStringList PageScripts::loginPage(const QString& apiHost, const QString& productCode)
{
    // The sign-in start-up assigns deviceId itself, so this list has no variable() call for it.
    return {loginChannelStartup(), loginDoActionDefinition(apiHost), loginPageVariables(apiHost, productCode)};
}

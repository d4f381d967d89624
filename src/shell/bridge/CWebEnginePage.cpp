/*
 * Implements the logging page: each console message from its scripts, at any level, becomes one
 * debug line built by consoleLine, and applyBridgePageSettings sets the attributes of a page that
 * carries the bridge.
 */
#include "shell/bridge/CWebEnginePage.h"

#include <QDebug>
#include <QWebEngineSettings>

CWebEnginePage::CWebEnginePage(QObject* parent)
    : QWebEnginePage(parent)
{}

CWebEnginePage::CWebEnginePage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent)
{}

QString CWebEnginePage::consoleLine(const QString& message, int lineNumber, const QString& sourceId)
{
    // Concatenated, not arg()-formatted: a page's message may itself contain "%1".
    return QStringLiteral("[Console] ") + message + QStringLiteral(" == ") + QString::number(lineNumber) +
           QStringLiteral(" == ") + sourceId;
}

void CWebEnginePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int lineNumber,
                                              const QString& sourceId)
{
    // noquote writes the page's text as it is; without it the debug stream would wrap the text in
    // quotes and escape it.
    qDebug().noquote() << consoleLine(message, lineNumber, sourceId);
}

void CWebEnginePage::applyBridgePageSettings()
{
    QWebEngineSettings* page = settings();
    page->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    page->setAttribute(QWebEngineSettings::ScrollAnimatorEnabled, true);
    page->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
    page->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    page->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    // Kept off so an https page cannot pull in http content, which would then run next to the
    // bridge.
    page->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    page->setAttribute(QWebEngineSettings::JavascriptCanPaste, true);
}

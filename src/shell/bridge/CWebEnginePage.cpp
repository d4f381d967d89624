#include "shell/bridge/CWebEnginePage.h"

#include <QDebug>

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
    qDebug().noquote() << consoleLine(message, lineNumber, sourceId);
}

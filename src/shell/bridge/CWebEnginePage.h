#pragma once

#include <QWebEnginePage>

// A page whose console messages go to the debug log, so storefront script errors show up in the client's log.
class CWebEnginePage : public QWebEnginePage
{
    Q_OBJECT

public:
    explicit CWebEnginePage(QObject* parent = nullptr);
    CWebEnginePage(QWebEngineProfile* profile, QObject* parent = nullptr);

    // "[Console] message == line == source", the text the log gets for one console message.
    static QString consoleLine(const QString& message, int lineNumber, const QString& sourceId);

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceId) override;
};

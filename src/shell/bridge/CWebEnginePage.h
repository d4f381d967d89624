#pragma once

#include <QWebEnginePage>

// A page whose console messages go to the debug log, so storefront script errors show up in the client's log.
class CWebEnginePage : public QWebEnginePage
{
    Q_OBJECT

public:
    explicit CWebEnginePage(QObject* parent = nullptr);
    CWebEnginePage(QWebEngineProfile* profile, QObject* parent = nullptr);

    // The settings of a page that gets the bridge and shows web content (the storefront, a browser game): plugins,
    // smooth scrolling and the clipboard on, and no http script inside an https page, which would run with the
    // bridge.
    void applyBridgePageSettings();

    // "[Console] message == line == source", the text the log gets for one console message.
    static QString consoleLine(const QString& message, int lineNumber, const QString& sourceId);

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceId) override;
};

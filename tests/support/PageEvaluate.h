#pragma once

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>

// Runs a script in a page and waits (at most 10 s) for its result; an invalid QVariant on time-out. The wait runs
// a real event loop: the web engine's own work runs on this thread, and a loop that sleeps between passes (as
// QTest::qWait does) slows every page down.
inline QVariant evaluate(QWebEnginePage* page, const QString& script)
{
    QVariant result;
    QEventLoop loop;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
        loop.quit();
    });
    if (!done) {
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return result;
}

// A JavaScript string literal for any text.
inline QString jsLiteral(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

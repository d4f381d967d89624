#pragma once

#include "PageEvaluate.h"
#include "TempAppDir.h"
#include "app/QApi.h"
#include "tasks/TaskManager.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QWebEnginePage>

// What the end-to-end tests share about a client on the local storefront: its application directory, the page's
// actions and the page calls it receives.

// One call of the page's changeDownLoadStatus, in its argument order.
struct StatusCall
{
    QString action;
    QString productId;
    QString tips;
    QString status;
    QString rate;
    QString showDisable;
    QString runRate;
    QString sizeRate;
};

// Makes `dir` the client's application directory: "config" names `apiHost` as the storefront and the website, a
// product code of this process (instances are keyed by it) and the `extraMembers` given (JSON members, e.g.
// "\"useHidiffz\":\"1\""); the configuration and the task store are built anew for it.
inline void useClientAppDir(const TempAppDir& dir, const QString& apiHost, const QString& appName,
                            const QString& extraMembers = QString())
{
    QString config = QStringLiteral(R"({"apiHost":"%1","website":"%1","appName":"%2","productCode":"e2e%3")")
                         .arg(apiHost, appName)
                         .arg(QCoreApplication::applicationPid());
    if (!extraMembers.isEmpty())
        config += QLatin1Char(',') + extraMembers;
    dir.writeFile(QStringLiteral("config"), (config + QLatin1Char('}')).toUtf8());
    QApi::setApplicationDirOverride(dir.path());
    QApi::resetInstance();
    TaskManager::resetInstance();
}

// Back to no application directory of a test.
inline void forgetClientAppDir()
{
    TaskManager::resetInstance();
    QApi::setApplicationDirOverride(QString());
    QApi::resetInstance();
}

// Sends an action the way the page does, through its doAction; false when the page has none.
inline bool sendPageAction(QWebEnginePage* page, const QString& action, const QJsonObject& data)
{
    const QString json = QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
    return evaluate(page, QStringLiteral("doAction(%1, %2); true").arg(jsLiteral(action), json)).toBool();
}

// From now on every changeDownLoadStatus call reaches the page's own function and is recorded on the way; false
// when the page has no such function.
inline bool recordStatusCalls(QWebEnginePage* page)
{
    return evaluate(page, QStringLiteral("window.__statusCalls = [];"
                                         "var pageOwn = window.changeDownLoadStatus;"
                                         "window.changeDownLoadStatus = function () {"
                                         "  window.__statusCalls.push(Array.prototype.slice.call(arguments));"
                                         "  return pageOwn.apply(this, arguments);"
                                         "};"
                                         "typeof pageOwn"))
               .toString() == QLatin1String("function");
}

inline QList<StatusCall> recordedStatusCalls(QWebEnginePage* page)
{
    QList<StatusCall> calls;
    const QVariantList recorded = evaluate(page, QStringLiteral("window.__statusCalls")).toList();
    for (const QVariant& entry : recorded) {
        const QStringList a = entry.toStringList();
        if (a.size() >= 8)
            calls << StatusCall{a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]};
    }
    return calls;
}

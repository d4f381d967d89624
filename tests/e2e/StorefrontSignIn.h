#pragma once

#include "PageEvaluate.h"
#include "shell/bridge/CWebPage.h"
#include "shell/main/MainPageDispatcher.h"
#include "shell/main/TarvoSDKKFWinApp.h"
#include "shell/signin/LoginDialog.h"

#include <QSignalSpy>
#include <QTest>

// Signs in through the storefront's own form in the main window's sign-in dialog, as a user would: the page's
// "openLoginDialog" action, the form once it has loaded, and the submit. True once the dialog reported the
// sign-in (setUserInfo).
inline bool signInThroughDialog(TarvoSDKKFWinApp* window, const QString& username, const QString& password)
{
    window->dispatcher()->dispatch(QStringLiteral("openLoginDialog"),
                                   QStringLiteral(R"({"action":"openLoginDialog","data":{}})"));
    LoginDialog* dialog = window->loginDialog();
    if (!QTest::qWaitFor([dialog] { return dialog->isVisible() && !dialog->isFirstLoad(); }, 30000))
        return false;
    QWebEnginePage* form = dialog->webView()->page();
    if (!QTest::qWaitFor(
            [form] { return evaluate(form, QStringLiteral("!!document.getElementById('username')")).toBool(); }, 10000))
        return false;
    QSignalSpy signedIn(dialog, &LoginDialog::setUserInfo);
    evaluate(form, QStringLiteral("document.getElementById('username').value=%1;"
                                  "document.getElementById('password').value=%2;"
                                  "document.getElementById('submit').click(); true")
                       .arg(jsLiteral(username), jsLiteral(password)));
    return signedIn.wait(20000);
}

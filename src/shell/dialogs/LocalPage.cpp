#include "shell/dialogs/LocalPage.h"

#include "shell/bridge/DesktopServices.h"

#include <QDebug>
#include <QUrl>

namespace {

bool isWebUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// Hands a link to the browser, or refuses it when it is not a web address.
void leave(const QUrl& url)
{
    if (isWebUrl(url))
        DesktopServices::instance()->openUrl(url);
    else
        qDebug().noquote() << "bundled page may not open" << url.toString(QUrl::RemoveQuery);
}

// Stands in for a window a bundled page opens: its first navigation goes to the browser, then it is gone.
class ExternalWindowPage final : public QWebEnginePage
{
public:
    explicit ExternalWindowPage(QWebEngineProfile* profile, QObject* parent)
        : QWebEnginePage(profile, parent)
    {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        if (isMainFrame && !m_done) {
            m_done = true;
            leave(url);
            deleteLater();
        }
        return false;
    }

private:
    bool m_done = false;
};

} // namespace

LocalPage::LocalPage(QObject* parent)
    : CWebEnginePage(parent)
{}

bool LocalPage::staysInside(const QUrl& url)
{
    return url.scheme().compare(QLatin1String("qrc"), Qt::CaseInsensitive) == 0 ||
           url == QUrl(QStringLiteral("about:blank"));
}

bool LocalPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // The client's own loads (setUrl) arrive as typed addresses.
    if (type == NavigationTypeTyped || staysInside(url))
        return true;
    if (isMainFrame)
        leave(url);
    else
        qDebug().noquote() << "bundled page may not frame" << url.toString(QUrl::RemoveQuery);
    return false;
}

QWebEnginePage* LocalPage::createWindow(WebWindowType)
{
    return new ExternalWindowPage(profile(), this);
}

#include "shell/bridge/PageTrust.h"

#include "app/QApi.h"
#include "shell/signin/LoginUrls.h"

#include <QStringList>
#include <QUrl>

PageTrust::PageTrust(const QStringList& urls)
{
    for (const QString& text : urls) {
        // An empty or non-web configuration entry gives an empty origin and is dropped without a
        // message.
        const QString origin = originOf(QUrl(text, QUrl::TolerantMode));
        if (!origin.isEmpty())
            m_origins.insert(origin);
    }
}

PageTrust PageTrust::storefront()
{
    const QApi* api = QApi::instance();
    return PageTrust({api->apiHost(), api->website(), api->paySite(), LoginUrls::signInUrl(), LoginUrls::successUrl()});
}

PageTrust PageTrust::including(const QString& url) const
{
    PageTrust copy = *this;
    const QString origin = originOf(QUrl(url, QUrl::TolerantMode));
    if (!origin.isEmpty())
        copy.m_origins.insert(origin);
    return copy;
}

bool PageTrust::isTrusted(const QUrl& url) const
{
    // Bundled pages are accepted even when the set is empty, which is why a default-constructed
    // PageTrust still trusts them.
    if (url.scheme().compare(QLatin1String("qrc"), Qt::CaseInsensitive) == 0)
        return true;
    const QString origin = originOf(url);
    // The empty check keeps a URL with no usable origin from matching anything.
    return !origin.isEmpty() && m_origins.contains(origin);
}

QString PageTrust::originOf(const QUrl& url)
{
    if (!url.isValid())
        return QString();
    const QString scheme = url.scheme().toLower();
    int defaultPort = 0;
    if (scheme == QLatin1String("http"))
        defaultPort = 80;
    else if (scheme == QLatin1String("https"))
        defaultPort = 443;
    else
        return QString();
    // The fully encoded host puts international names in a single form before the comparison.
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty())
        return QString();
    return scheme + QStringLiteral("://") + host + QLatin1Char(':') + QString::number(url.port(defaultPort));
}

QString PageTrust::describe(const QUrl& url)
{
    const QString origin = originOf(url);
    if (!origin.isEmpty())
        return origin;
    // A non-web URL is logged by its scheme, such as "qrc:".
    return url.scheme().isEmpty() ? QStringLiteral("(no scheme)") : url.scheme() + QLatin1Char(':');
}

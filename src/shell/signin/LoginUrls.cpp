/*
 * Builds the sign-in address from configuration, and recognises and reads the address the page
 * lands on after signing in. successUrl() feeds both signInUrl(), which passes it to the page as a
 * parameter, and isSuccessUrl(), which compares each navigation with it. A matched address then
 * goes to parseSuccessQuery() and hasCredentials(). No state is kept between calls, so a changed
 * configuration applies to the next call.
 */
#include "shell/signin/LoginUrls.h"

#include "app/QApi.h"

#include <QUrl>
#include <QUrlQuery>

namespace {

const char kDefaultSign[] = "3f1c8e2a9b7d4f6e0a5c1b8d2e7f9a43";

} // namespace

QString LoginUrls::successUrl()
{
    const QApi* api = QApi::instance();
    return api->configString(QStringLiteral("loginSuccessUrl"), api->apiHost() + QStringLiteral("open/loginSuccess"));
}

QString LoginUrls::successHostFragment()
{
    const QString configured = QApi::instance()->configString(QStringLiteral("loginSuccessHost"));
    if (!configured.isEmpty())
        return configured;
    // An unparsable success URL gives an empty host here, which isSuccessUrl() then rejects.
    return QUrl(successUrl(), QUrl::TolerantMode).host();
}

bool LoginUrls::isSuccessUrl(const QUrl& url)
{
    const QUrl success(successUrl(), QUrl::TolerantMode);
    const QString fragment = successHostFragment();
    // An empty fragment would be contained in every host, so any empty or invalid part makes the
    // check fail instead of matching everything.
    if (!url.isValid() || !success.isValid() || success.host().isEmpty() || fragment.isEmpty())
        return false;
    // port(default) fills in the usual port when an address names none, so for https "host:443/p"
    // and "host/p" compare equal; any other scheme falls back to 80.
    const int defaultPort = success.scheme() == QLatin1String("https") ? 443 : 80;
    return url.scheme().compare(success.scheme(), Qt::CaseInsensitive) == 0 &&
           url.host().compare(success.host(), Qt::CaseInsensitive) == 0 &&
           url.port(defaultPort) == success.port(defaultPort) && url.path() == success.path() &&
           url.host().contains(fragment);
}

QString LoginUrls::sign()
{
    return QApi::instance()->configString(QStringLiteral("loginSign"), QString::fromLatin1(kDefaultSign));
}

QString LoginUrls::signInUrl()
{
    const QApi* api = QApi::instance();
    // apiHost ends with "/" and the path starts with one: the storefront expects both.
    const QString path =
        api->oversea() == QLatin1String("1") ? QStringLiteral("/openapi/oauth") : QStringLiteral("/open/oauth");
    // Values are appended unencoded, so successUrl()'s own "?" and "&" end up inside this query;
    // loginParams() follows lang() with no separator added.
    return api->apiHost() + path + QStringLiteral("?openId=") + api->openId() + QStringLiteral("&successUrl=") +
           successUrl() + QStringLiteral("&productCode=") + api->productCode() + QStringLiteral("&channelCode=") +
           api->channelCode() + QStringLiteral("&sign=") + sign() +
           QStringLiteral("&stopClose=1&theme=vizeVadaviv&lang=") + api->lang() + api->loginParams();
}

LoginUrls::QueryMap LoginUrls::parseSuccessQuery(const QUrl& url)
{
    QueryMap query;
    // Fully decoded: the default (pretty) form keeps "%25" and "%2B" encoded, which would leave a twice-encoded
    // value half-encoded after the second decoding below.
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    for (const auto& item : items)
        query.insert(item.first, item.second);
    // Only these two keys are decoded twice; e.g. an authToken sent as "a%252Bb" is "a%2Bb" after
    // the first pass and "a+b" after this one.
    for (const QString& key : {QStringLiteral("authToken"), QStringLiteral("username")}) {
        const auto it = query.find(key);
        if (it != query.end())
            *it = QUrl::fromPercentEncoding(it->toUtf8());
    }
    return query;
}

bool LoginUrls::hasCredentials(const QueryMap& query)
{
    return query.contains(QStringLiteral("uid")) && query.contains(QStringLiteral("authToken"));
}

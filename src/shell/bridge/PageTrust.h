#pragma once

#include <QSet>
#include <QString>

class QUrl;

// Decides which pages may have the bridge. The bridge downloads files, changes settings and opens programs, and the
// pages it talks to hold the user's token, so only the storefront's own origins and the client's bundled pages
// ("qrc:") are trusted. An origin is scheme, host and port: the same host on another port or scheme is another site.
//
// Every window asks this before it runs its set-up scripts in a page and before it acts on a page's message.
class PageTrust final
{
public:
    // Trusts only the bundled pages.
    PageTrust() = default;
    // Also trusts the origin of each web address in `urls`; texts that are not web addresses are skipped.
    explicit PageTrust(const QStringList& urls);

    // The storefront's origins: apiHost, website, paySite and the sign-in pages of the configuration.
    static PageTrust storefront();

    // A copy that also trusts the origin of `url` (the browser-game window trusts the game the storefront opened).
    PageTrust including(const QString& url) const;

    bool isTrusted(const QUrl& url) const;

    // "scheme://host:port" with the scheme's default port filled in and both lower-cased; "" for anything that is
    // not an http(s) address with a host.
    static QString originOf(const QUrl& url);
    // The origin to name in a log line: originOf(url), or the scheme alone for other addresses.
    static QString describe(const QUrl& url);

private:
    QSet<QString> m_origins;
};

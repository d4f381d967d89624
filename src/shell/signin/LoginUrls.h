#pragma once

#include <QMap>
#include <QString>

class QUrl;

// The addresses of the storefront sign-in: the sign-in page the client opens, and the success URL the page
// navigates to when the account is signed in. Success URL, its host fragment and the sign value are deployment
// settings read from "config"; the defaults point at the storefront of `apiHost`.
class LoginUrls final
{
public:
    using QueryMap = QMap<QString, QString>;

    LoginUrls() = delete;

    // config "loginSuccessUrl", else apiHost + "open/loginSuccess".
    static QString successUrl();
    // config "loginSuccessHost", else the host of successUrl().
    static QString successHostFragment();
    // Whether a navigation landed on the success URL: scheme, host, port and path equal to successUrl()'s (query and
    // fragment are free) and the host holds successHostFragment(). Text anywhere else in an address never counts:
    // another site could put the success host into its own query.
    static bool isSuccessUrl(const QUrl& url);
    // config "loginSign", else the built-in value (32 lower-case hexadecimal characters).
    static QString sign();
    // The sign-in page's URL text. Nothing is percent-encoded here; load it with QUrl::TolerantMode.
    static QString signInUrl();

    // The query items of a success URL, a later item replacing an earlier one of the same name. Values are fully
    // decoded; "authToken" and "username" are percent-decoded once more (UTF-8), as the storefront encodes them twice.
    static QueryMap parseSuccessQuery(const QUrl& url);
    // Whether a parsed success query carries a sign-in: "uid" and "authToken" present (empty values count).
    static bool hasCredentials(const QueryMap& query);
};

#pragma once

#include <QString>
#include <QStringList>

// Builds the script text of every call the client makes into a page. Each inserted value is escaped for the
// JavaScript string literal it lands in, so the page receives exactly the original text whatever quotes,
// backslashes, line breaks or "</script>" it holds; a product name can no longer break a call or smuggle in
// script. For ordinary values the text is the same as plain concatenation, which is what the pages were written
// against.
class PageCall final
{
public:
    enum class Quote
    {
        Single,
        Double
    };

    PageCall() = delete;

    // `value` escaped for a literal delimited by `quote` (a single or double quote), without the delimiters:
    // backslash, the delimiter, CR, LF, U+2028, U+2029, other control characters, unpaired surrogates, and
    // "</" (written "<\/" so that the text never closes a script block of an HTML page).
    static QString escape(const QString& value, QChar quote);
    // `value` as a complete, escaped string literal.
    static QString literal(const QString& value, Quote quote = Quote::Single);

    // function('a','b',...): every argument a string literal in `quote`.
    static QString call(const QString& function, const QStringList& args, Quote quote = Quote::Single);
    // function(e1,e2,...) from ready-made expressions: literal(...) for texts, or fixed code such as "{icon:2}".
    // Never pass an unescaped value here.
    static QString callWith(const QString& function, const QStringList& expressions);

    // The page functions the client calls, named as the pages spell them.
    static QString setSystemConf(const QString& settingsBase64);
    static QString setAppName(const QString& appName);
    static QString setPayUrl(const QString& paySite);
    static QString setLanguage(const QString& languageBase64);
    static QString changeDownLoadStatus(const QString& action, const QString& productId, const QString& tips,
                                        const QString& status, const QString& rate, const QString& showDisable,
                                        const QString& runRate, const QString& sizeRate);
    static QString changeDownloadError(const QString& productId, const QString& error);
    static QString updateLocalProductStatus(const QString& text, bool updateMyGames);
    static QString resetGameDownload(const QString& productId);
    static QString setUserInfo(const QString& uid, const QString& username, const QString& authToken);
    static QString clearUserInfo();
    static QString changeUsbStatus(int number);
    static QString setUsbDevices(const QString& text);
    static QString choseDefaultDevice(const QString& deviceType);
    static QString stopAutoUpdate();
    static QString stopAutoUpdateNoTips();
    static QString clearUnreadMessage();
    static QString changeToFriendPage();
    static QString setLastClick(int value);
    // A pop-up message with the error icon.
    static QString layerMsg(const QString& text);
    static QString setUseSound(bool on);
    static QString setProductId(const QString& productId, const QString& startcmd);
    // The dialog pages' own functions.
    static QString deleteFileCallback(int status, const QString& tips);
    static QString deleteDownTask(const QString& productId);
    static QString setUserSelect(const QString& directory);
};

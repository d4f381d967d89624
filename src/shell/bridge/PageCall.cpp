/*
 * Builds JavaScript call expressions as text for the client to run in its pages. Arguments given
 * as plain strings go through literal, which quotes them and escapes them with escape, so no value
 * can end the literal early or break the script. callWith joins expressions that are already
 * script, such as numbers, flags or an object literal, untouched. Each named helper fixes one page
 * function's name and how its arguments are quoted.
 */
#include "shell/bridge/PageCall.h"

namespace {

QChar quoteChar(PageCall::Quote quote)
{
    return quote == PageCall::Quote::Double ? QLatin1Char('"') : QLatin1Char('\'');
}

void appendHex(QString& out, const char* prefix, uint code, int digits)
{
    out += QLatin1String(prefix);
    out += QStringLiteral("%1").arg(code, digits, 16, QLatin1Char('0'));
}

QString flag(bool on)
{
    // A flag reaches the page as the bare number 1 or 0 through callWith, but as the string '1' or
    // '0' through call.
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

QString PageCall::escape(const QString& value, QChar quote)
{
    QString out;
    out.reserve(value.size() + 8);
    const int size = value.size();
    for (int i = 0; i < size; ++i) {
        const QChar c = value.at(i);
        const ushort code = c.unicode();
        // Only the chosen quote is escaped; the other quote character needs no escape inside this
        // literal.
        if (c == QLatin1Char('\\') || c == quote) {
            out += QLatin1Char('\\');
            out += c;
        } else if (code == '\n') {
            out += QLatin1String("\\n");
        } else if (code == '\r') {
            out += QLatin1String("\\r");
        } else if (code < 0x20 || code == 0x7f) {
            // Other control characters and DEL become two-digit hex escapes; a tab (0x09), for
            // example, becomes \x09.
            appendHex(out, "\\x", code, 2);
        } else if (code == 0x2028 || code == 0x2029) {
            // Line terminators inside a literal are a syntax error in older engines.
            appendHex(out, "\\u", code, 4);
        } else if (c == QLatin1Char('/') && i > 0 && value.at(i - 1) == QLatin1Char('<')) {
            // A slash right after '<' is escaped, so "</script>" inside a value cannot close an
            // inline script block, while "a/b" stays as it is.
            out += QLatin1String("\\/");
        } else if (c.isHighSurrogate() && i + 1 < size && value.at(i + 1).isLowSurrogate()) {
            // A valid surrogate pair is copied whole and i skips its second half, so the branch
            // below sees only unpaired halves.
            out += c;
            out += value.at(++i);
        } else if (c.isSurrogate()) {
            // A lone half would not survive the trip through UTF-8 to the page; as an escape it does.
            appendHex(out, "\\u", code, 4);
        } else {
            out += c;
        }
    }
    return out;
}

QString PageCall::literal(const QString& value, Quote quote)
{
    const QChar q = quoteChar(quote);
    // Worked example: "it's" with a single quote becomes 'it\'s'.
    return q + escape(value, q) + q;
}

QString PageCall::call(const QString& function, const QStringList& args, Quote quote)
{
    QStringList literals;
    literals.reserve(args.size());
    for (const QString& arg : args)
        literals.append(literal(arg, quote));
    return callWith(function, literals);
}

QString PageCall::callWith(const QString& function, const QStringList& expressions)
{
    // Joined with bare commas and no spaces: callWith("f", {"1", "'a'"}) gives f(1,'a'), and an
    // empty list gives f().
    return function + QLatin1Char('(') + expressions.join(QLatin1Char(',')) + QLatin1Char(')');
}

QString PageCall::setSystemConf(const QString& settingsBase64)
{
    return call(QStringLiteral("setSystemConf"), {settingsBase64});
}

QString PageCall::setAppName(const QString& appName)
{
    return call(QStringLiteral("setAppName"), {appName}, Quote::Double);
}

QString PageCall::setPayUrl(const QString& paySite)
{
    return call(QStringLiteral("setPayUrl"), {paySite}, Quote::Double);
}

QString PageCall::setLanguage(const QString& languageBase64)
{
    return call(QStringLiteral("setLanguage"), {languageBase64});
}

QString PageCall::changeDownLoadStatus(const QString& action, const QString& productId, const QString& tips,
                                       const QString& status, const QString& rate, const QString& showDisable,
                                       const QString& runRate, const QString& sizeRate)
{
    // All eight values are passed as string literals in this order, numbers included.
    return call(QStringLiteral("changeDownLoadStatus"),
                {action, productId, tips, status, rate, showDisable, runRate, sizeRate});
}

QString PageCall::changeDownloadError(const QString& productId, const QString& error)
{
    return call(QStringLiteral("changeDownload_error"), {productId, error});
}

QString PageCall::updateLocalProductStatus(const QString& text, bool updateMyGames)
{
    return call(QStringLiteral("updateLocalProductStatus"), {text, flag(updateMyGames)});
}

QString PageCall::resetGameDownload(const QString& productId)
{
    return call(QStringLiteral("resetGameDownload"), {productId});
}

QString PageCall::setUserInfo(const QString& uid, const QString& username, const QString& authToken)
{
    return call(QStringLiteral("setUserInfo"), {uid, username, authToken});
}

QString PageCall::clearUserInfo()
{
    return call(QStringLiteral("clearUserUnfo"), {});
}

QString PageCall::changeUsbStatus(int number)
{
    // The number is quoted as well, since call makes every argument a string literal.
    return call(QStringLiteral("channgeUsbStatus"), {QString::number(number)});
}

QString PageCall::setUsbDevices(const QString& text)
{
    return call(QStringLiteral("setUsbDevices"), {text});
}

QString PageCall::choseDefaultDevice(const QString& deviceType)
{
    return call(QStringLiteral("choseDefaultDevice"), {deviceType});
}

QString PageCall::stopAutoUpdate()
{
    return call(QStringLiteral("stopAutoUpdate"), {});
}

QString PageCall::stopAutoUpdateNoTips()
{
    return call(QStringLiteral("stopAutoUpdateNoTips"), {});
}

QString PageCall::clearUnreadMessage()
{
    return call(QStringLiteral("clearUnReadaMessage"), {});
}

QString PageCall::changeToFriendPage()
{
    return call(QStringLiteral("changeToFriendPage"), {});
}

QString PageCall::setLastClick(int value)
{
    // callWith leaves the number unquoted, so the page receives a number, not a string.
    return callWith(QStringLiteral("setLastClick"), {QString::number(value)});
}

QString PageCall::layerMsg(const QString& text)
{
    // The object literal {icon:2} is script, so it skips literal and reaches the page as written.
    return callWith(QStringLiteral("layer.msg"), {literal(text), QStringLiteral("{icon:2}")});
}

QString PageCall::setUseSound(bool on)
{
    // The only helper here that ends its expression with a semicolon.
    return callWith(QStringLiteral("setUseSound"), {flag(on)}) + QLatin1Char(';');
}

QString PageCall::setProductId(const QString& productId, const QString& startcmd)
{
    // Two quoting styles in one call: the product id uses the default quote and the start command
    // uses double quotes.
    return callWith(QStringLiteral("setProductId"), {literal(productId), literal(startcmd, Quote::Double)});
}

QString PageCall::deleteFileCallback(int status, const QString& tips)
{
    return callWith(QStringLiteral("deleteFileCallback"), {QString::number(status), literal(tips)});
}

QString PageCall::deleteDownTask(const QString& productId)
{
    return call(QStringLiteral("deleteDownTask"), {productId});
}

QString PageCall::setUserSelect(const QString& directory)
{
    // Double quotes, so any single quotes in a directory name pass through without an escape.
    return call(QStringLiteral("setUserSelect"), {directory}, Quote::Double);
}

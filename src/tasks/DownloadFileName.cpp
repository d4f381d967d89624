#include "tasks/DownloadFileName.h"

#include <QList>
#include <QPair>
#include <QTextCodec>
#include <QUrl>

namespace {

// A suffix longer than this is not a file type but part of the name.
constexpr int kMaxSuffixLength = 16;

// Everything after the last path separator: servers and links sometimes name a whole path.
QString baseName(const QString& name)
{
    const int slash = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    return slash < 0 ? name : name.mid(slash + 1);
}

QString decodeText(const QByteArray& bytes)
{
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars > 0 ? QString::fromLatin1(bytes) : text;
}

bool isUnsafe(QChar c)
{
    const ushort code = c.unicode();
    return code < 0x20 || code == 0x7f || QStringLiteral("/\\:*?\"<>|").contains(c);
}

// The parameters of a header value such as `attachment; filename="a b.zip"`, names in lower case, quoted
// strings unquoted.
QList<QPair<QByteArray, QByteArray>> parameters(const QByteArray& header)
{
    QList<QPair<QByteArray, QByteArray>> result;
    int i = header.indexOf(';');
    while (i >= 0 && i < header.size()) {
        ++i; // past ';'
        while (i < header.size() && (header.at(i) == ' ' || header.at(i) == '\t'))
            ++i;
        const int equals = header.indexOf('=', i);
        const int semicolon = header.indexOf(';', i);
        if (equals < 0 || (semicolon >= 0 && semicolon < equals)) {
            i = semicolon;
            continue;
        }
        const QByteArray name = header.mid(i, equals - i).trimmed().toLower();
        i = equals + 1;
        while (i < header.size() && (header.at(i) == ' ' || header.at(i) == '\t'))
            ++i;
        QByteArray value;
        if (i < header.size() && header.at(i) == '"') {
            for (++i; i < header.size() && header.at(i) != '"'; ++i) {
                if (header.at(i) == '\\' && i + 1 < header.size())
                    ++i;
                value += header.at(i);
            }
            i = header.indexOf(';', i);
        } else {
            const int end = header.indexOf(';', i);
            value = header.mid(i, end < 0 ? -1 : end - i).trimmed();
            i = end;
        }
        result.append({name, value});
    }
    return result;
}

// RFC 8187: charset ' language ' percent-encoded bytes. Only the charsets every server uses are understood.
QString extendedValue(const QByteArray& value)
{
    const int first = value.indexOf('\'');
    const int second = first < 0 ? -1 : value.indexOf('\'', first + 1);
    if (second < 0)
        return QString();
    const QByteArray charset = value.left(first).trimmed().toLower();
    const QByteArray bytes = QByteArray::fromPercentEncoding(value.mid(second + 1));
    if (charset == "utf-8")
        return QString::fromUtf8(bytes);
    if (charset == "iso-8859-1")
        return QString::fromLatin1(bytes);
    return QString();
}

// Drops whole characters (never half a surrogate pair) from the end until the UTF-8 form fits.
QString cutToBytes(QString text, int maxBytes)
{
    while (!text.isEmpty() && text.toUtf8().size() > maxBytes) {
        text.chop(1);
        if (!text.isEmpty() && QChar(text.back()).isHighSurrogate())
            text.chop(1);
    }
    return text;
}

} // namespace

QString DownloadFileName::fromUrl(const QString& url)
{
    const QUrl parsed(url.trimmed());
    // The encoded path keeps an encoded "/" inside a segment; it is decoded only after the segment was taken.
    const QString path = parsed.path(QUrl::FullyEncoded);
    const QString segment = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return sanitize(decodeText(QByteArray::fromPercentEncoding(segment.toLatin1())));
}

QString DownloadFileName::fromContentDisposition(const QByteArray& header)
{
    QString plain;
    QString extended;
    for (const auto& parameter : parameters(header)) {
        if (parameter.first == "filename*" && extended.isEmpty())
            extended = extendedValue(parameter.second);
        else if (parameter.first == "filename" && plain.isEmpty())
            plain = decodeText(parameter.second);
    }
    const QString chosen = baseName(!extended.trimmed().isEmpty() ? extended : plain);
    if (chosen.trimmed().isEmpty())
        return QString();
    const QString name = sanitize(chosen);
    return name == fallback() && chosen.trimmed() != fallback() ? QString() : name;
}

QString DownloadFileName::sanitize(const QString& name)
{
    QString safe;
    safe.reserve(name.size());
    for (const QChar c : name)
        safe += isUnsafe(c) ? QLatin1Char('_') : c;
    safe = safe.trimmed();
    while (safe.endsWith(QLatin1Char('.')) || safe.endsWith(QLatin1Char(' ')))
        safe.chop(1);
    if (safe.isEmpty())
        return fallback();
    if (safe.toUtf8().size() <= kMaxBytes)
        return safe;

    const int dot = safe.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot > 0 && safe.size() - dot <= kMaxSuffixLength ? safe.mid(dot) : QString();
    const QString stem = cutToBytes(safe.left(safe.size() - suffix.size()), kMaxBytes - suffix.toUtf8().size());
    return stem.trimmed() + suffix;
}

/*
 * Turns a configured language code into an ordered list of catalogue paths and loads the first one
 * that exists and loads.
 */
#include "app/TranslationFiles.h"

#include "app/QApi.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTranslator>

QStringList TranslationFiles::candidates(const QString& appDir, const QString& lang, const QLocale& system)
{
    // A code such as "zh_TW" passes and adds "zh" after it; anything with slashes, dots or other
    // characters fails, so `lang` never adds path parts to a file name.
    static const QRegularExpression plainCode(QStringLiteral("^[A-Za-z]{2,8}(_[A-Za-z0-9]{2,8})?$"));
    QStringList codes;
    if (plainCode.match(lang).hasMatch()) {
        codes << lang;
        if (lang.contains(QLatin1Char('_')))
            codes << lang.section(QLatin1Char('_'), 0, 0);
    }
    codes << QApi::detectLanguage(system) << QStringLiteral("en");
    // Keeps first occurrences, so a code that is both configured and detected is tried once, at
    // its earliest place.
    codes.removeDuplicates();

    QStringList files;
    for (const QString& code : qAsConst(codes))
        files << appDir + QStringLiteral("/Translation_") + code + QStringLiteral(".qm");
    return files;
}

QString TranslationFiles::load(QTranslator& translator, const QString& appDir, const QString& lang)
{
    const QStringList files = candidates(appDir, lang, QLocale::system());
    for (const QString& file : files) {
        if (QFileInfo(file).isFile() && translator.load(file))
            return file;
    }
    return QString();
}

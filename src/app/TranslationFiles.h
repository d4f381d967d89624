#pragma once

#include <QString>
#include <QStringList>

class QLocale;
class QTranslator;

// The translation catalogue the client loads from its application directory: the configured language's
// ("Translation_" + code + ".qm"); when there is none for it, that of the language without its region ("zh" for
// "zh_TW"), then the system language's, then English, so that no translation key ever reaches a user as it is.
class TranslationFiles final
{
public:
    TranslationFiles() = delete;

    // The files to try, in order; a code that is not a plain language code is passed over.
    static QStringList candidates(const QString& appDir, const QString& lang, const QLocale& system);
    // Loads the first candidate that loads into `translator`; returns its path, or "" when none did.
    static QString load(QTranslator& translator, const QString& appDir, const QString& lang);
};

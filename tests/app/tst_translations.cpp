/*
 * Checks that every text lupdate extracts from the client's sources has a finished translation in
 * each shipped language, and that the running client shows those translations. initTestCase runs
 * lupdate into a temporary .ts file and keeps its keys in m_keys. everyKeyIsTranslated looks each
 * key up in the .ts sources, parsed by readTs into finished and unfinished maps, and in the .qm
 * the build placed beside the client. keysAreVisibleToLupdate scans source files for tr/translate
 * calls whose key lupdate cannot read, catalogueChoice checks the ordered catalogue paths
 * TranslationFiles::candidates returns, and clientShowsItsLanguage starts the installed client
 * against an unreachable host and waits for window titles in the expected language.
 */
#include "DesktopWindows.h"
#include "TempAppDir.h"
#include "app/TranslationFiles.h"

#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTranslator>
#include <QUuid>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>

namespace {

// A translation key: its context and its source text.
using Key = QPair<QString, QString>;

// Result of readTs: each translation element is placed in finished or unfinished according to its
// type attribute and its text; error is non-empty when the file could not be opened or the XML was
// malformed.
struct Catalogue
{
    QMap<Key, QString> finished;   // key -> translation
    QMap<Key, QString> unfinished; // keys present but not translated for users (unfinished, vanished, obsolete)
    QString error;
};

// Reads a Qt Linguist .ts file.
Catalogue readTs(const QString& path)
{
    Catalogue catalogue;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        catalogue.error = QStringLiteral("cannot read ") + path;
        return catalogue;
    }
    QXmlStreamReader xml(&file);
    // context and source carry over from the most recent name and source elements, so each
    // translation is keyed by the nearest ones before it; this depends on the .ts order, where a
    // context's name precedes its messages and a message's source precedes its translation.
    QString context;
    QString source;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            const QString type = xml.attributes().value(QStringLiteral("type")).toString();
            const QString text = xml.readElementText();
            // Only an untyped, non-blank translation is finished; anything else is recorded under
            // its type, or "empty" when it is untyped but blank. For example, <translation
            // type="unfinished"/> is stored in unfinished with the value "unfinished".
            if (type.isEmpty() && !text.trimmed().isEmpty())
                catalogue.finished.insert({context, source}, text);
            else
                catalogue.unfinished.insert({context, source}, type.isEmpty() ? QStringLiteral("empty") : type);
        }
    }
    // On malformed XML the loop stops at the error, but keys read before it stay in the maps, so
    // callers check error before using them.
    if (xml.hasError())
        catalogue.error = path + QStringLiteral(": ") + xml.errorString();
    return catalogue;
}

QString tsPath(const QString& lang)
{
    // GC_SOURCE_DIR is a string literal pasted in by concatenation; lang "zh" gives <source
    // dir>/src/resources/translations/Translation_zh.ts.
    return QStringLiteral(GC_SOURCE_DIR "/src/resources/translations/Translation_%1.ts").arg(lang);
}

QString describe(const QList<Key>& keys)
{
    // Formats keys as context::source, comma-separated, for failure messages; an empty list gives
    // an empty string.
    QStringList names;
    for (const Key& key : keys)
        names << key.first + QStringLiteral("::") + key.second;
    return names.join(QStringLiteral(", "));
}

} // namespace

// Every text the client passes through the translation system has a translation in each language it ships, and
// the client shows them: no user sees a key.
class TestTranslations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void everyKeyIsTranslated_data();
    void everyKeyIsTranslated();
    void keysAreVisibleToLupdate();
    void catalogueChoice_data();
    void catalogueChoice();
    void clientShowsItsLanguage_data();
    void clientShowsItsLanguage();

private:
    // Filled once in initTestCase and read by everyKeyIsTranslated for every language row.
    QList<Key> m_keys; // what lupdate finds in the sources
};

void TestTranslations::initTestCase()
{
    // The keys as the translators' tool sees them: lupdate over the sources, into a file of its own.
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString found = work.filePath(QStringLiteral("found.ts"));
    QProcess lupdate;
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    // "-locations none" keeps source positions out of the generated file, and GC_LUPDATE is the
    // tool path set at build time.
    lupdate.start(QStringLiteral(GC_LUPDATE), {QStringLiteral("-locations"), QStringLiteral("none"),
                                               QStringLiteral(GC_SOURCE_DIR "/src"), QStringLiteral("-ts"), found});
    // Channels are merged so that, on a non-zero exit, lupdate's error output becomes the failure
    // message on the next line.
    QVERIFY2(lupdate.waitForFinished(120000), "lupdate did not finish");
    QVERIFY2(lupdate.exitCode() == 0, lupdate.readAll().constData());
    const Catalogue catalogue = readTs(found);
    QVERIFY2(catalogue.error.isEmpty(), qPrintable(catalogue.error));
    m_keys = catalogue.unfinished.keys(); // a fresh file translates nothing yet
    // At least 20 keys must be found. An empty result, for example from a wrong source path, would
    // otherwise let every key check pass vacuously.
    QVERIFY2(m_keys.size() >= 20, qPrintable(QString::number(m_keys.size())));
}

void TestTranslations::everyKeyIsTranslated_data()
{
    QTest::addColumn<QString>("lang");
    QTest::newRow("Chinese") << QStringLiteral("zh");
    QTest::newRow("English") << QStringLiteral("en");
}

void TestTranslations::everyKeyIsTranslated()
{
    QFETCH(QString, lang);

    // In the translation source, finished...
    const Catalogue source = readTs(tsPath(lang));
    QVERIFY2(source.error.isEmpty(), qPrintable(source.error));
    QList<Key> missing;
    for (const Key& key : qAsConst(m_keys)) {
        if (!source.finished.contains(key))
            missing << key;
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("no finished translation in %1: %2")
                                               .arg(QFileInfo(tsPath(lang)).fileName(), describe(missing))));

    // ...for the keys of windows still to come too, in both languages alike...
    const Catalogue other = readTs(tsPath(lang == QLatin1String("zh") ? QStringLiteral("en") : QStringLiteral("zh")));
    QList<Key> onlyHere;
    for (auto it = source.finished.constBegin(); it != source.finished.constEnd(); ++it) {
        if (!other.finished.contains(it.key()))
            onlyHere << it.key();
    }
    QVERIFY2(onlyHere.isEmpty(), qPrintable(QStringLiteral("translated only in %1: %2").arg(lang, describe(onlyHere))));

    // ...and in the catalogue the build put beside the client.
    QTranslator built;
    // load fails when the .qm is missing or unreadable.
    QVERIFY2(built.load(QStringLiteral(GC_BIN_DIR "/Translation_") + lang + QStringLiteral(".qm")),
             "the build did not produce the catalogue");
    // missing is reused here; it is empty because the check above passed.
    for (const Key& key : qAsConst(m_keys)) {
        const QString text =
            built.translate(key.first.toUtf8().constData(), key.second.toUtf8().constData(), nullptr, -1);
        if (text.isEmpty())
            missing << key;
        else
            QCOMPARE(text, source.finished.value(key));
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not in the built catalogue: ") + describe(missing)));
}

void TestTranslations::keysAreVisibleToLupdate()
{
    // A key handed to tr() or translate() as a variable is invisible to lupdate and so never translated, unless
    // the file marks its keys with QT_TR_NOOP / QT_TRANSLATE_NOOP where they are written.
    static const QRegularExpression call(QStringLiteral(R"(\b(tr|translate)\s*\(\s*([^,)]*)(,\s*([^,)]*))?)"));
    QStringList offenders;
    QDirIterator it(QStringLiteral(GC_SOURCE_DIR "/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // One use of either macro anywhere in a file exempts every call in that file.
        const bool marksKeys =
            text.contains(QLatin1String("QT_TR_NOOP")) || text.contains(QLatin1String("QT_TRANSLATE_NOOP"));
        QRegularExpressionMatchIterator matches = call.globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            const bool isTr = match.captured(1) == QLatin1String("tr");
            const QString keyArgument = (isTr ? match.captured(2) : match.captured(4)).trimmed();
            if (keyArgument.startsWith(QLatin1Char('"')) || marksKeys)
                continue;
            // The line number is the count of newlines before the match start plus one: a match on
            // the third line has two newlines before it, which gives 3.
            const int line = text.left(match.capturedStart()).count(QLatin1Char('\n')) + 1;
            // Cuts the source directory and the slash after it, so the report shows paths relative
            // to the source root.
            offenders << QStringLiteral("%1:%2").arg(path.mid(int(strlen(GC_SOURCE_DIR)) + 1)).arg(line);
        }
    }
    QVERIFY2(offenders.isEmpty(), qPrintable(QStringLiteral("keys lupdate cannot see: ") + offenders.join(' ')));
}

void TestTranslations::catalogueChoice_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("system");
    QTest::addColumn<QStringList>("codes");

    // The expected list is in order: the configured language, its base language when it has a
    // region, the system language when it differs, and en always last.
    QTest::newRow("configured language") << "zh"
                                         << "en_US" << QStringList{"zh", "en"};
    QTest::newRow("a region falls back to its language") << "zh_TW"
                                                         << "en_US" << QStringList{"zh_TW", "zh", "en"};
    QTest::newRow("language without a catalogue, system Chinese") << "de"
                                                                  << "zh_CN" << QStringList{"de", "zh", "en"};
    // "autolocate" is not used as a code; the system's zh takes its place.
    QTest::newRow("literal autolocate") << "autolocate"
                                        << "zh_CN" << QStringList{"zh", "en"};
    // A value that is not a language code is dropped and only the system language remains; with
    // the C locale only en is left.
    QTest::newRow("not a language code") << "../../etc/x"
                                         << "fr_FR" << QStringList{"fr", "en"};
    QTest::newRow("empty") << ""
                           << "C" << QStringList{"en"};
}

void TestTranslations::catalogueChoice()
{
    QFETCH(QString, lang);
    QFETCH(QString, system);
    QFETCH(QStringList, codes);
    QStringList expected;
    for (const QString& code : qAsConst(codes))
        expected << QStringLiteral("/app/Translation_") + code + QStringLiteral(".qm");
    // "/app" is only the directory prefix; the full candidate paths are compared in order.
    QCOMPARE(TranslationFiles::candidates(QStringLiteral("/app"), lang, QLocale(system)), expected);
}

void TestTranslations::clientShowsItsLanguage_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("systemLocale");
    QTest::addColumn<QString>("loadingTitle");
    QTest::addColumn<QString>("errorTitle");

    QTest::newRow("English") << "en"
                             << "C.UTF-8"
                             << "Signing in"
                             << "Loading failed";
    QTest::newRow("Chinese") << "zh"
                             << "C.UTF-8" << QStringLiteral("正在登录") << QStringLiteral("加载失败");
    // de has no catalogue, so the English text is expected.
    QTest::newRow("language without a catalogue") << "de"
                                                  << "C.UTF-8"
                                                  << "Signing in"
                                                  << "Loading failed";
    // With autolocate, the language comes from the zh_CN locale the process environment supplies.
    QTest::newRow("from a Chinese system") << "autolocate"
                                           << "zh_CN.UTF-8" << QStringLiteral("正在登录") << QStringLiteral("加载失败");
}

void TestTranslations::clientShowsItsLanguage()
{
    // The real client, with a storefront it cannot reach: the loading window, then the load error box, both titled
    // in the language of the configuration.
    QFETCH(QString, lang);
    QFETCH(QString, systemLocale);
    QFETCH(QString, loadingTitle);
    QFETCH(QString, errorTitle);
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (run through scripts/test)");
    // Checked up front so that a missing tool fails with a message naming it.
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool missing (scripts/setup)");

    TempAppDir dir;
    // A fresh UUID gives each run its own productCode, and the appName uses the UUID's first eight
    // characters. Port 9 on localhost is the unreachable storefront.
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    dir.writeFile(QStringLiteral("config"), QStringLiteral(R"({"apiHost":"http://127.0.0.1:9","appName":"Lang %1",)"
                                                           R"("productCode":"%2","lang":"%3"})")
                                                .arg(id.left(8), id, lang)
                                                .toUtf8());
    dir.installClient();
    // The client directory must contain at least the English catalogue, the fallback every
    // candidate list ends with.
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("Translation_en.qm"))));

    QProcess client;
    client.setProgram(dir.filePath(QStringLiteral("gamecenter")));
    client.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The XDG directories point inside the temporary directory, so the client reads and writes
    // nothing under the real home.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        env.insert(QString::fromLatin1(name), dir.filePath(QStringLiteral("home/") + QLatin1String(name)));
    env.insert(QStringLiteral("LANG"), systemLocale);
    // LC_ALL takes precedence over the other locale variables, so setting both makes systemLocale
    // the locale the client sees.
    env.insert(QStringLiteral("LC_ALL"), systemLocale);
    env.insert(QStringLiteral("GAMECENTER_TEST_LOAD_TIMEOUT_MS"), QStringLiteral("3000"));
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.start();
    QVERIFY(client.waitForStarted());
    // The guard runs on every exit, including an early return from a failed QVERIFY. It terminates
    // the client, waits 10 s, and kills it if it is still running.
    const auto stop = qScopeGuard([&client] {
        client.terminate();
        if (!client.waitForFinished(10000)) {
            client.kill();
            client.waitForFinished();
        }
    });

    QVERIFY2(DesktopWindows::waitForTitle(client.processId(), loadingTitle), qPrintable(loadingTitle));
    // The error box only appears after loading fails, so it gets a longer wait of 60000 ms than
    // the loading window.
    QVERIFY2(DesktopWindows::waitForTitle(client.processId(), errorTitle, 60000), qPrintable(errorTitle));
}

QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"

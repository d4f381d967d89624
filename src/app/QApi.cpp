/*
 * Holds the client's configuration: fixed facts read once at construction from the program folder
 * (channel_id.txt and the JSON config file), and the user settings kept as a JSON file under
 * Data/conf. The settings are cached in m_systemConf behind a read-write lock; every change reads
 * the file afresh through loadSystemConf, merges into it, writes through saveSystemConf, reloads
 * the cache and emits systemConfHasUpate. Changes coming from a page pass isPageSettingAllowed
 * first, which limits the keys and checks a chosen install folder. The remaining methods derive
 * install, version and helper-process information from the cached settings and m_appDir.
 */
#include "app/QApi.h"

#include "app/CTool.h"
#include "baselibs/Json.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace {

// Appended to m_appDir by settingsFilePath.
const QString kSettingsFile = QStringLiteral("/Data/conf/35967744223239575160075770677918");
const QString kDefaultProductCode = QStringLiteral("5f3c9a1e7b2d4c86a0e19f47d3b8c265");
const QString kDefaultAppName = QStringLiteral("Tarvo Game Center");

// Keys copied from the settings file when present as strings.
// "h5closeSound" (browser games start muted) has no default; without it games start with sound.
const char* const kStoredSettingKeys[] = {"useSound",     "autoLauch",   "showAfterCloseGame", "laucherAppAfter",
                                          "deviceJiasu",  "closeAction", "downloadLimit",      "downloadLimitRate",
                                          "downloadPath", "h5closeSound"};
// The keys of the settings table, all a page may change; the derived links are rebuilt at every load.
const char* const kPageSettingKeys[] = {"useSound",
                                        "autoLauch",
                                        "showAfterCloseGame",
                                        "laucherAppAfter",
                                        "closeAction",
                                        "downloadPath",
                                        "userSelectInstallPath",
                                        "downloadLimit",
                                        "downloadLimitRate",
                                        "deviceJiasu",
                                        "debug",
                                        "h5closeSound"};
// A settings text counts as valid only when each of these is a JSON string; loadSystemConf gives
// every one of them a default, so any map it returns passes the check once serialized.
const char* const kRequiredSettingKeys[] = {"useSound", "showAfterCloseGame", "downloadLimit", "laucherAppAfter",
                                            "closeAction"};

// The shared object handed out by instance(); cleared by resetInstance and by the destructor of
// that object.
QApi* g_instance = nullptr;
// Read only when instance() creates a new object, so it must be set before the first call or
// before a reset.
QString g_appDirOverride;

std::string toStd(const QString& text)
{
    return text.toUtf8().toStdString();
}

QString fromStd(const std::string& text)
{
    // The explicit length keeps any embedded NUL bytes instead of stopping at the first one.
    return QString::fromUtf8(text.data(), int(text.size()));
}

QString runningProgramDir()
{
    // Without an application object, as before QCoreApplication is made, the folder of the running
    // executable is asked from Platform instead.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(Platform::instance()->executablePath()).absolutePath();
}

bool isPageKey(const QString& key)
{
    // Exact, case-sensitive match against the page table.
    return std::any_of(std::begin(kPageSettingKeys), std::end(kPageSettingKeys),
                       [&key](const char* name) { return key == QLatin1String(name); });
}

// A hand-written path ("/home/me/Games" or "D:/Games"); base64 never starts with "/" nor holds ":".
bool isPlainPath(const QString& value)
{
    return value.startsWith(QLatin1Char('/')) || value.contains(QLatin1Char(':'));
}

// Whether `path` names a folder, or one could be made there: its nearest existing ancestor is a writable folder.
bool folderExistsOrCanBeMade(const QString& path)
{
    // Walks upward until something exists. For "/home/me/Games/new" with only "/home/me/Games"
    // present, that folder must be writable; when the path itself exists it need only be a folder.
    // Reaching the root, whose parent is itself, without finding anything gives false.
    QString current = QDir::cleanPath(path);
    for (;;) {
        const QFileInfo info(current);
        if (info.exists())
            return info.isDir() && (current == QDir::cleanPath(path) || info.isWritable());
        const QString parent = info.absolutePath();
        if (parent == current)
            return false;
        current = parent;
    }
}

// The install folder a page sent: base64 of UTF-8 bytes, decoded; an empty string when it is not that.
QString decodeInstallPath(const QString& value, QString* reason)
{
    // The Latin-1 and UTF-8 forms agree only for pure ASCII text, and strict decoding rejects any
    // character outside the base64 alphabet.
    const auto decoded = QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (value.toLatin1() != value.toUtf8() || decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok) {
        *reason = QStringLiteral("the install folder is not base64");
        return {};
    }
    const QString path = QString::fromUtf8(*decoded);
    // Re-encoding must give back the same bytes, which rejects invalid UTF-8; a NUL would cut the
    // path short in file-system calls.
    if (path.toUtf8() != *decoded || path.contains(QChar(0))) {
        *reason = QStringLiteral("the install folder is not UTF-8 text");
        return {};
    }
    return path;
}

} // namespace

// A given appDir is cleaned; an empty one falls back to the running program's folder.
QApi::QApi(const QString& appDir, QObject* parent)
    : QObject(parent)
    , m_appDir(appDir.isEmpty() ? runningProgramDir() : QDir::cleanPath(appDir))
    , m_productCode(kDefaultProductCode)
    , m_appName(kDefaultAppName)
    , m_oversea(QStringLiteral("0"))
    , m_openId(QStringLiteral("vizeVadaviv"))
    , m_mustLogin(QStringLiteral("0"))
    , m_single(QStringLiteral("0"))
    , m_gameProcess{Platform::instance()->programFileName(QStringLiteral("hpatchz")),
                    Platform::instance()->programFileName(QStringLiteral("hdiffz"))}
    , m_lang(QStringLiteral("autolocate"))
    , m_channelCode(QStringLiteral("default"))
{
    // The config must be read before the settings load, because the derived agreement, privacy and
    // licence links are built from m_website, m_productCode and the URLs it sets.
    readChannelFile();
    readConfigFile();
    const SettingsMap settings = loadSystemConf();
    {
        // The file is read without the lock held; only the swap of the finished map happens under
        // the write lock.
        QWriteLocker locker(&m_settingsLock);
        m_systemConf = settings;
    }
    emit systemConfHasUpate();
}

QApi::~QApi()
{
    if (g_instance == this)
        g_instance = nullptr;
}

QApi* QApi::instance()
{
    if (!g_instance)
        g_instance = new QApi(g_appDirOverride); // lives for the process; resetInstance() replaces it
    return g_instance;
}

// g_instance is cleared before the delete, so the next instance() builds a fresh object from the
// current override.
void QApi::resetInstance()
{
    QApi* old = g_instance;
    g_instance = nullptr;
    delete old;
}

void QApi::setApplicationDirOverride(const QString& appDir)
{
    g_appDirOverride = appDir;
}

QString QApi::settingsFilePath() const
{
    return m_appDir + kSettingsFile;
}

QString QApi::logDir() const
{
    return m_appDir + QStringLiteral("/Data/logs");
}

void QApi::readChannelFile()
{
    const QString text = CTool::readTextFile(m_appDir + QStringLiteral("/channel_id.txt"));
    // The file content is taken whole, a trailing newline included.
    if (!text.isEmpty())
        m_channelCode = text;
}

void QApi::readConfigFile()
{
    const QString text = CTool::readTextFile(m_appDir + QStringLiteral("/config"));
    if (text.isEmpty())
        return;
    Json::Object config;
    if (!config.parse(toStd(text)))
        return;

    // Every string member is kept for configString, whether or not a field below also takes it.
    for (const auto& member : config) {
        if (member.second.is<Json::String>())
            m_configStrings.insert(fromStd(member.first), fromStd(member.second.get<Json::String>()));
    }
    const auto takeString = [&config](const char* key, QString& field) {
        if (config.has<Json::String>(key))
            field = fromStd(config.get<Json::String>(key));
    };
    takeString("apiHost", m_apiHost);
    // The slash is added only when the config names a host; otherwise m_apiHost keeps its default.
    if (config.has<Json::String>("apiHost"))
        m_apiHost += QLatin1Char('/');
    takeString("productCode", m_productCode);
    takeString("website", m_website);
    takeString("appName", m_appName);
    takeString("oversea", m_oversea);
    takeString("paySite", m_paySite);
    takeString("fixLocalpath", m_fixLocalpath);
    takeString("openId", m_openId);
    takeString("loginParams", m_loginParams);
    takeString("mustLogin", m_mustLogin);
    takeString("theme", m_theme);
    takeString("single", m_single);
    takeString("agreementUrl", m_agreementUrl);
    takeString("privacyUrl", m_privacyUrl);
    takeString("license", m_license);
    if (config.has<Json::Number>("spaceCheckRate")) {
        const double rate = config.get<Json::Number>("spaceCheckRate");
        // Truncated like a C cast, but a NaN or out-of-range number keeps the default instead of being undefined.
        if (std::isfinite(rate) && rate > std::numeric_limits<int>::min() && rate < std::numeric_limits<int>::max())
            m_spaceCheckRate = int(rate);
    }
    if (config.has<Json::String>("useHidiffz"))
        m_useHidiffz = 1;
    if (config.has<Json::Array>("gameProcess")) {
        const Json::Array& names = config.get<Json::Array>("gameProcess");
        for (size_t i = 0; i < names.size(); ++i) {
            if (names.has<Json::String>(i))
                m_gameProcess.append(fromStd(names.get<Json::String>(i)));
        }
    }
    // Without a "lang" string m_lang stays the literal "autolocate"; only an explicit "autolocate"
    // in the config triggers detection.
    if (config.has<Json::String>("lang")) {
        m_lang = fromStd(config.get<Json::String>("lang"));
        if (m_lang == QLatin1String("autolocate"))
            m_lang = detectLanguage(QLocale::system());
    }
}

QString QApi::configString(const QString& key, const QString& defaultValue) const
{
    return m_configStrings.value(key, defaultValue);
}

QString QApi::detectLanguage(const QLocale& locale)
{
    const QLocale::Language language = locale.language();
    const QLocale::Country country = locale.country();
    // The first matching test wins: English in Hong Kong gives "en", Chinese in Taiwan gives "zh",
    // and only another language in Hong Kong or Taiwan reaches "zh_TW".
    if (language == QLocale::English)
        return QStringLiteral("en");
    if (language == QLocale::Chinese)
        return QStringLiteral("zh");
    if (country == QLocale::HongKong || country == QLocale::Taiwan)
        return QStringLiteral("zh_TW");
    if (country == QLocale::Thailand)
        return QStringLiteral("th");
    if (language == QLocale::Japanese || country == QLocale::Japan)
        return QStringLiteral("jp");
    if (language == QLocale::Spanish)
        return QStringLiteral("es");
    if (language == QLocale::Portuguese)
        return QStringLiteral("pt");
    if (language == QLocale::Arabic)
        return QStringLiteral("ar");
    if (language == QLocale::German || country == QLocale::Germany)
        return QStringLiteral("de");
    if (language == QLocale::French)
        return QStringLiteral("fr");
    if (language == QLocale::Italian || country == QLocale::Italy)
        return QStringLiteral("it");
    if (language == QLocale::Russian || country == QLocale::Russia)
        return QStringLiteral("ru");
    return QStringLiteral("en");
}

bool QApi::isValidSettingsText(const QString& text)
{
    Json::Object settings;
    if (!settings.parse(toStd(text)))
        return false;
    for (const char* key : kRequiredSettingKeys) {
        if (!settings.has<Json::String>(key))
            return false;
    }
    return true;
}

QString QApi::systemConf(const QString& key, const QString& defaultValue) const
{
    QReadLocker locker(&m_settingsLock);
    return m_systemConf.value(key, defaultValue);
}

QApi::SettingsMap QApi::systemConfMap() const
{
    QReadLocker locker(&m_settingsLock);
    return m_systemConf;
}

// Always starts from the defaults and the derived links, so a missing, unreadable or invalid
// settings file yields the defaults alone; a valid one overrides only the keys it holds as
// strings.
QApi::SettingsMap QApi::loadSystemConf()
{
    SettingsMap map{
        {QStringLiteral("useSound"), QStringLiteral("1")},
        {QStringLiteral("autoLauch"), QStringLiteral("0")},
        {QStringLiteral("showAfterCloseGame"), QStringLiteral("1")},
        {QStringLiteral("laucherAppAfter"), QStringLiteral("1")},
        {QStringLiteral("closeAction"), QStringLiteral("0")},
        {QStringLiteral("downloadPath"), QString()},
        {QStringLiteral("userSelectInstallPath"), QString()},
        {QStringLiteral("downloadLimit"), QStringLiteral("0")},
        {QStringLiteral("downloadLimitRate"), QString()},
        {QStringLiteral("deviceJiasu"), QStringLiteral("1")},
        {QStringLiteral("debug"), QStringLiteral("0")},
    };

    QString agreement =
        m_website + QStringLiteral("/agreement/show/type/1/productCode/") + m_productCode + QStringLiteral(".html");
    // A configured URL replaces the built one only when it contains "http".
    if (!m_agreementUrl.isEmpty() && m_agreementUrl.contains(QLatin1String("http")))
        agreement = m_agreementUrl;
    QString privateUrl =
        m_website + QStringLiteral("/agreement/show/type/2/productCode/") + m_productCode + QStringLiteral(".html");
    if (!m_privacyUrl.isEmpty() && m_privacyUrl.contains(QLatin1String("http")))
        privateUrl = m_privacyUrl;
    map.insert(QStringLiteral("agreement"), agreement);
    map.insert(QStringLiteral("privateUrl"), privateUrl);
    map.insert(QStringLiteral("licenseUrl"), m_license);

    const QString path = settingsFilePath();
    if (!QFile::exists(path))
        return map;
    const QString text = CTool::readTextFile(path);
    Json::Object file;
    // One missing required key makes the whole file ignored, not just that key.
    if (!isValidSettingsText(text) || !file.parse(toStd(text)))
        return map;

    for (const char* key : kStoredSettingKeys) {
        if (file.has<Json::String>(key))
            map.insert(QString::fromLatin1(key), fromStd(file.get<Json::String>(key)));
    }
    if (file.has<Json::String>("debug")) {
        const QString debug = fromStd(file.get<Json::String>("debug"));
        // Only "0" or "1" is stored; any other value, "0" included, leads to the log folder being
        // deleted, and the debug flag is only ever switched on here.
        if (debug == QLatin1String("0") || debug == QLatin1String("1"))
            map.insert(QStringLiteral("debug"), debug);
        if (debug == QLatin1String("1"))
            m_debug.store(true, std::memory_order_relaxed);
        else
            CTool::removeDirRecursive(logDir(), m_appDir);
    }
    if (file.has<Json::String>("userSelectInstallPath")) {
        const QString value = fromStd(file.get<Json::String>("userSelectInstallPath"));
        // A hand-written folder is turned into base64, so the map holds that key base64-encoded
        // whichever way it was written.
        map.insert(QStringLiteral("userSelectInstallPath"), isPlainPath(value) ? CTool::toBase64(value) : value);
    }
    return map;
}

void QApi::saveSystemConf(const QString& jsonText)
{
    // An invalid text is dropped without a write, reload or signal.
    if (!isValidSettingsText(jsonText))
        return;
    const QString path = settingsFilePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Written aside and renamed, so a crash or a full disk never leaves half a settings file.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        file.write(jsonText.toUtf8());
        if (!file.commit())
            qWarning() << "could not save the settings file" << path << file.errorString();
    }
    // The reload and the signal happen even when the write failed, so the cache then reflects the
    // old file.
    const SettingsMap settings = loadSystemConf();
    {
        QWriteLocker locker(&m_settingsLock);
        m_systemConf = settings;
    }
    emit systemConfHasUpate();
}

QString QApi::settingsToJson(const SettingsMap& settings)
{
    Json::Object object;
    for (auto it = settings.constBegin(); it != settings.constEnd(); ++it)
        object << toStd(it.key()) << toStd(it.value());
    QString text = fromStd(object.json());
    // Strips every newline and tab from the writer's output, giving one line of JSON.
    text.remove(QLatin1Char('\n'));
    text.remove(QLatin1Char('\t'));
    return text;
}

void QApi::setSystemConfValue(const QString& key, const QString& value)
{
    // No key or value check happens here; values from a page go through setSystemConfFromPage
    // instead.
    SettingsMap map = loadSystemConf();
    map.insert(key, value);
    saveSystemConf(settingsToJson(map));
}

bool QApi::isPageSettingAllowed(const QString& key, const QString& value, QString* reason)
{
    QString ignored;
    // Lets callers pass a null reason; why is cleared first so that a non-empty one afterwards
    // signals failure.
    QString& why = reason ? *reason : ignored;
    why.clear();
    if (!isPageKey(key)) {
        why = QStringLiteral("not a setting a page may change");
        return false;
    }
    // Every other page key accepts any value, and an empty install folder is allowed, which falls
    // back to the default folder.
    if (key != QLatin1String("userSelectInstallPath") || value.isEmpty())
        return true;
    const QString path = decodeInstallPath(value, &why);
    // decodeInstallPath fills why only when it fails.
    if (!why.isEmpty())
        return false;
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
        why = QStringLiteral("the install folder is not an absolute path");
        return false;
    }
    if (!folderExistsOrCanBeMade(path)) {
        why = QStringLiteral("the install folder neither exists nor can be made");
        return false;
    }
    return true;
}

bool QApi::setSystemConfFromPage(const QString& key, const QString& value)
{
    QString reason;
    if (!isPageSettingAllowed(key, value, &reason)) {
        qWarning() << "updateSystemConf refused:" << key.left(80) << reason.toUtf8().constData();
        return false;
    }
    setSystemConfValue(key, value);
    return true;
}

bool QApi::saveSystemConfFromPage(const QString& jsonText)
{
    Json::Object page;
    // All or nothing: any non-text member or refused value rejects the whole text and nothing is
    // written, while keys a page may not change are only skipped.
    if (!isValidSettingsText(jsonText) || !page.parse(toStd(jsonText))) {
        qWarning() << "saveSystemConf refused: not a settings text";
        return false;
    }
    SettingsMap changes;
    for (const auto& member : page) {
        const QString key = fromStd(member.first);
        if (!member.second.is<Json::String>()) {
            qWarning() << "saveSystemConf refused:" << key.left(80) << "is not a text";
            return false;
        }
        if (!isPageKey(key)) {
            qDebug() << "saveSystemConf skips" << key.left(80) << "not a setting a page may change";
            continue;
        }
        const QString value = fromStd(member.second.get<Json::String>());
        QString reason;
        // A value the page only sent back unchanged stays acceptable: an install folder that went missing since it
        // was chosen must not block every other change.
        if (value != systemConf(key) && !isPageSettingAllowed(key, value, &reason)) {
            qWarning() << "saveSystemConf refused:" << key.left(80) << reason.toUtf8().constData();
            return false;
        }
        changes.insert(key, value);
    }
    // Changes are merged onto a fresh read of the file, so keys the page left out keep their
    // stored values.
    SettingsMap map = loadSystemConf();
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        map.insert(it.key(), it.value());
    saveSystemConf(settingsToJson(map));
    return true;
}

QString QApi::systemConfForPage() const
{
    // The page gets base64 of the one-line JSON of the cached settings, derived links included.
    return CTool::toBase64(settingsToJson(systemConfMap()));
}

QString QApi::defaultInstallDir(const QString& productId) const
{
    return m_appDir + QStringLiteral("/Data/download/games/") + productId + QStringLiteral("/install");
}

QString QApi::installPath(const QString& productId) const
{
    const QString selected = systemConf(QStringLiteral("userSelectInstallPath"));
    // A chosen folder is returned as decoded, with no slash added, while the default one always
    // ends in "/".
    if (!selected.isEmpty())
        return CTool::fromBase64(selected);
    return defaultInstallDir(productId) + QLatin1Char('/');
}

bool QApi::startCommandExists(const QString& productId, const QString& startCommand, const QString& fileName) const
{
    const QString selected = systemConf(QStringLiteral("userSelectInstallPath"));
    const QString dir = selected.isEmpty() ? defaultInstallDir(productId) : CTool::fromBase64(selected);
    QString command = startCommand;
    command.replace(QLatin1String("APP_PATH"), dir);
    if (command.contains(QLatin1String("FILENAME"))) {
        // Commands name the program without the OS's suffix where the suffix is empty.
        const QString placeholder = Platform::instance()->programFileName(QStringLiteral("FILENAME"));
        // The placeholder is whatever programFileName makes of "FILENAME", so a command must write
        // it with the same suffix to have it replaced.
        command.replace(placeholder, fileName);
    }
    return QFileInfo(command).isFile();
}

QMap<QString, QString> QApi::readVersionData(const QString& installDirectory) const
{
    // Only a last "install" component goes: a chosen folder may well have "/install" inside its path.
    QString dir = QDir::cleanPath(installDirectory);
    // "/games/x/install" becomes "/games/x", and the file read is "/games/x/version.data".
    if (dir.endsWith(QLatin1String("/install")))
        dir.chop(int(qstrlen("/install")));
    return readVersionFile(dir + QStringLiteral("/version.data"));
}

QMap<QString, QString> QApi::readVersionFile(const QString& path) const
{
    QMap<QString, QString> version{
        {QStringLiteral("versionNo"), QStringLiteral("1")},
        {QStringLiteral("versionName"), QStringLiteral("1.0.0")},
        {QStringLiteral("baseVersionNo"), QStringLiteral("0")},
    };
    // Each of the three fields keeps its default unless the file holds it as a string.
    if (!QFile::exists(path))
        return version;
    const QString text = CTool::readTextFile(path);
    // Logged only when debugging is on, as CTool::log checks.
    CTool::log(text);
    Json::Object data;
    if (!data.parse(toStd(text)))
        return version;
    for (const char* key : {"versionNo", "versionName", "baseVersionNo"}) {
        if (data.has<Json::String>(key))
            version.insert(QString::fromLatin1(key), fromStd(data.get<Json::String>(key)));
    }
    return version;
}

QString QApi::versionFileDir(const QString& productId) const
{
    const QString selected = systemConf(QStringLiteral("userSelectInstallPath"));
    // A chosen folder is used directly, while the default is the product folder, one level above
    // its install folder.
    if (!selected.isEmpty())
        return QDir::cleanPath(CTool::fromBase64(selected));
    return m_appDir + QStringLiteral("/Data/download/games/") + productId;
}

QString QApi::mainPageBase() const
{
    return m_apiHost + QStringLiteral("/app/vizeVadaviv");
}

void QApi::killHelperProcesses() const
{
    Platform* platform = Platform::instance();
    for (int i = 0; i < m_gameProcess.size(); ++i) {
        const QString& name = m_gameProcess.at(i);
        qDebug() << "try to kill process =>" << name;
        // The client's own helper programs are ended only where this client runs them from: a program of the same
        // name elsewhere (a user's own archiver, another installation, a test) is none of its business.
        const bool ownHelper = i < kHelperProgramCount;
        // Entries below kHelperProgramCount, the helper names the constructor puts first, are
        // matched only within m_appDir; names appended from the config get an empty folder.
        platform->killProcesses(name, ownHelper ? m_appDir : QString());
    }
}

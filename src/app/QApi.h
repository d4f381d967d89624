#pragma once

#include <QHash>
#include <QMap>
#include <QObject>
#include <QReadWriteLock>
#include <QStringList>

#include <atomic>

class QLocale;

// The process-wide configuration: the read-only product files next to the
// program, the user's system settings under Data/conf, and the path rules that
// several parts of the client share (data directory, install directory, version file).
class QApi final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QApi)

public:
    using SettingsMap = QMap<QString, QString>;

    static constexpr int kLauncherVersionNo = 1120;
    static constexpr const char* kLauncherVersionName = "Standard 1.2.0";

    // Builds the configuration for the program in `appDir` (empty: the running program's directory).
    explicit QApi(const QString& appDir = {}, QObject* parent = nullptr);
    ~QApi() override;

    static QApi* instance();
    // Forgets the process-wide object; the next instance() builds a new one.
    static void resetInstance();
    // Tests only: the application directory that instance() uses instead of the program's own.
    static void setApplicationDirOverride(const QString& appDir);

    // The language code for a locale, as chosen for "autolocate".
    static QString detectLanguage(const QLocale& locale);
    // Whether a settings text may be stored: it parses and holds the required string keys.
    static bool isValidSettingsText(const QString& text);

    QString applicationDir() const { return m_appDir; }
    QString settingsFilePath() const;
    QString logDir() const;

    QString apiHost() const { return m_apiHost; }
    QString productCode() const { return m_productCode; }
    QString website() const { return m_website; }
    QString appName() const { return m_appName; }
    QString oversea() const { return m_oversea; }
    QString paySite() const { return m_paySite; }
    QString fixLocalpath() const { return m_fixLocalpath; }
    QString openId() const { return m_openId; }
    QString loginParams() const { return m_loginParams; }
    QString mustLogin() const { return m_mustLogin; }
    QString theme() const { return m_theme; }
    QString single() const { return m_single; }
    int spaceCheckRate() const { return m_spaceCheckRate; }
    QString agreementUrl() const { return m_agreementUrl; }
    QString privacyUrl() const { return m_privacyUrl; }
    QString license() const { return m_license; }
    int useHidiffz() const { return m_useHidiffz; }
    QStringList gameProcess() const { return m_gameProcess; }
    QString lang() const { return m_lang; }
    QString channelCode() const { return m_channelCode; }
    int versionNo() const { return kLauncherVersionNo; }
    QString versionName() const { return QString::fromLatin1(kLauncherVersionName); }
    bool isDebug() const { return m_debug.load(std::memory_order_relaxed); }
    // Any string key of "config", for deployment settings that have no field of their own.
    QString configString(const QString& key, const QString& defaultValue = {}) const;

    QString systemConf(const QString& key, const QString& defaultValue = {}) const;
    SettingsMap systemConfMap() const;
    SettingsMap loadSystemConf();
    void saveSystemConf(const QString& jsonText);
    void setSystemConfValue(const QString& key, const QString& value);
    // A change asked for by a web page: saved only when `isPageSettingAllowed` accepts it; a refusal is
    // logged. Returns whether the change was accepted.
    bool setSystemConfFromPage(const QString& key, const QString& value);
    // Pages may set only the keys of the settings table (not the links derived from the configuration), and
    // "userSelectInstallPath" only to "" or to base64 of the UTF-8 bytes of an absolute path that names a
    // folder or a place where one can be made. `reason` receives why a change is refused.
    static bool isPageSettingAllowed(const QString& key, const QString& value, QString* reason = nullptr);
    // A whole settings object saved by the settings page. Stored only when it is a valid settings text whose
    // members are all strings and every key a page may change has a value `isPageSettingAllowed` accepts;
    // other keys are skipped (logged). Settings the text does not carry keep their stored values. Returns
    // whether the text was stored.
    bool saveSystemConfFromPage(const QString& jsonText);
    // The settings as base64 of their one-line JSON text, for setSystemConf('…') in pages.
    QString systemConfForPage() const;

    QString installPath(const QString& productId) const;
    // Whether the start command, with APP_PATH and FILENAME filled in, names an existing file.
    bool startCommandExists(const QString& productId, const QString& startCommand, const QString& fileName) const;
    // The version of the game in `installDirectory`: its "version.data", which lies in that folder, or in its
    // parent when the folder is the "install" folder of a game's download folder.
    QMap<QString, QString> readVersionData(const QString& installDirectory) const;
    // The same for a version file given by its path; the defaults when it is missing or unreadable.
    QMap<QString, QString> readVersionFile(const QString& path) const;
    // Where a product's version file lies: the chosen install folder when there is one, else the product's
    // download folder.
    QString versionFileDir(const QString& productId) const;
    QString mainPageBase() const;
    void killHelperProcesses() const;

    // The settings map as one line of JSON (no line feeds or tabs).
    static QString settingsToJson(const SettingsMap& settings);

signals:
    void systemConfHasUpate();

private:
    void readChannelFile();
    void readConfigFile();
    QString defaultInstallDir(const QString& productId) const;

    // m_gameProcess starts with the client's own helper programs, then the names the configuration adds.
    static constexpr int kHelperProgramCount = 2;
    QString m_appDir;
    QString m_apiHost;
    QString m_productCode;
    QString m_website;
    QString m_appName;
    QString m_oversea;
    QString m_paySite;
    QString m_fixLocalpath;
    QString m_openId;
    QString m_loginParams;
    QString m_mustLogin;
    QString m_theme;
    QString m_single;
    int m_spaceCheckRate = 2;
    QString m_agreementUrl;
    QString m_privacyUrl;
    QString m_license;
    int m_useHidiffz = 0;
    QStringList m_gameProcess;
    QString m_lang;
    QString m_channelCode;
    QHash<QString, QString> m_configStrings;
    std::atomic<bool> m_debug{false};

    // The task pipeline reads settings from its own thread while the GUI thread saves them.
    mutable QReadWriteLock m_settingsLock;
    SettingsMap m_systemConf;
};

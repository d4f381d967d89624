/*
 * Checks CredentialStore, which writes a uid and token as JSON to a fixed-name file in the
 * product's cache folder. The file holds AES-128 ECB, zero-padded ciphertext as Base64, under a
 * key derived from the platform's machine identity. initTestCase writes a config with a unique
 * product code into a temporary app dir, installs FakePlatform and resets the QApi instance so the
 * store sees both; init restores the identity and clears the file before each test. Tests change
 * FakePlatform::identity to switch keys and build or decode expected files with QAESEncryption,
 * independently of the store. The tests cover key derivation, file layout, rejection of bad or
 * non-regular files, permissions, failure reporting and concurrent loads.
 */
#include "TempAppDir.h"
#include "account/CredentialStore.h"
#include "account/QAESEncryption.h"
#include "app/QApi.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <QtTest>

#include <atomic>
#include <memory>
#include <sys/stat.h>

using Credentials = QMap<QString, QString>;

namespace {

// 32 characters; the derived key uses only the first 16.
const QByteArray kIdentity = "0123456789abcdef0123456789abcdef";

// Only the machine identity matters here; the rest answers harmlessly.
class FakePlatform final : public Platform
{
public:
    // Answers from the running test binary; the other overrides return empty or false so nothing
    // outside the test is touched.
    QString executablePath() const override { return QCoreApplication::applicationFilePath(); }
    QString programFileName(const QString& baseName) const override { return baseName; }
    void killProcesses(const QString&, const QString&) override {}
    // Tests assign identity between calls to change the key the store derives.
    QByteArray machineIdentity() const override { return identity; }
    bool setLaunchAtLogon(const QString&, const QString&, bool) override { return false; }
    void installCrashHandler() override {}
    bool startDetached(const QString&, const QStringList&, const QString&) override { return false; }
    bool makeExecutable(const QString&) override { return false; }
    bool isExecutableFile(const QString&) const override { return false; }
    QString shellProgram() const override { return QString(); }
    QStringList installerSuffixes() const override { return {}; }

    // init resets this to kIdentity before every test.
    QByteArray identity = kIdentity;
};

// Builds the exact map loadCredentials returns for a good file: the two keys uid and token.
Credentials credentials(const QString& uid, const QString& token)
{
    return {{QStringLiteral("uid"), uid}, {QStringLiteral("token"), token}};
}

// A file that cannot be opened reads as empty, the same as an empty file.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed QVERIFY or QCOMPARE returns from this helper only; the failure is still recorded, but
// the caller goes on.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), qint64(content.size()));
}

// What a file holds for the given plaintext under the given key, built without the store.
QByteArray encryptedFile(const QByteArray& plaintext, const QByteArray& key)
{
    // encode is called without an IV, which ECB does not use.
    return QAESEncryption(QAESEncryption::AES_128, QAESEncryption::ECB, QAESEncryption::ZERO)
        .encode(plaintext, key)
        .toBase64();
}

QByteArray decryptFile(const QByteArray& content, const QByteArray& key)
{
    // The result keeps the zero padding, so expected plaintexts include their trailing zeros.
    return QAESEncryption(QAESEncryption::AES_128, QAESEncryption::ECB, QAESEncryption::ZERO)
        .decode(QByteArray::fromBase64(content), key);
}

// Masks the nine owner, group and other bits, so comparisons ignore the user-permission flags that
// QFile::permissions also reports.
constexpr QFileDevice::Permissions kModeBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                               QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                               QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

} // namespace

class TestCredentials : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void deviceKey_data();
    void deviceKey();
    void filePath();
    void roundTrip_data();
    void roundTrip();
    void fileContent_data();
    void fileContent();
    void otherMachine();
    void fallbackKeyBothWays();
    void unreadableFiles_data();
    void unreadableFiles();
    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();
    void clearWithoutFile();
    void clearRemovesFile();
    void fileIsPrivate();
    void saveReportsFailure();
    void loadDuringSavesSeesWholeFiles();

private:
    // The folder holding the credential file; calling credentialFilePath also creates it, as
    // filePath checks.
    QString credentialDir() const { return QFileInfo(CredentialStore::credentialFilePath()).absolutePath(); }

    // The temporary application dir that holds the config naming the product code.
    TempAppDir m_appDir;
    // Installed as the Platform instance for the whole run, so it must outlive every store call.
    FakePlatform m_platform;
    // Unique per run; part of the credential folder path.
    QString m_productCode;
};

void TestCredentials::initTestCase()
{
    // Test mode sends QStandardPaths to test locations, keeping the user's real cache untouched.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_appDir.isValid());
    // A product code of its own keeps parallel runs apart in the shared test cache folder.
    m_productCode = QStringLiteral("tst-credentials-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // QApi reads the product code from this config, as the comparison below confirms.
    m_appDir.writeFile(QStringLiteral("config"), R"({"productCode":")" + m_productCode.toUtf8() + R"("})");
    // The platform and the dir override are set before resetInstance, so the new QApi instance
    // reads the temporary config.
    Platform::setInstance(&m_platform);
    QApi::setApplicationDirOverride(m_appDir.path());
    QApi::resetInstance();
    QCOMPARE(QApi::instance()->productCode(), m_productCode);
}

void TestCredentials::init()
{
    // Tests change the identity, and a saved file would leak into the next test, so both are reset
    // first.
    m_platform.identity = kIdentity;
    CredentialStore::clearCredentials();
}

void TestCredentials::cleanupTestCase()
{
    // Runs before QApi is reset, because the folder path depends on the product code the current
    // instance holds.
    QDir(credentialDir()).removeRecursively();
    QApi::resetInstance();
    QApi::setApplicationDirOverride({});
    // The member FakePlatform is destroyed with the test object, so the global instance is cleared
    // first.
    Platform::setInstance(nullptr);
}

// The derived key: ends are trimmed, inner whitespace runs become one space, the first 16
// characters are kept, short results are filled with 'q', and input that is empty after trimming
// gives the fallback key.
void TestCredentials::deviceKey_data()
{
    QTest::addColumn<QByteArray>("identity");
    QTest::addColumn<QString>("key");

    QTest::newRow("machine id: first 16") << kIdentity << "0123456789abcdef";
    QTest::newRow("exactly 16") << QByteArray("fedcba9876543210") << "fedcba9876543210";
    QTest::newRow("short: padded with q") << QByteArray("abc") << "abcqqqqqqqqqqqqq";
    QTest::newRow("15 characters") << QByteArray("123456789012345") << "123456789012345q";
    QTest::newRow("empty: fallback") << QByteArray() << "5a8172639041k3vd";
    QTest::newRow("only whitespace: fallback") << QByteArray(" \r\n\t ") << "5a8172639041k3vd";
    QTest::newRow("ends trimmed") << QByteArray("  abc  \n") << "abcqqqqqqqqqqqqq";
    // Becomes "a b c", five characters, then 11 'q' characters fill it to 16.
    QTest::newRow("inner whitespace collapsed") << QByteArray("a  b\r\n\r\nc") << "a b cqqqqqqqqqqq";
    // Simplifies to "ProcessorId BFEBFBFF000906EA", and the first 16 characters stop after "BFEB".
    QTest::newRow("header line and value")
        << QByteArray("ProcessorId  \r\r\nBFEBFBFF000906EA  \r\r\n\r\r\n") << "ProcessorId BFEB";
    // Length counts QString characters, not UTF-8 bytes: five characters plus 11 'q'.
    QTest::newRow("non-ASCII counts characters") << QByteArray("机器-id") << QString::fromUtf8("机器-idqqqqqqqqqqq");
}

void TestCredentials::deviceKey()
{
    QFETCH(QByteArray, identity);
    QFETCH(QString, key);

    // deviceKeyFrom works on a string passed in; deviceKey must give the same result from the
    // platform's identity read as UTF-8.
    QCOMPARE(CredentialStore::deviceKeyFrom(QString::fromUtf8(identity)), key);
    m_platform.identity = identity;
    QCOMPARE(CredentialStore::deviceKey(), key);
}

void TestCredentials::filePath()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QVERIFY(!cache.isEmpty());
    // Removing the folder first lets the last check show that credentialFilePath recreates it.
    QDir(cache + QLatin1Char('/') + m_productCode).removeRecursively();

    const QString path = CredentialStore::credentialFilePath();
    QCOMPARE(path, cache + QLatin1Char('/') + m_productCode + QStringLiteral("/2f86561cab69d4ec415b751b56143f04"));
    QVERIFY2(QFileInfo(path).dir().exists(), "computing the path creates the directory");
}

// Values that stress JSON escaping, control characters, NUL, non-ASCII text, empty strings and a
// long token.
void TestCredentials::roundTrip_data()
{
    QTest::addColumn<QByteArray>("identity");
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("token");

    QTest::newRow("ordinary") << kIdentity << "123"
                              << "abc";
    QTest::newRow("fallback key") << QByteArray() << "123"
                                  << "abc";
    QTest::newRow("short identity") << QByteArray("ab") << "77"
                                    << "t";
    QTest::newRow("quotes") << kIdentity << R"(a"b)"
                            << R"(x"y"z")";
    QTest::newRow("backslashes") << kIdentity << R"(a\b)"
                                 << R"(\"\\u0041\)";
    QTest::newRow("braces and commas") << kIdentity << R"(","token":"x)"
                                       << R"(}{,)";
    QTest::newRow("slash") << kIdentity << "1/2"
                           << "abc/def+==";
    QTest::newRow("control characters") << kIdentity << "a\nb\tc" << QString::fromLatin1("\x01\x1f\r", 3);
    // Zero padding uses the same byte value, so this row checks that a NUL inside a value is kept
    // apart from the padding.
    QTest::newRow("zero character") << kIdentity << QString::fromLatin1("a\0b", 3) << QString::fromLatin1("\0", 1);
    QTest::newRow("non-ASCII") << kIdentity << QString::fromUtf8("用户é") << QString::fromUtf8("令牌-ß-😀");
    QTest::newRow("empty values") << kIdentity << ""
                                  << "";
    // 2000 characters make the plaintext span many blocks.
    QTest::newRow("long token") << kIdentity << "1" << QString(2000, QLatin1Char('t'));
}

void TestCredentials::roundTrip()
{
    QFETCH(QByteArray, identity);
    QFETCH(QString, uid);
    QFETCH(QString, token);

    m_platform.identity = identity;
    // saveCredentials reports success as a bool.
    QVERIFY(CredentialStore::saveCredentials(uid, token));
    QCOMPARE(CredentialStore::loadCredentials(), credentials(uid, token));
    // Saving replaces the file; nothing else is left beside it.
    QVERIFY(CredentialStore::saveCredentials(uid + QStringLiteral("2"), token));
    QCOMPARE(CredentialStore::loadCredentials(), credentials(uid + QStringLiteral("2"), token));
    // Hidden files are listed too, so a temporary file left beside the credential file would fail
    // this check.
    QCOMPARE(QDir(credentialDir()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("2f86561cab69d4ec415b751b56143f04")});
}

// Exact decrypted content: the JSON zero-filled to a multiple of 16; for example,
// {"uid":"123","token":"abc"} is 27 bytes plus 5 zeros.
void TestCredentials::fileContent_data()
{
    QTest::addColumn<QByteArray>("identity");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QByteArray>("plaintext");

    QTest::newRow("ordinary") << kIdentity << QByteArray("0123456789abcdef") << "123"
                              << "abc" << QByteArray(R"({"uid":"123","token":"abc"})") + QByteArray(5, '\0');
    QTest::newRow("32 bytes: no padding") << kIdentity << QByteArray("0123456789abcdef") << "12345"
                                          << "abcdef" << QByteArray(R"({"uid":"12345","token":"abcdef"})");
    QTest::newRow("fallback key") << QByteArray() << QByteArray("5a8172639041k3vd") << "9"
                                  << "z" << QByteArray(R"({"uid":"9","token":"z"})") + QByteArray(9, '\0');
    // The identity "abc\n" trims to "abc" and is filled with 13 'q' characters.
    QTest::newRow("short identity") << QByteArray("abc\n") << QByteArray("abcqqqqqqqqqqqqq") << "1"
                                    << "2" << QByteArray(R"({"uid":"1","token":"2"})") + QByteArray(9, '\0');
    // The escaped quote costs one byte: 26 bytes of JSON plus 6 zeros.
    QTest::newRow("quote escaped") << kIdentity << QByteArray("0123456789abcdef") << R"(a"b)"
                                   << "c" << QByteArray(R"({"uid":"a\"b","token":"c"})") + QByteArray(6, '\0');
    // é is two UTF-8 bytes, so the JSON is 24 bytes plus 8 zeros.
    QTest::newRow("UTF-8 bytes") << kIdentity << QByteArray("0123456789abcdef") << QString::fromUtf8("é") << "c"
                                 << QByteArray("{\"uid\":\"\xc3\xa9\",\"token\":\"c\"}") + QByteArray(8, '\0');
}

void TestCredentials::fileContent()
{
    QFETCH(QByteArray, identity);
    QFETCH(QByteArray, key);
    QFETCH(QString, uid);
    QFETCH(QString, token);
    QFETCH(QByteArray, plaintext);

    m_platform.identity = identity;
    QVERIFY(CredentialStore::saveCredentials(uid, token));
    const QByteArray content = readFile(CredentialStore::credentialFilePath());
    // One line of standard Base64, nothing around it.
    QCOMPARE(content, QByteArray::fromBase64(content).toBase64());
    // ECB with zero padding keeps the cipher size equal to the padded plaintext size, so the file
    // length is (n+2)/3*4; 32 bytes give 44.
    QCOMPARE(content.size(), (plaintext.size() + 2) / 3 * 4);
    // Decrypted with the expected key, independently of the store.
    QCOMPARE(decryptFile(content, key), plaintext);
}

// A different identity gives a different key, so the load is empty, yet the file stays and loads
// again once the identity is restored.
void TestCredentials::otherMachine()
{
    QVERIFY(CredentialStore::saveCredentials(QStringLiteral("42"), QStringLiteral("secret")));
    m_platform.identity = "fedcba9876543210fedcba9876543210";
    QVERIFY(CredentialStore::loadCredentials().isEmpty());
    // An empty identity selects the fallback key, which is also wrong for this file.
    m_platform.identity.clear();
    QVERIFY(CredentialStore::loadCredentials().isEmpty());
    m_platform.identity = kIdentity;
    QCOMPARE(CredentialStore::loadCredentials(), credentials(QStringLiteral("42"), QStringLiteral("secret")));
}

void TestCredentials::fallbackKeyBothWays()
{
    // Written when the identity could not be read, read back when it is only whitespace: both use the fallback.
    m_platform.identity.clear();
    // The empty identity at save time means the file is written under the fallback key.
    QVERIFY(CredentialStore::saveCredentials(QStringLiteral("5"), QStringLiteral("tok")));
    m_platform.identity = " \n";
    QCOMPARE(CredentialStore::loadCredentials(), credentials(QStringLiteral("5"), QStringLiteral("tok")));

    // A file another installation wrote under the fallback key opens too.
    writeFile(CredentialStore::credentialFilePath(),
              encryptedFile(R"({"uid":"6","token":"other"})", "5a8172639041k3vd"));
    // The file is replaced directly, and the load still uses the fallback key because the identity
    // is only whitespace.
    QCOMPARE(CredentialStore::loadCredentials(), credentials(QStringLiteral("6"), QStringLiteral("other")));
}

// Every malformed content must load as an empty map; the last two rows show the variations that
// are tolerated.
void TestCredentials::unreadableFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Credentials>("expected");

    const QByteArray key = "0123456789abcdef";
    QTest::newRow("empty file") << QByteArray() << Credentials();
    QTest::newRow("only a line break") << QByteArray("\n") << Credentials();
    QTest::newRow("not Base64") << QByteArray("not base64 at all!") << Credentials();
    // Neither 15 nor 33 bytes is a whole number of blocks.
    QTest::newRow("15 bytes") << QByteArray(15, 'x').toBase64() << Credentials();
    QTest::newRow("33 bytes") << QByteArray(33, 'x').toBase64() << Credentials();
    // Two whole blocks that do not decrypt to valid JSON under the key.
    QTest::newRow("noise")
        << QByteArray::fromHex("8f1c26a9d3e04b7a55c1e902b6f3478d1a2b3c4d5e6f70819293a4b5c6d7e8f9").toBase64()
        << Credentials();
    QTest::newRow("array") << encryptedFile(R"(["123","abc"])", key) << Credentials();
    QTest::newRow("not JSON") << encryptedFile("uid=123;token=abc", key) << Credentials();
    QTest::newRow("token missing") << encryptedFile(R"({"uid":"123"})", key) << Credentials();
    // A uid stored as a number is refused; both values must be strings.
    QTest::newRow("uid a number") << encryptedFile(R"({"uid":123,"token":"abc"})", key) << Credentials();
    QTest::newRow("unterminated") << encryptedFile(R"({"uid":"123","token":"abc)", key) << Credentials();
    // 5000 open brackets that never close; the load must return empty rather than fail.
    QTest::newRow("deep nesting") << encryptedFile(R"({"uid":)" + QByteArray(5000, '['), key) << Credentials();
    // 200 KiB of valid Base64 characters, well over the 64 KiB limit exercised below.
    QTest::newRow("huge file") << QByteArray(200 * 1024, 'A') << Credentials();
    // The trailing newline is trimmed before Base64 decoding.
    QTest::newRow("line break after the text is tolerated") << encryptedFile(R"({"uid":"1","token":"2"})", key) + "\n"
                                                            << credentials(QStringLiteral("1"), "2");
    // JSON member order does not matter.
    QTest::newRow("members in another order")
        << encryptedFile(R"({"token":"2","uid":"1"})", key) << credentials(QStringLiteral("1"), "2");
}

void TestCredentials::unreadableFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(Credentials, expected);

    writeFile(CredentialStore::credentialFilePath(), content);
    QCOMPARE(CredentialStore::loadCredentials(), expected);
}

void TestCredentials::onlyRegularFilesAreRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Credentials>("expected");
    QTest::newRow("link to /dev/zero") << "zero" << Credentials();
    QTest::newRow("link to a good file") << "link" << Credentials();
    QTest::newRow("FIFO without a writer") << "fifo" << Credentials();
    QTest::newRow("just over 64 KiB") << "large" << Credentials();
    // Exactly 64 KiB still loads; one byte more is refused.
    QTest::newRow("64 KiB exactly") << "limit" << credentials(QStringLiteral("1"), "2");
}

void TestCredentials::onlyRegularFilesAreRead()
{
    QFETCH(QString, kind);
    QFETCH(Credentials, expected);

    // Computing the path first also creates the credential folder.
    const QString path = CredentialStore::credentialFilePath();
    const QByteArray good = encryptedFile(R"({"uid":"1","token":"2"})", "0123456789abcdef");
    // Holds the link target outside the credential folder and is deleted when it goes out of
    // scope.
    QTemporaryDir elsewhere;
    if (kind == QLatin1String("zero")) {
        // A link to an endless device; the link row below shows that links are refused even when
        // they point to a good file.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (kind == QLatin1String("link")) {
        const QString target = elsewhere.filePath(QStringLiteral("credentials"));
        writeFile(target, good);
        QVERIFY(QFile::link(target, path));
    } else if (kind == QLatin1String("fifo")) {
        // Opening a FIFO for reading waits for a writer that never comes, unless the store refuses it.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        // A good text followed by blanks that trimming would drop: only the size keeps it from loading.
        const int limit = 64 * 1024;
        // good is 44 bytes, so 65492 newlines fill it to 65536, plus one more for "large".
        writeFile(path, good + QByteArray(limit - good.size() + (kind == QLatin1String("large") ? 1 : 0), '\n'));
    }
    // None of these kinds may load, except the file of exactly 64 KiB.
    QCOMPARE(CredentialStore::loadCredentials(), expected);
    // Whatever was there is left for the user to see.
    QVERIFY(QFileInfo(path).isSymLink() || QFileInfo(path).exists());
    // QFile::remove deletes the link itself, not its target, so the next row starts clean.
    QVERIFY(QFile::remove(path));
}

void TestCredentials::clearWithoutFile()
{
    const QString path = CredentialStore::credentialFilePath();
    // init already cleared the credentials, so no file exists here.
    QVERIFY(!QFile::exists(path));
    // Clearing with no file present must leave no file and keep the folder.
    CredentialStore::clearCredentials();
    QVERIFY(!QFile::exists(path));
    QVERIFY(QFileInfo(path).dir().exists());
    QVERIFY(CredentialStore::loadCredentials().isEmpty());
}

void TestCredentials::clearRemovesFile()
{
    QVERIFY(CredentialStore::saveCredentials(QStringLiteral("1"), QStringLiteral("2")));
    const QString path = CredentialStore::credentialFilePath();
    QVERIFY(QFile::exists(path));
    CredentialStore::clearCredentials();
    QVERIFY(!QFile::exists(path));
    QVERIFY2(QFileInfo(path).dir().exists(), "the directory stays");
    QVERIFY(CredentialStore::loadCredentials().isEmpty());
}

void TestCredentials::fileIsPrivate()
{
    // A file left readable by an older version is tightened by the next save.
    const QString path = CredentialStore::credentialFilePath();
    // A new file written by the test gets the default permissions, not the store's.
    writeFile(path, "old");
    // Group and other read bits are added so the save below has something to tighten.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                            QFileDevice::ReadOther));
    QVERIFY(CredentialStore::saveCredentials(QStringLiteral("1"), QStringLiteral("2")));
    // Only owner read and write remain after a save over an existing file.
    QCOMPARE(QFile::permissions(path) & kModeBits, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // Clearing first makes the next save create a new file, which must also be private.
    CredentialStore::clearCredentials();
    QVERIFY(CredentialStore::saveCredentials(QStringLiteral("1"), QStringLiteral("2")));
    QCOMPARE(QFile::permissions(path) & kModeBits, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestCredentials::saveReportsFailure()
{
    // Something that is not a file sits where the credentials go: the save fails, says so and leaves it alone.
    const QString path = CredentialStore::credentialFilePath();
    // A directory that is not empty sits at the file path, and the store must not replace it.
    QVERIFY(QDir().mkpath(path + QStringLiteral("/keep")));
    // The save returns false instead of writing elsewhere.
    QVERIFY(!CredentialStore::saveCredentials(QStringLiteral("1"), QStringLiteral("2")));
    QVERIFY(QFileInfo(path + QStringLiteral("/keep")).isDir());
    QVERIFY(CredentialStore::loadCredentials().isEmpty());
    // No stray files, temporary ones included, are left in the credential folder.
    QCOMPARE(QDir(credentialDir()).entryList(QDir::Files | QDir::Hidden), QStringList());
    // Removed so later tests find the path free.
    QVERIFY(QDir(path).removeRecursively());
}

void TestCredentials::loadDuringSavesSeesWholeFiles()
{
    // The task thread loads while the main thread saves; a reader must see the old or the new file, never a
    // truncated one.
    const Credentials first = credentials(QStringLiteral("1"), QString(300, QLatin1Char('a')));
    const Credentials second = credentials(QStringLiteral("2"), QString(300, QLatin1Char('b')));
    QVERIFY(CredentialStore::saveCredentials(first.value("uid"), first.value("token")));

    // Written on the writer thread and read on the main thread after wait, so it is atomic.
    std::atomic<bool> allSaved{true};
    // The writer thread saves 300 times, alternating the two values, while the main thread loads.
    std::unique_ptr<QThread> writer(QThread::create([&] {
        for (int i = 0; i < 300; ++i) {
            // Even i picks second, so the first save changes the file from the first value set
            // above.
            const Credentials& next = (i % 2) ? first : second;
            if (!CredentialStore::saveCredentials(next.value("uid"), next.value("token")))
                allSaved = false;
        }
    }));
    writer->start();
    int loads = 0;
    int partial = 0;
    // Loads at least once even if the writer finishes before the loop starts.
    while (!writer->isFinished() || loads == 0) {
        const Credentials loaded = CredentialStore::loadCredentials();
        // Any result other than the two full maps counts as partial, an empty map included.
        if (loaded != first && loaded != second)
            ++partial;
        ++loads;
    }
    // wait returns true once the thread has finished.
    QVERIFY(writer->wait());
    QVERIFY(allSaved);
    QCOMPARE(partial, 0);
}

// QCoreApplication is needed here for applicationFilePath and QStandardPaths, unlike the AES test.
QTEST_GUILESS_MAIN(TestCredentials)
#include "tst_credentials.moc"

/*
 * Tests the task store: the TaskManager singleton, which keeps download tasks and kept packages in
 * an SQLite file under Data/db/download.db, and the TransferText helpers that format progress.
 * Before each test, a fresh TempAppDir is made the application directory through QApi's override,
 * and both singletons are reset, so each test starts without a database file. Inspector opens the
 * same file through a separate named Qt SQL connection. It is used to build old schemas before the
 * store opens the file, and to read rows back independently of the store. The list outputs are
 * base64-encoded JSON arrays, which decodeList, isEmptyList and findProduct unpack. The order
 * init, test, cleanup matters because TaskManager and QApi are process-wide.
 */
#include "TempAppDir.h"
#include "app/CTool.h"
#include "app/QApi.h"
#include "tasks/CDataBase.h"
#include "tasks/TaskManager.h"
#include "tasks/TaskSchema.h"
#include "tasks/TransferText.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>

using StoreOperation = std::function<bool(TaskManager*, const QString& id, const QString& productId)>;
using Fields = QMap<QString, QString>;
// Both aliases must be registered as metatypes so QTest data columns can hold them and QFETCH can
// read them back.
Q_DECLARE_METATYPE(StoreOperation)
Q_DECLARE_METATYPE(Fields)

namespace {

// Filled by collectMessages only while it is installed as the message handler; init clears it, so
// each test counts only its own messages.
QStringList g_messages;

// Replaces the handler rather than chaining to the previous one, so messages logged while it is
// installed are collected but not printed.
void collectMessages(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_messages << message;
}

// Reads the file through a connection of its own, as another program would.
class Inspector
{
public:
    // Every Inspector registers the same connection name, so tests keep at most one alive at a
    // time and close earlier ones by scoping them in braces; the result of open is ignored, so a
    // file that cannot be opened shows up as failing exec calls and empty rows.
    explicit Inspector(const QString& path)
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name());
        database.setDatabaseName(path);
        database.open();
    }
    // The constructor's QSqlDatabase handle and every QSqlQuery are locals that are already gone
    // here, so the named connection can be removed.
    ~Inspector() { QSqlDatabase::removeDatabase(name()); }

    static QString name() { return QStringLiteral("inspector"); }

    // Runs the statement and copies every row into a Fields map of column name to text; a failing
    // statement returns an empty list, the same as a query with no rows.
    QList<Fields> rows(const QString& statement) const
    {
        QList<Fields> result;
        QSqlQuery query(QSqlDatabase::database(name()));
        if (!query.exec(statement))
            return result;
        while (query.next()) {
            Fields row;
            for (int i = 0; i < query.record().count(); ++i)
                row.insert(query.record().fieldName(i), query.value(i).toString());
            result << row;
        }
        return result;
    }
    QString value(const QString& statement) const
    {
        const QList<Fields> all = rows(statement);
        return all.isEmpty() ? QString() : all.first().first();
    }
    // Used both to seed old tables and to prove that a table and its columns exist, since a select
    // naming a missing column fails.
    bool exec(const QString& statement) const
    {
        QSqlQuery query(QSqlDatabase::database(name()));
        return query.exec(statement);
    }
};

// The store's list output is base64 of JSON text, and base64 is plain ASCII, so toLatin1 loses
// nothing; text that is not a JSON array decodes to an empty array.
QJsonArray decodeList(const QString& base64)
{
    const QByteArray text = QByteArray::fromBase64(base64.toLatin1());
    return QJsonDocument::fromJson(text).array();
}

// Unlike decodeList(...).isEmpty(), this passes only for a well-formed empty array, so invalid or
// missing output fails the check instead of looking like an empty list.
bool isEmptyList(const QString& base64)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromBase64(base64.toLatin1()));
    return document.isArray() && document.array().isEmpty();
}

// Linear search by productId; when nothing matches, it returns an empty object, so later value
// checks compare against empty strings and fail with a visible mismatch.
QJsonObject findProduct(const QJsonArray& list, const QString& productId)
{
    for (const QJsonValue& value : list) {
        if (value.toObject().value(QStringLiteral("productId")).toString() == productId)
            return value.toObject();
    }
    return {};
}

} // namespace

// Each private slot is one QtTest case; init and cleanup run around every case, and the _data
// slots supply rows to the case of the same name.
class TestTaskStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void freshFileGetsSchema();
    void olderFileIsMigrated();
    void fileWithoutValidatorIsMigrated();
    void unreadableFileIsLeftAlone();

    void insertStatus_data();
    void insertStatus();
    void secondInsertUpdatesTheRow();
    void missingProductGivesEmptyValues();
    void pendingTasksOldestFirst();
    void updates_data();
    void updates();

    void refusesNonDecimalInput_data();
    void refusesNonDecimalInput();
    void idList_data();
    void idList();

    void allListStatus_data();
    void allListStatus();
    void productListStatus_data();
    void productListStatus();
    void sizeTexts_data();
    void sizeTexts();
    void listIsOneLineOfJson();
    void pinnedProductsComeFirst();
    void productListHoldsVersionsAndKeptPackage();

    void saveZipRecordKeepsOneRecord();
    void threadsUseTheirOwnConnection();

    void percentText_data();
    void percentText();
    void sizeText_data();
    void sizeText();

private:
    // The location the store is expected to use inside the overridden application directory; tests
    // open it directly with Inspector.
    QString databasePath() const { return m_dir->filePath(QStringLiteral("Data/db/download.db")); }
    // Inserts a download task with fixed values (package "pkg.<productId>", version "3", version
    // name "1.3.0") and returns the row id the store assigned, looked up by product; the id is
    // empty if the insert failed.
    QString addDownload(const QString& productId, const QString& platform = QStringLiteral("0"));
    // Creates a file of the given size filled with 'x' below the application directory and returns
    // the path that TempAppDir::writeFile reports.
    QString writeFile(const QString& relative, qint64 size);

    // Recreated in init, so every test gets an empty directory and a store that has not yet
    // created its database.
    std::unique_ptr<TempAppDir> m_dir;
};

// The override is set before both singletons are reset, so no instance left from an earlier test
// keeps the previous directory or its open database.
void TestTaskStore::init()
{
    m_dir = std::make_unique<TempAppDir>();
    QVERIFY(m_dir->isValid());
    QApi::setApplicationDirOverride(m_dir->path());
    QApi::resetInstance();
    TaskManager::resetInstance();
    g_messages.clear();
}

// TaskManager is reset first and the directory is removed last, so the store lets go of the
// database before the file inside the directory is deleted.
void TestTaskStore::cleanup()
{
    TaskManager::resetInstance();
    QApi::resetInstance();
    QApi::setApplicationDirOverride(QString());
    m_dir.reset();
}

QString TestTaskStore::addDownload(const QString& productId, const QString& platform)
{
    // Argument order: productId, name, url, startcmd, installcmd, logo, platform, package,
    // version, version name; platform defaults to "0".
    TaskManager::instance()->insertDownloadTask(
        productId, QStringLiteral("Game ") + productId,
        QStringLiteral("http://127.0.0.1/files/") + productId + QStringLiteral("/game.zip"),
        QStringLiteral("APP_PATH/start.sh"), QString(), QStringLiteral("logo"), platform,
        QStringLiteral("pkg.") + productId, QStringLiteral("3"), QStringLiteral("1.3.0"));
    return TaskManager::instance()->getTask(productId).value(QStringLiteral("id"));
}

QString TestTaskStore::writeFile(const QString& relative, qint64 size)
{
    // The size is narrowed to int for QByteArray; the tests pass only small sizes.
    return m_dir->writeFile(relative, QByteArray(static_cast<int>(size), 'x'));
}

// The first insert creates the file: it must carry the current schema version, WAL journaling and
// every column TaskSchema lists, and the first row gets id 1.
void TestTaskStore::freshFileGetsSchema()
{
    // Precondition: the store has not created the file yet, so the insert below is what creates
    // it.
    QVERIFY(!QFile::exists(databasePath()));
    QVERIFY(TaskManager::instance()->insertDownloadTask(QStringLiteral("7"), QStringLiteral("Seven"),
                                                        QStringLiteral("http://h/a/b/seven.zip"), {}, {}, {}, {}, {},
                                                        {}, {}));
    Inspector db(databasePath());
    QCOMPARE(db.value(QStringLiteral("PRAGMA user_version")).toInt(), TaskSchema::kVersion);
    QCOMPARE(db.value(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
    const QList<Fields> rows = db.rows(QStringLiteral("select * from tsdk_download_task"));
    QCOMPARE(rows.size(), 1);
    for (const QString& column : TaskSchema::taskColumns())
        QVERIFY2(rows.first().contains(column), qPrintable(column));
    QCOMPARE(rows.first().value(QStringLiteral("id")), QStringLiteral("1"));
    QCOMPARE(rows.first().value(QStringLiteral("fileName")), QStringLiteral("seven.zip"));
    // The select returns no rows; it succeeds only if tsdk_ziplist exists with these three
    // columns.
    QVERIFY(db.exec(QStringLiteral("select productId, versionNo, savePath from tsdk_ziplist")));
}

// A hand-made file with an old, narrow table and two rows for product 5; opening it must bring it
// to the current version, keep one row per product and add the missing columns.
void TestTaskStore::olderFileIsMigrated()
{
    // SQLite creates the database file but not its directory, so Data/db is made first.
    QDir().mkpath(QFileInfo(databasePath()).absolutePath());
    {
        // Scoped so this connection is closed before the store opens the same file.
        Inspector db(databasePath());
        QVERIFY(db.exec(QStringLiteral("create table tsdk_download_task (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                       "productId, productName, url, nowStatus, savePath)")));
        QVERIFY(db.exec(QStringLiteral("insert into tsdk_download_task (productId, productName, nowStatus, savePath) "
                                       "values ('5', 'first', '4', '/keep/me'), ('5', 'second', '0', ''), "
                                       "('6', 'other', '6', '')")));
    }
    // The first getTask makes the store open the file, and with it run the migration.
    TaskRecord task = TaskManager::instance()->getTask(QStringLiteral("5"));
    // Of the two rows for product 5, the one with savePath /keep/me is the one kept.
    QCOMPARE(task.value(QStringLiteral("savePath")), QStringLiteral("/keep/me"));
    // versionNo did not exist in the old table; after migration, it is present and empty.
    QCOMPARE(task.value(QStringLiteral("versionNo")), QString());

    Inspector db(databasePath());
    QCOMPARE(db.value(QStringLiteral("PRAGMA user_version")).toInt(), TaskSchema::kVersion);
    QCOMPARE(db.value(QStringLiteral("select count(*) from tsdk_download_task where productId = '5'")),
             QStringLiteral("1"));
    // Three rows before, two after: only the duplicate of product 5 was dropped, and product 6
    // stays.
    QCOMPARE(db.value(QStringLiteral("select count(*) from tsdk_download_task")), QStringLiteral("2"));
    // Writing versionNo and versionName succeeds only if migration added those columns.
    QVERIFY(TaskManager::instance()->setVersion(QStringLiteral("5"), QStringLiteral("2"), QStringLiteral("2.0")));
    QCOMPARE(TaskManager::instance()->getTask(QStringLiteral("5")).value(QStringLiteral("versionName")),
             QStringLiteral("2.0"));
}

void TestTaskStore::fileWithoutValidatorIsMigrated()
{
    // A file as the client wrote it before partial downloads kept their validator (schema version 2).
    QDir().mkpath(QFileInfo(databasePath()).absolutePath());
    {
        Inspector db(databasePath());
        QStringList columns{QStringLiteral("id INTEGER PRIMARY KEY AUTOINCREMENT")};
        // The columns come from TaskSchema itself, so this file keeps matching the current schema
        // minus the validator column as the schema grows.
        for (const QString& column : TaskSchema::taskColumns()) {
            if (column != QLatin1String("validator"))
                columns << column + QStringLiteral(" TEXT DEFAULT ''");
        }
        QVERIFY(db.exec(QStringLiteral("create table tsdk_download_task (%1)").arg(columns.join(", "))));
        QVERIFY(db.exec(QStringLiteral("create table tsdk_ziplist (productId, versionNo, savePath)")));
        QVERIFY(db.exec(QStringLiteral("insert into tsdk_download_task (productId, nowStatus, savePath, totalSize) "
                                       "values ('8', '4', '/partial', '5000')")));
        QVERIFY(db.exec(QStringLiteral("PRAGMA user_version = 2")));
    }
    TaskManager* store = TaskManager::instance();
    const TaskRecord task = store->getTask(QStringLiteral("8"));
    QCOMPARE(task.value(QStringLiteral("savePath")), QStringLiteral("/partial"));
    QCOMPARE(task.value(QStringLiteral("totalSize")), QStringLiteral("5000"));
    const QString id = task.value(QStringLiteral("id"));
    // A row written before the validator column existed reads back an empty validator.
    QCOMPARE(store->validator(id), QString());

    Inspector db(databasePath());
    QCOMPARE(db.value(QStringLiteral("PRAGMA user_version")).toInt(), TaskSchema::kVersion);
    QCOMPARE(db.value(QStringLiteral("select count(*) from pragma_table_info('tsdk_download_task') "
                                     "where name = 'validator'")),
             QStringLiteral("1"));
    // setRemoteFile writes the total size and the validator together; 6000 replaces the 5000 from
    // the old file.
    QVERIFY(store->setRemoteFile(id, 6000, QStringLiteral("\"abc\"")));
    QCOMPARE(store->validator(id), QStringLiteral("\"abc\""));
    QCOMPARE(store->getTask(QStringLiteral("8")).value(QStringLiteral("totalSize")), QStringLiteral("6000"));

    // Opening it again changes nothing more.
    TaskManager::resetInstance();
    // The instance was reset just above, so the same file is opened a second time; the validator
    // written before must survive, showing the second open does not migrate or clear anything
    // again.
    QCOMPARE(TaskManager::instance()->validator(id), QStringLiteral("\"abc\""));
}

// A file at the database path that SQLite cannot read: every write must fail, every read must come
// back empty, and the file's bytes must stay exactly as they were.
void TestTaskStore::unreadableFileIsLeftAlone()
{
    // 8192 copies of one byte value, written where the database would be.
    const QByteArray garbage(8192, '\x5a');
    m_dir->writeFile(QStringLiteral("Data/db/download.db"), garbage);
    TaskManager* store = TaskManager::instance();
    QVERIFY(!store->insertDownloadTask(QStringLiteral("1"), {}, {}, {}, {}, {}, {}, {}, {}, {}));
    QVERIFY(!store->taskExists(QStringLiteral("1")));
    QVERIFY(store->getTask(QStringLiteral("1")).isEmpty());
    QVERIFY(store->pendingTasks().isEmpty());
    // Even with no usable database, the full list is still a well-formed empty JSON array.
    QVERIFY(isEmptyList(store->allProductsJson({}, false)));

    QFile file(databasePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Comparing the whole content shows the store neither wrote a schema into the file nor
    // replaced it.
    QCOMPARE(file.readAll(), garbage);
}

// kind picks which insert method runs; only the columns named in expected are checked, while the
// common columns are checked in insertStatus itself.
void TestTaskStore::insertStatus_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("url");
    QTest::addColumn<Fields>("expected");

    // The file name comes from the URL path with percent escapes decoded, so pack%20age.zip
    // becomes "pack age.zip".
    const QString url = QStringLiteral("http://127.0.0.1:9/files/3/pack%20age.zip");
    // The file name comes from the link's path, decoded; a query plays no part.
    QTest::newRow("my game") << "my" << url << Fields{{"nowStatus", "6"}, {"fileName", "pack age.zip"}};
    // An itms-services link is stored with status 11 and the file name "download" instead of
    // anything taken from the URL.
    QTest::newRow("my game, iOS link") << "my"
                                       << "itms-services://?action=download-manifest&url=https://h/app.plist"
                                       << Fields{{"nowStatus", "11"}, {"fileName", "download"}};
    // An upper-case scheme is not taken as that kind of link and gets the ordinary status 6.
    QTest::newRow("my game, link case differs") << "my"
                                                << "ITMS-SERVICES://x/y" << Fields{{"nowStatus", "6"}};
    // A download task records the target version in the updateToVersion fields and leaves
    // versionNo empty.
    QTest::newRow("download") << "download" << url
                              << Fields{{"nowStatus", "0"},
                                        {"updateToVersion", "3"},
                                        {"updateToVersionName", "1.3.0"},
                                        {"versionNo", ""}};
    // An installed task records the version as its current version and takes savePath from the
    // last argument.
    QTest::newRow("installed") << "installed" << url
                               << Fields{{"nowStatus", "5"},
                                         {"versionNo", "3"},
                                         {"versionName", "1.3.0"},
                                         {"savePath", "/games/3"}};
    // A URL without any slash is its own file name.
    QTest::newRow("url without slash") << "download"
                                       << "game.zip" << Fields{{"fileName", "game.zip"}};
    // A long signed query must not leak into the file name; only the decoded last path segment is
    // used.
    QTest::newRow("signed link") << "download"
                                 << "https://cdn.example/files/3/game%201.zip?Expires=1700000000&Signature=" +
                                        QString(400, QLatin1Char('A'))
                                 << Fields{{"fileName", "game 1.zip"}};
}

void TestTaskStore::insertStatus()
{
    QFETCH(QString, kind);
    QFETCH(QString, url);
    QFETCH(Fields, expected);

    TaskManager* store = TaskManager::instance();
    const QString pid = QStringLiteral("3");
    bool ok = false;
    // insertMyGameTask takes no version arguments, and insertInstalledTask takes an extra install
    // path.
    if (kind == QLatin1String("my"))
        ok = store->insertMyGameTask(pid, "Three", url, "start", "install", "logo", "1", "pkg");
    else if (kind == QLatin1String("download"))
        ok = store->insertDownloadTask(pid, "Three", url, "start", "install", "logo", "1", "pkg", "3", "1.3.0");
    else
        ok = store->insertInstalledTask(pid, "Three", url, "start", "install", "logo", "1", "pkg", "3", "1.3.0",
                                        "/games/3");
    QVERIFY(ok);

    Inspector db(databasePath());
    const QList<Fields> rows = db.rows(QStringLiteral("select * from tsdk_download_task"));
    QCOMPARE(rows.size(), 1);
    const Fields row = rows.first();
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
        QCOMPARE(row.value(it.key()), it.value());
    QCOMPARE(row.value("productName"), QStringLiteral("Three"));
    QCOMPARE(row.value("package"), QStringLiteral("pkg"));
    // On a first insert, both timestamps come from the same moment, so they are equal text.
    QCOMPARE(row.value("createTime"), row.value("updateTime"));
    QVERIFY(QDateTime::fromString(row.value("createTime"), QStringLiteral("yyyy-MM-dd hh:mm:ss")).isValid());
}

// A second insert for a product already stored rewrites that one row in place instead of adding a
// row.
void TestTaskStore::secondInsertUpdatesTheRow()
{
    TaskManager* store = TaskManager::instance();
    const QString id = addDownload(QStringLiteral("42"));
    const TaskRecord before = store->getTask(QStringLiteral("42"));
    // Arguments are id, downSize 100, totalSize 5000 and the partial file's path.
    QVERIFY(store->setProgress(id, 100, 5000, QStringLiteral("/partial/file")));
    QVERIFY(store->setStatusAndSize(id, 4, 100));
    // Pinning sets isTop to 100000, as checked below.
    QVERIFY(store->setTop(QStringLiteral("42")));

    QVERIFY(store->insertDownloadTask(QStringLiteral("42"), QStringLiteral("New name"),
                                      QStringLiteral("http://mirror/new.zip"), {}, {}, {}, {}, {}, QStringLiteral("4"),
                                      QStringLiteral("1.4.0")));

    Inspector db(databasePath());
    const QList<Fields> rows = db.rows(QStringLiteral("select * from tsdk_download_task"));
    QCOMPARE(rows.size(), 1);
    const Fields row = rows.first();
    QCOMPARE(row.value("id"), id);
    // The new insert requeues the task with status 0, overriding the status 4 set above.
    QCOMPARE(row.value("nowStatus"), QStringLiteral("0"));
    QCOMPARE(row.value("url"), QStringLiteral("http://mirror/new.zip"));
    QCOMPARE(row.value("fileName"), QStringLiteral("new.zip"));
    QCOMPARE(row.value("productName"), QStringLiteral("New name"));
    QCOMPARE(row.value("updateToVersion"), QStringLiteral("4"));
    // What the earlier transfer left stays, so the queued task continues its partial file.
    QCOMPARE(row.value("savePath"), QStringLiteral("/partial/file"));
    QCOMPARE(row.value("totalSize"), QStringLiteral("5000"));
    QCOMPARE(row.value("isTop"), QStringLiteral("100000"));
    // createTime is carried over from the first insert, not reset.
    QCOMPARE(row.value("createTime"), before.value("createTime"));

    // An insert of another kind for the same product also reuses the row, so the count stays 1.
    QVERIFY(store->insertMyGameTask(QStringLiteral("42"), {}, {}, {}, {}, {}, {}, {}));
    QCOMPARE(db.value(QStringLiteral("select count(*) from tsdk_download_task")), QStringLiteral("1"));
}

// getTask for an unknown product returns a record with all 18 keys present and empty, rather than
// an empty map; taskExists is how absence is told apart.
void TestTaskStore::missingProductGivesEmptyValues()
{
    addDownload(QStringLiteral("1"));
    const TaskRecord task = TaskManager::instance()->getTask(QStringLiteral("2"));
    QCOMPARE(task.size(), 18);
    for (const QString& value : task)
        QVERIFY(value.isEmpty());
    QVERIFY(task.contains(QStringLiteral("updateToVersionName")));
    QVERIFY(!TaskManager::instance()->taskExists(QStringLiteral("2")));
    QVERIFY(TaskManager::instance()->taskExists(QStringLiteral("1")));
}

void TestTaskStore::pendingTasksOldestFirst()
{
    TaskManager* store = TaskManager::instance();
    QStringList waiting;
    // Products are added from 20 down to 13, so ids rise while productIds fall; the expected order
    // then shows sorting by id, not by productId.
    for (int product = 20; product > 12; --product) {
        const QString id = addDownload(QString::number(product), QStringLiteral("1"));
        if (product == 18)
            store->setStatusById(id, 1);
        else
            waiting << QString::number(product);
    }
    const QList<TaskRecord> pending = store->pendingTasks();
    // Seven tasks are waiting, but only five are returned: the five with the lowest ids, products
    // 20, 19, 17, 16 and 15.
    QCOMPARE(pending.size(), 5);
    QStringList products;
    int lastId = 0;
    for (const TaskRecord& task : pending) {
        products << task.value(QStringLiteral("productId"));
        QVERIFY(task.value(QStringLiteral("id")).toInt() > lastId);
        lastId = task.value(QStringLiteral("id")).toInt();
        QCOMPARE(task.value(QStringLiteral("platform")), QStringLiteral("1"));
        QCOMPARE(task.value(QStringLiteral("package")),
                 QStringLiteral("pkg.") + task.value(QStringLiteral("productId")));
        // Records from pendingTasks carry 19 keys, one more than the 18 that getTask returns.
        QCOMPARE(task.size(), 19);
    }
    QCOMPARE(products, waiting.mid(0, 5));
}

// Each row is one store call made on product 31 (given its id and productId); expected lists the
// columns it must leave on that row, while product 32 must not change at all.
void TestTaskStore::updates_data()
{
    QTest::addColumn<StoreOperation>("operation");
    QTest::addColumn<Fields>("expected");

    QTest::newRow("status by id") << StoreOperation([](TaskManager* s, const QString& id, const QString&) {
        return s->setStatusById(id, 1);
    }) << Fields{{"nowStatus", "1"}};
    QTest::newRow("status by id, pipeline") << StoreOperation([](TaskManager* s, const QString& id, const QString&) {
        return s->setStatusByIdThread(id, 3);
    }) << Fields{{"nowStatus", "3"}};
    QTest::newRow("status and size") << StoreOperation([](TaskManager* s, const QString& id, const QString&) {
        // 5368709120 does not fit in 32 bits, so this checks that downSize is stored without
        // truncation.
        return s->setStatusAndSize(id, 4, 5368709120LL);
    }) << Fields{{"nowStatus", "4"}, {"downSize", "5368709120"}};
    QTest::newRow("status and error") << StoreOperation([](TaskManager* s, const QString&, const QString& pid) {
        // Quotes of both kinds and a semicolon must reach the column unchanged.
        return s->setStatusAndError(pid, 2, QStringLiteral("disk 'full'; \"really\""));
    }) << Fields{{"nowStatus", "2"}, {"errorMessage", "disk 'full'; \"really\""}};
    QTest::newRow("status by product") << StoreOperation([](TaskManager* s, const QString&, const QString& pid) {
        return s->setStatusByProductId(pid, 7);
    }) << Fields{{"nowStatus", "7"}};
    QTest::newRow("finished") << StoreOperation([](TaskManager* s, const QString& id, const QString&) {
        return s->setFinished(id, 2, 999, QStringLiteral("/g/file.zip"));
    }) << Fields{{"nowStatus", "2"}, {"downSize", "999"}, {"savePath", "/g/file.zip"}};
    QTest::newRow("progress") << StoreOperation([](TaskManager* s, const QString& id, const QString&) {
        return s->setProgress(id, 10, 20, QStringLiteral("/g/part"));
    }) << Fields{{"downSize", "10"}, {"totalSize", "20"}, {"savePath", "/g/part"}, {"nowStatus", "0"}};
    // An update after partial progress clears savePath, downSize and totalSize, so the new
    // version's transfer starts from nothing.
    QTest::newRow("update clears the transfer")
        << StoreOperation([](TaskManager* s, const QString& id, const QString& pid) {
               s->setProgress(id, 10, 20, QStringLiteral("/g/part"));
               return s->setUpdate(pid, 0, QStringLiteral("http://h/v2.zip"), QStringLiteral("5"),
                                   QStringLiteral("2.0"), QStringLiteral("v2.zip"), QStringLiteral("3"));
           })
        << Fields{{"nowStatus", "0"},       {"url", "http://h/v2.zip"},
                  {"updateToVersion", "5"}, {"updateToVersionName", "2.0"},
                  {"savePath", ""},         {"downSize", "0"},
                  {"totalSize", "0"},       {"fileName", "v2.zip"},
                  {"fromVersion", "3"}};
    QTest::newRow("update clears the validator")
        << StoreOperation([](TaskManager* s, const QString& id, const QString& pid) {
               s->setRemoteFile(id, 20, QStringLiteral("\"v1\""));
               return s->setUpdate(pid, 0, QStringLiteral("http://h/v2.zip"), QStringLiteral("5"),
                                   QStringLiteral("2.0"), QStringLiteral("v2.zip"), QStringLiteral("3"));
           })
        << Fields{{"validator", ""}, {"totalSize", "0"}};
    QTest::newRow("started") << StoreOperation([](TaskManager* s, const QString& id, const QString&) {
        return s->setStarted(id, QStringLiteral("/g/20240101000000_game.zip"));
    }) << Fields{{"nowStatus", "1"}, {"savePath", "/g/20240101000000_game.zip"}, {"downSize", "0"}};
    QTest::newRow("save path") << StoreOperation([](TaskManager* s, const QString& id, const QString&) {
        return s->setSavePath(id, QStringLiteral("/g/named by the server.zip"));
    }) << Fields{{"savePath", "/g/named by the server.zip"}, {"nowStatus", "0"}};
    QTest::newRow("remote file") << StoreOperation([](TaskManager* s, const QString& id, const QString&) {
        // 6442450944 is beyond 32 bits; validator() must also read back exactly what was stored,
        // quotes included.
        return s->setRemoteFile(id, 6442450944LL, QStringLiteral("\"5f-3a\"")) &&
               s->validator(id) == QLatin1String("\"5f-3a\"");
    }) << Fields{{"totalSize", "6442450944"}, {"validator", "\"5f-3a\""}};
    QTest::newRow("remote file of unknown size")
        << StoreOperation([](TaskManager* s, const QString& id, const QString&) {
               s->setRemoteFile(id, 20, QStringLiteral("\"old\""));
               // An unknown size (-1) with an empty validator stores totalSize 0 and clears the
               // validator written just before.
               return s->setRemoteFile(id, -1, QString());
           })
        << Fields{{"totalSize", "0"}, {"validator", ""}};
    QTest::newRow("version") << StoreOperation([](TaskManager* s, const QString&, const QString& pid) {
        return s->setVersion(pid, QStringLiteral("8"), QStringLiteral("8.1"));
    }) << Fields{{"versionNo", "8"}, {"versionName", "8.1"}};
    QTest::newRow("pin") << StoreOperation([](TaskManager* s, const QString&, const QString& pid) {
        return s->setTop(pid);
    }) << Fields{{"isTop", "100000"}};
}

// Product 32's row is snapshotted whole before the call and compared whole after it, so an
// operation that touches more than its target row fails.
void TestTaskStore::updates()
{
    QFETCH(StoreOperation, operation);
    QFETCH(Fields, expected);

    const QString id = addDownload(QStringLiteral("31"));
    addDownload(QStringLiteral("32"));
    Inspector db(databasePath());
    const Fields bystander = db.rows(QStringLiteral("select * from tsdk_download_task where productId = '32'")).first();

    QVERIFY(operation(TaskManager::instance(), id, QStringLiteral("31")));

    const Fields row = db.rows(QStringLiteral("select * from tsdk_download_task where productId = '31'")).first();
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
        QCOMPARE(row.value(it.key()), it.value());
    QCOMPARE(db.rows(QStringLiteral("select * from tsdk_download_task where productId = '32'")).first(), bystander);
}

// Values that are not a plain non-negative decimal id; listItem marks the ones that parseIdList
// accepts inside a parenthesized list (surrounding blanks, double quotes), so the list checks are
// skipped for them.
void TestTaskStore::refusesNonDecimalInput_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("listItem");

    QTest::newRow("or 1=1") << "1 or 1=1" << false;
    QTest::newRow("statement after") << "1; drop table tsdk_download_task" << false;
    QTest::newRow("single quotes") << "1' or '1'='1" << false;
    QTest::newRow("double quotes") << "\"1\"" << true;
    QTest::newRow("comment") << "1 --" << false;
    QTest::newRow("sub-select") << "(select productId from tsdk_download_task)" << false;
    QTest::newRow("empty") << "" << false;
    // A minus sign is refused, so ids are non-negative decimal digits only.
    QTest::newRow("negative") << "-1" << false;
    QTest::newRow("fraction") << "1.0" << false;
    QTest::newRow("blank around") << " 1" << true;
    // A character outside ASCII must be refused even where the row name calls it a digit.
    QTest::newRow("non-ASCII digit") << QString::fromUtf8("\xef\xbc\x91") << false;
    QTest::newRow("hex") << "0x1" << false;
}

// Every method that takes an id, productId or version is called with the bad value and must refuse
// it; afterwards, both tables must equal their snapshots and the refusals must have been logged.
void TestTaskStore::refusesNonDecimalInput()
{
    QFETCH(QString, value);
    QFETCH(bool, listItem);

    TaskManager* store = TaskManager::instance();
    const QString id1 = addDownload(QStringLiteral("1"));
    addDownload(QStringLiteral("2"));
    // A real file for the zip record, so the saveZipRecord call below succeeds and the zip table
    // has a row to protect.
    const QString pack = writeFile(QStringLiteral("pack.zip"), 10);
    QVERIFY(store->saveZipRecord(QStringLiteral("1"), QStringLiteral("3"), pack));

    Inspector db(databasePath());
    const QList<Fields> tasksBefore = db.rows(QStringLiteral("select * from tsdk_download_task order by id"));
    const QList<Fields> zipsBefore = db.rows(QStringLiteral("select * from tsdk_ziplist"));
    QCOMPARE(tasksBefore.size(), 2);

    // Messages are collected rather than printed while the refusals run, and are counted at the
    // end.
    const QtMessageHandler previous = qInstallMessageHandler(collectMessages);
    QVERIFY(!store->deleteTask(value));
    QVERIFY(!store->setStatusByProductId(value, 9));
    QVERIFY(!store->setStatusAndError(value, 9, QStringLiteral("x")));
    QVERIFY(!store->setTop(value));
    QVERIFY(!store->setUpdate(value, 9, {}, {}, {}, {}, {}));
    QVERIFY(!store->setVersion(value, QStringLiteral("9"), {}));
    QVERIFY(!store->setStatusById(value, 9));
    QVERIFY(!store->setStatusByIdThread(value, 9));
    QVERIFY(!store->setStatusAndSize(value, 9, 9));
    QVERIFY(!store->setFinished(value, 9, 9, {}));
    QVERIFY(!store->setProgress(value, 9, 9, {}));
    QVERIFY(!store->setStarted(value, {}));
    QVERIFY(!store->setSavePath(value, {}));
    QVERIFY(!store->setRemoteFile(value, 9, QStringLiteral("\"9\"")));
    // validator has no success flag; a refused id yields an empty string.
    QVERIFY(store->validator(value).isEmpty());
    QVERIFY(!store->insertDownloadTask(value, {}, {}, {}, {}, {}, {}, {}, {}, {}));
    QVERIFY(!store->insertMyGameTask(value, {}, {}, {}, {}, {}, {}, {}));
    QVERIFY(!store->insertInstalledTask(value, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}));
    QVERIFY(!store->taskExists(value));
    QVERIFY(store->getTask(value).isEmpty());
    // Each of the two arguments is checked on its own while the other holds a valid value.
    QVERIFY(!store->zipVersionExists(QStringLiteral("1"), value));
    QVERIFY(!store->zipVersionExists(value, QStringLiteral("3")));
    QVERIFY(store->zipSavePath(QStringLiteral("1"), value).isEmpty());
    QVERIFY(!store->saveZipRecord(QStringLiteral("1"), value, pack));
    QVERIFY(!store->saveZipRecord(value, QStringLiteral("4"), pack));
    // Quotes and blanks around an id are allowed inside a list.
    if (!listItem) {
        // A list holding the bad value gives a valid empty list even next to the valid id 1, so
        // one bad item refuses the whole list rather than giving a partial result.
        QVERIFY(isEmptyList(store->productsJson(QStringLiteral("(") + value + QStringLiteral(")"), {})));
        QVERIFY(isEmptyList(store->productsJson(QStringLiteral("(1,") + value + QStringLiteral(")"), {})));
    }
    qInstallMessageHandler(previous);

    QCOMPARE(db.rows(QStringLiteral("select * from tsdk_download_task order by id")), tasksBefore);
    QCOMPARE(db.rows(QStringLiteral("select * from tsdk_ziplist")), zipsBefore);
    QVERIFY(store->taskExists(QStringLiteral("1")));
    QCOMPARE(store->getTask(QStringLiteral("1")).value(QStringLiteral("id")), id1);
    // There are 25 refusing calls above, but only 19 "refused" messages are required, so not every
    // refusal has to log.
    QVERIFY(g_messages.filter(QStringLiteral("refused")).size() >= 19);
}

// parseIdList accepts a parenthesized, comma-separated list of decimal ids, with blanks and
// matching quotes allowed; it drops repeated ids, and anything else is invalid and yields no ids.
void TestTaskStore::idList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QStringList>("ids");

    QTest::newRow("three") << "(1,2,3)" << true << QStringList{"1", "2", "3"};
    QTest::newRow("one") << "(77)" << true << QStringList{"77"};
    QTest::newRow("blanks and quotes") << " ( 1 , '2', \"3\" ) " << true << QStringList{"1", "2", "3"};
    QTest::newRow("repeated id once") << "(4,4)" << true << QStringList{"4"};
    // Empty parentheses are a valid list with no ids, unlike an empty item between commas.
    QTest::newRow("empty list") << "()" << true << QStringList{};
    QTest::newRow("no parentheses") << "1,2" << false << QStringList{};
    QTest::newRow("unclosed") << "(1,2" << false << QStringList{};
    QTest::newRow("empty item") << "(1,,2)" << false << QStringList{};
    QTest::newRow("or after list") << "(1) or (1=1)" << false << QStringList{};
    QTest::newRow("semicolon") << "(1);delete from tsdk_download_task;(" << false << QStringList{};
    // Each quote must be closed by the same kind of quote.
    QTest::newRow("mismatched quotes") << "('1\")" << false << QStringList{};
    QTest::newRow("expression") << "(1+1)" << false << QStringList{};
}

void TestTaskStore::idList()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QStringList, ids);

    // parsed starts empty, so comparing it to an empty list on invalid input shows nothing was
    // appended before the failure.
    QStringList parsed;
    QCOMPARE(TaskManager::parseIdList(text, &parsed), valid);
    QCOMPARE(parsed, ids);
}

// Per row: the stored status, the platform, whether the product is in the running set, the flag
// passed to allProductsJson, whether files exist at savePath and at startcmd, the status the list
// shows and the status stored afterwards, since allProductsJson may write a status back.
void TestTaskStore::allListStatus_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<bool>("fileAtSavePath");
    QTest::addColumn<bool>("programAtStartcmd");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("storedAfter");

    QTest::newRow("1 without a transfer shows paused") << "1"
                                                       << "0" << false << false << true << false << "4"
                                                       << "1";
    QTest::newRow("1 with a transfer stays") << "1"
                                             << "0" << true << false << true << false << "1"
                                             << "1";
    QTest::newRow("2 without its file shows new") << "2"
                                                  << "0" << false << false << false << false << "0"
                                                  << "2";
    QTest::newRow("2 with its file stays") << "2"
                                           << "0" << false << false << true << false << "2"
                                           << "2";
    // With platform 11 and a program at startcmd, stored 2 is shown as 5, but the stored value
    // stays 2.
    QTest::newRow("2 of platform 11 with its program shows installed") << "2"
                                                                       << "11" << false << false << false << true << "5"
                                                                       << "2";
    QTest::newRow("2 of platform 11 without its program") << "2"
                                                          << "11" << false << false << true << false << "2"
                                                          << "2";
    // Only when the flag is passed is a stored 7 turned into 9, both in the list and in the table.
    QTest::newRow("7 with the flag fails") << "7"
                                           << "0" << false << true << true << false << "9"
                                           << "9";
    QTest::newRow("7 without the flag stays") << "7"
                                              << "0" << false << false << true << false << "7"
                                              << "7";
    // Platforms 3 and 5 are always shown as 10, whatever is stored.
    QTest::newRow("H5 game") << "6"
                             << "3" << false << false << false << false << "10"
                             << "6";
    QTest::newRow("platform 5") << "0"
                                << "5" << false << false << false << false << "10"
                                << "0";
    // The write-back from 7 to 9 still happens when the list shows 10 for the platform.
    QTest::newRow("H5 game with 7 and the flag is stored failed") << "7"
                                                                  << "3" << false << true << false << false << "10"
                                                                  << "9";
    QTest::newRow("installed stays") << "5"
                                     << "0" << false << true << false << false << "5"
                                     << "5";
}

void TestTaskStore::allListStatus()
{
    QFETCH(QString, stored);
    QFETCH(QString, platform);
    QFETCH(bool, running);
    QFETCH(bool, flag);
    QFETCH(bool, fileAtSavePath);
    QFETCH(bool, programAtStartcmd);
    QFETCH(QString, shown);
    QFETCH(QString, storedAfter);

    TaskManager* store = TaskManager::instance();
    QVERIFY(store->insertMyGameTask(QStringLiteral("8"), QStringLiteral("Eight"), QStringLiteral("http://h/e.zip"),
                                    m_dir->filePath(QStringLiteral("prog/run")), QStringLiteral("install"), {},
                                    platform, QStringLiteral("com.eight")));
    // Product 9 is a bystander: its status must stay 0 whatever allProductsJson writes for product
    // 8.
    addDownload(QStringLiteral("9"));
    const QString id = store->getTask(QStringLiteral("8")).value(QStringLiteral("id"));
    const QString file = m_dir->filePath(QStringLiteral("Data/download/games/8/e.zip"));
    if (fileAtSavePath)
        writeFile(QStringLiteral("Data/download/games/8/e.zip"), 10);
    if (programAtStartcmd)
        writeFile(QStringLiteral("prog/run"), 1);
    // savePath points at the file path whether or not the file was created, so fileAtSavePath
    // alone decides if it exists.
    QVERIFY(store->setProgress(id, 10, 10, file));
    QVERIFY(store->setStatusById(id, stored.toInt()));

    const QStringList runningSet = running ? QStringList{QStringLiteral("8")} : QStringList{};
    const QJsonObject product = findProduct(decodeList(store->allProductsJson(runningSet, flag)), QStringLiteral("8"));
    QCOMPARE(product.value(QStringLiteral("nowStatus")).toString(), shown);
    QCOMPARE(store->getTask(QStringLiteral("8")).value(QStringLiteral("nowStatus")), storedAfter);
    // For platform "1" the list's installcmd carries the package; otherwise it carries the stored
    // installcmd.
    QCOMPARE(product.value(QStringLiteral("installcmd")).toString(),
             platform == QLatin1String("1") ? QStringLiteral("com.eight") : QStringLiteral("install"));
    QCOMPARE(store->getTask(QStringLiteral("9")).value(QStringLiteral("nowStatus")), QStringLiteral("0"));
}

// Like allListStatus_data, but for productsJson, which takes no flag and, as productListStatus
// checks, never changes the stored status.
void TestTaskStore::productListStatus_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("fileAtSavePath");
    QTest::addColumn<bool>("programInstalled");
    QTest::addColumn<QString>("shown");

    QTest::newRow("1 without a transfer shows paused") << "1"
                                                       << "0" << false << true << false << "4";
    QTest::newRow("1 with a transfer stays") << "1"
                                             << "0" << true << true << false << "1";
    QTest::newRow("2 without its file shows new") << "2"
                                                  << "0" << false << false << false << "0";
    // The program is looked for at APP_PATH/bin/game, which the test places under
    // Data/download/games/12/install.
    QTest::newRow("2 of platform 11 installed shows installed") << "2"
                                                                << "11" << false << false << true << "5";
    // Platform 11 without its program shows a stored 5 as 0.
    QTest::newRow("5 of platform 11 not installed shows new") << "5"
                                                              << "11" << false << false << false << "0";
    QTest::newRow("5 of platform 11 installed stays") << "5"
                                                      << "11" << false << false << true << "5";
    // Without the flag of allProductsJson, 7 stays 7.
    QTest::newRow("7 is not failed here") << "7"
                                          << "0" << false << true << false << "7";
    QTest::newRow("platform 3") << "5"
                                << "3" << false << false << false << "10";
    QTest::newRow("platform 1 PC status") << "4"
                                          << "1" << false << true << false << "4";
}

void TestTaskStore::productListStatus()
{
    QFETCH(QString, stored);
    QFETCH(QString, platform);
    QFETCH(bool, running);
    QFETCH(bool, fileAtSavePath);
    QFETCH(bool, programInstalled);
    QFETCH(QString, shown);

    TaskManager* store = TaskManager::instance();
    QVERIFY(store->insertMyGameTask(QStringLiteral("12"), QStringLiteral("Twelve"), QStringLiteral("http://h/t.zip"),
                                    QStringLiteral("APP_PATH/bin/game"), QStringLiteral("install"), {}, platform,
                                    QStringLiteral("com.twelve")));
    const QString id = store->getTask(QStringLiteral("12")).value(QStringLiteral("id"));
    const QString file = m_dir->filePath(QStringLiteral("Data/download/games/12/t.zip"));
    if (fileAtSavePath)
        writeFile(QStringLiteral("Data/download/games/12/t.zip"), 10);
    // The path the test expects startcmd's APP_PATH to resolve to for product 12.
    if (programInstalled)
        writeFile(QStringLiteral("Data/download/games/12/install/bin/game"), 1);
    QVERIFY(store->setProgress(id, 10, 10, file));
    QVERIFY(store->setStatusById(id, stored.toInt()));

    const QStringList runningSet = running ? QStringList{QStringLiteral("12")} : QStringList{};
    const QJsonArray list = decodeList(store->productsJson(QStringLiteral("(12)"), runningSet));
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().toObject().value(QStringLiteral("nowStatus")).toString(), shown);
    // The stored status is compared with what was set, so productsJson only changes what it shows.
    QCOMPARE(store->getTask(QStringLiteral("12")).value(QStringLiteral("nowStatus")), stored);
}

// rate is a percentage with two decimals and sizeRate is "done/total" with units; when a file
// exists at savePath, its size replaces downSize, e.g. 1500 of 3000 gives 50.00 and "1KB/3KB";
// empty texts count as 0.
void TestTaskStore::sizeTexts_data()
{
    QTest::addColumn<QString>("downSize");
    QTest::addColumn<QString>("totalSize");
    QTest::addColumn<int>("fileSize"); // -1: no file at savePath
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("sizeRate");

    QTest::newRow("nothing yet") << "0"
                                 << "0" << -1 << "0.00"
                                 << "0Byte/0Byte";
    // 600 of 2048 is 29.296875%, shown as 29.30; 2048 bytes is exactly 2KB.
    QTest::newRow("bytes and kilobytes") << "600"
                                         << "2048" << -1 << "29.30"
                                         << "600Byte/2KB";
    // Exactly 1 GiB is still shown in megabytes, as 1024.0MB; gigabytes start above it.
    QTest::newRow("exactly 1 GiB stays in MB") << "1073741824"
                                               << "1073741824" << -1 << "100.00"
                                               << "1024.0MB/1024.0MB";
    // 1048576 of 3221225472 is about 0.033%, shown as 0.03; 1 MiB is still 1024KB, and 3 GiB is
    // 3.00GB.
    QTest::newRow("gigabytes") << "1048576"
                               << "3221225472" << -1 << "0.03"
                               << "1024KB/3.00GB";
    // More done than the total is capped at 100.00, while the sizes are shown as they are.
    QTest::newRow("more than the total") << "7000"
                                         << "5000" << -1 << "100.00"
                                         << "7KB/5KB";
    QTest::newRow("progress without a total") << "500"
                                              << "0" << -1 << "0.00"
                                              << "500Byte/0Byte";
    QTest::newRow("empty texts") << ""
                                 << "" << -1 << "0.00"
                                 << "0Byte/0Byte";
    QTest::newRow("file on disk wins") << "10"
                                       << "3000" << 1500 << "50.00"
                                       << "1KB/3KB";
    // An empty file at savePath still beats downSize 2000, giving 0.00 and 0Byte.
    QTest::newRow("empty file on disk wins") << "2000"
                                             << "3000" << 0 << "0.00"
                                             << "0Byte/3KB";
}

void TestTaskStore::sizeTexts()
{
    QFETCH(QString, downSize);
    QFETCH(QString, totalSize);
    QFETCH(int, fileSize);
    QFETCH(QString, rate);
    QFETCH(QString, sizeRate);

    TaskManager* store = TaskManager::instance();
    addDownload(QStringLiteral("5"));
    QString savePath = m_dir->filePath(QStringLiteral("Data/download/games/5/nothing.zip"));
    if (fileSize >= 0)
        savePath = writeFile(QStringLiteral("Data/download/games/5/part.zip"), fileSize);
    {
        // The values are written with plain SQL so empty and inconsistent sizes can be stored,
        // which the store's setters would not produce; the multi-argument arg substitutes all
        // three at once, so a % in the path is not replaced again.
        Inspector db(databasePath());
        QVERIFY(db.exec(QStringLiteral("update tsdk_download_task set downSize = '%1', totalSize = '%2', "
                                       "savePath = '%3'")
                            .arg(downSize, totalSize, savePath)));
    }
    // Both list functions must report the same rate and sizeRate for the same row.
    for (const QString& text : {store->allProductsJson({}, false), store->productsJson(QStringLiteral("(5)"), {})}) {
        const QJsonObject product = findProduct(decodeList(text), QStringLiteral("5"));
        QCOMPARE(product.value(QStringLiteral("rate")).toString(), rate);
        QCOMPARE(product.value(QStringLiteral("sizeRate")).toString(), sizeRate);
    }
}

// A name with a tab, a newline, quotes, a backslash and non-ASCII text must come out as one line
// of valid JSON, and every listed key must be a string even for product 4, whose fields were all
// empty.
void TestTaskStore::listIsOneLineOfJson()
{
    TaskManager* store = TaskManager::instance();
    const QString name = QStringLiteral("Tab\there\nnew line \"quoted\" \\ 游戏");
    QVERIFY(store->insertMyGameTask(QStringLiteral("3"), name, QStringLiteral("http://h/x.zip"), {}, {}, {}, {}, {}));
    QVERIFY(store->insertMyGameTask(QStringLiteral("4"), QStringLiteral("Four"), {}, {}, {}, {}, {}, {}));

    for (const QString& base64 :
         {store->allProductsJson({}, false), store->productsJson(QStringLiteral("(3,4)"), {})}) {
        QVERIFY(!base64.isEmpty());
        // Decoding and re-encoding must give the same text, so the output is plain standard base64
        // with nothing extra such as line breaks.
        QCOMPARE(QByteArray::fromBase64(base64.toLatin1()).toBase64(), base64.toLatin1());
        const QByteArray text = QByteArray::fromBase64(base64.toLatin1());
        // The newline and tab in the name must be escaped inside the JSON string, not written raw.
        QVERIFY(!text.contains('\n'));
        QVERIFY(!text.contains('\t'));
        QJsonParseError error;
        const QJsonArray list = QJsonDocument::fromJson(text, &error).array();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(list.size(), 2);
        const QJsonObject product = findProduct(list, QStringLiteral("3"));
        QCOMPARE(product.value(QStringLiteral("productName")).toString(), name);
        for (const char* key : {"productId", "productName", "logo", "platform", "url", "package", "startcmd",
                                "installcmd", "versionNo", "versionName", "rate", "sizeRate", "nowStatus"})
            QVERIFY2(product.value(QLatin1String(key)).isString(), key);
    }
    // An empty id list gives a valid empty array, not an empty string.
    QVERIFY(isEmptyList(store->productsJson(QStringLiteral("()"), {})));
}

// Product 2 is pinned; product 4 gets NULL in isTop. The expected order is 2, then 3 and 1, then
// 4, so a NULL row is still listed, after the others.
void TestTaskStore::pinnedProductsComeFirst()
{
    TaskManager* store = TaskManager::instance();
    for (const char* product : {"1", "2", "3", "4"})
        addDownload(QLatin1String(product));
    QVERIFY(store->setTop(QStringLiteral("2")));
    // Rows a pin never touched may also hold NULL there, as files of earlier clients do.
    {
        Inspector db(databasePath());
        QVERIFY(db.exec(QStringLiteral("update tsdk_download_task set isTop = NULL where productId = '4'")));
    }

    const QJsonArray list = decodeList(store->allProductsJson({}, false));
    QStringList order;
    for (const QJsonValue& value : list)
        order << value.toObject().value(QStringLiteral("productId")).toString();
    QCOMPARE(order.size(), 4);
    QCOMPARE(order.first(), QStringLiteral("2"));
    // The two unpinned rows with a stored isTop are expected as 3 before 1.
    QCOMPARE(order.mid(1, 2), (QStringList{QStringLiteral("3"), QStringLiteral("1")}));
    QCOMPARE(order.last(), QStringLiteral("4"));
}

// Product 15 is installed, with a kept package and a version.data file; product 16 is still
// waiting; product 99 does not exist and is left out of the list instead of appearing empty.
void TestTaskStore::productListHoldsVersionsAndKeptPackage()
{
    TaskManager* store = TaskManager::instance();
    QVERIFY(store->insertInstalledTask(QStringLiteral("15"), QStringLiteral("Fifteen"),
                                       QStringLiteral("http://h/f.zip"), {}, {}, {}, QStringLiteral("1"), {},
                                       QStringLiteral("3"), QStringLiteral("1.3"),
                                       m_dir->filePath(QStringLiteral("Data/download/games/15/install"))));
    addDownload(QStringLiteral("16"));
    const QString pack = writeFile(QStringLiteral("Data/download/games/15/f.zip"), 64);
    QVERIFY(store->saveZipRecord(QStringLiteral("15"), QStringLiteral("3"), pack));
    m_dir->writeFile(QStringLiteral("Data/download/games/15/version.data"),
                     R"({"versionNo":"3","versionName":"1.3","baseVersionNo":"2"})");

    const QJsonArray list = decodeList(store->productsJson(QStringLiteral("(15,16,99)"), {}));
    QCOMPARE(list.size(), 2);
    const QJsonObject installed = findProduct(list, QStringLiteral("15"));
    QCOMPARE(installed.value(QStringLiteral("nowStatus")).toString(), QStringLiteral("5"));
    // toInt(-1) tells a missing or non-numeric key apart from a real 0.
    QCOMPARE(installed.value(QStringLiteral("versionZipExists")).toInt(-1), 1);
    // baseVersionNo comes from version.data; a product without that file, like 16, gets "0".
    QCOMPARE(installed.value(QStringLiteral("baseVersionNo")).toString(), QStringLiteral("2"));
    const QJsonObject waiting = findProduct(list, QStringLiteral("16"));
    QCOMPARE(waiting.value(QStringLiteral("versionZipExists")).toInt(-1), 0);
    QCOMPARE(waiting.value(QStringLiteral("baseVersionNo")).toString(), QStringLiteral("0"));
    QCOMPARE(waiting.value(QStringLiteral("updateToVersion")).toString(), QStringLiteral("3"));
    QCOMPARE(waiting.value(QStringLiteral("updateToVersionName")).toString(), QStringLiteral("1.3.0"));

    // Once the package file is gone, versionZipExists drops to 0, so the check looks at the disk,
    // not only at the record.
    QVERIFY(QFile::remove(pack));
    const QJsonObject withoutPack =
        findProduct(decodeList(store->productsJson(QStringLiteral("(15)"), {})), QStringLiteral("15"));
    QCOMPARE(withoutPack.value(QStringLiteral("versionZipExists")).toInt(-1), 0);
}

// Each product keeps one package record: saving version 2 replaces version 1 for product 5 and
// leaves product 6 alone; a record whose file is gone reads as absent.
void TestTaskStore::saveZipRecordKeepsOneRecord()
{
    TaskManager* store = TaskManager::instance();
    const QString older = writeFile(QStringLiteral("Data/download/games/5/v1.zip"), 5);
    const QString newer = writeFile(QStringLiteral("Data/download/games/5/v2.zip"), 5);
    const QString other = writeFile(QStringLiteral("Data/download/games/6/v1.zip"), 5);
    QVERIFY(store->saveZipRecord(QStringLiteral("5"), QStringLiteral("1"), older));
    QVERIFY(store->saveZipRecord(QStringLiteral("6"), QStringLiteral("1"), other));
    QVERIFY(store->saveZipRecord(QStringLiteral("5"), QStringLiteral("2"), newer));

    Inspector db(databasePath());
    const QList<Fields> rows = db.rows(QStringLiteral("select * from tsdk_ziplist where productId = '5'"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value("versionNo"), QStringLiteral("2"));
    QCOMPARE(rows.first().value("savePath"), newer);
    // The v1 file is still on disk, but its record was replaced, so no path is returned for it.
    QVERIFY(store->zipSavePath(QStringLiteral("5"), QStringLiteral("1")).isEmpty());
    QCOMPARE(store->zipSavePath(QStringLiteral("5"), QStringLiteral("2")), newer);
    QVERIFY(store->zipVersionExists(QStringLiteral("6"), QStringLiteral("1")));

    QVERIFY(QFile::remove(newer));
    // The record still names v2, but with its file removed, both lookups report nothing.
    QVERIFY(store->zipSavePath(QStringLiteral("5"), QStringLiteral("2")).isEmpty());
    QVERIFY(!store->zipVersionExists(QStringLiteral("5"), QStringLiteral("2")));
}

// A worker thread and the main thread use the store at the same time; all calls must succeed, the
// worker must have its own connection named threadDB, and that connection must be gone once the
// thread ends.
void TestTaskStore::threadsUseTheirOwnConnection()
{
    TaskManager* store = TaskManager::instance();
    constexpr int kRounds = 150;
    for (int product = 1; product <= 4; ++product)
        addDownload(QString::number(product));

    bool workerOk = true;
    // workerOk is written only by the worker and read only after wait returns, so the two threads
    // never use it at the same time.
    std::unique_ptr<QThread> worker(QThread::create([store, &workerOk] {
        for (int i = 0; i < kRounds; ++i) {
            const TaskRecord task = store->getTask(QStringLiteral("1"));
            workerOk =
                workerOk && store->setProgress(task.value(QStringLiteral("id")), i, kRounds, QStringLiteral("/p"));
            // Products 1, 3 and 4 stay waiting, and product 2 flips between statuses on the main
            // thread, so at least three are always pending.
            workerOk = workerOk && store->pendingTasks().size() >= 3;
        }
        // Checked inside the worker, while its connection is still open.
        workerOk = workerOk && QSqlDatabase::connectionNames().contains(QStringLiteral("threadDB"));
    }));
    worker->start();
    bool mainOk = true;
    for (int i = 0; i < kRounds; ++i) {
        // Alternates product 2 between statuses 1 and 4 while the worker reads the pending list.
        mainOk = mainOk && store->setStatusByProductId(QStringLiteral("2"), i % 2 ? 4 : 1);
        mainOk = mainOk && !store->allProductsJson({}, false).isEmpty();
    }
    QVERIFY(worker->wait(60000));
    QVERIFY(workerOk);
    QVERIFY(mainOk);
    // The worker's last setProgress passes i = 149, so downSize ends at kRounds - 1.
    QCOMPARE(store->getTask(QStringLiteral("1")).value(QStringLiteral("downSize")), QString::number(kRounds - 1));
    // A finished thread's connection is closed with it.
    QTRY_VERIFY(!QSqlDatabase::connectionNames().contains(QStringLiteral("threadDB")));
    // The main thread's connection, named mainDB, is still open after the worker's connection is
    // closed.
    QVERIFY(QSqlDatabase::connectionNames().contains(QStringLiteral("mainDB")));
}

// Two decimals; 0.00 when the total is zero or the done count is zero or negative; capped at
// 100.00; 1 of 3 gives 33.33.
void TestTaskStore::percentText_data()
{
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("text");

    QTest::newRow("no total") << qint64(10) << qint64(0) << "0.00";
    QTest::newRow("nothing done") << qint64(0) << qint64(10) << "0.00";
    QTest::newRow("negative done") << qint64(-5) << qint64(10) << "0.00";
    QTest::newRow("half") << qint64(512) << qint64(1024) << "50.00";
    QTest::newRow("two decimals") << qint64(1) << qint64(3) << "33.33";
    QTest::newRow("done") << qint64(1024) << qint64(1024) << "100.00";
    QTest::newRow("past the total") << qint64(2000) << qint64(1024) << "100.00";
    // 5 GiB of 10 GiB exceeds 32 bits and still gives exactly 50.00.
    QTest::newRow("large sizes") << qint64(5368709120LL) << qint64(10737418240LL) << "50.00";
}

void TestTaskStore::percentText()
{
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(QString, text);
    QCOMPARE(TransferText::percent(done, total), text);
}

// Units step up only above each boundary: bytes up to 1024, whole KB up to 1 MiB, MB with one
// decimal up to 1 GiB, GB with two decimals beyond; 1025 bytes show as 1KB.
void TestTaskStore::sizeText_data()
{
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("text");

    QTest::newRow("bytes") << qint64(0) << qint64(1000) << "0Byte/1000Byte";
    QTest::newRow("1024 is still bytes") << qint64(1024) << qint64(1025) << "1024Byte/1KB";
    QTest::newRow("1 MiB is kilobytes") << qint64(1048576) << qint64(3221225472LL) << "1024KB/3.00GB";
    // 1572864 is 1.5 MiB, and 1048577 is just above 1 MiB, so both are in MB: 1.5MB and 1.0MB.
    QTest::newRow("megabytes, one decimal") << qint64(1572864) << qint64(1048577) << "1.5MB/1.0MB";
    QTest::newRow("1 GiB is megabytes") << qint64(1073741824) << qint64(1073741825) << "1024.0MB/1.00GB";
    // A negative count is passed through in bytes rather than clamped.
    QTest::newRow("negative") << qint64(-1) << qint64(0) << "-1Byte/0Byte";
}

void TestTaskStore::sizeText()
{
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(QString, text);
    QCOMPARE(TransferText::sizeRate(done, total), text);
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestTaskStore)
#include "tst_taskstore.moc"

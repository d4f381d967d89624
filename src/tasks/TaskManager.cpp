/*
 * Keeps the task and zip records of a local SQLite store behind one process-wide instance, giving
 * each thread its own connection and serializing every statement through m_mutex. Public reads and
 * writes first check that product and row ids are decimal, log and refuse otherwise, then run a
 * parameterized statement on the calling thread's connection. The list methods read rows under the
 * lock, release it, and only then do follow-up work such as status writes, zip lookups and JSON
 * building through ProductJson. A connection is dropped when its thread finishes or is destroyed.
 */
#include "tasks/TaskManager.h"

#include "app/QApi.h"
#include "tasks/CDataBase.h"
#include "tasks/DownloadFileName.h"
#include "tasks/ProductJson.h"
#include "tasks/TaskSchema.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

namespace {

// Guards only the creation and replacement of g_instance; the statements themselves are guarded by
// each instance's m_mutex.
QBasicMutex g_instanceMutex;
TaskManager* g_instance = nullptr;

// The list of given products is read in slices, well below SQLite's limit on bound values.
constexpr int kIdsPerQuery = 500;

// The columns getTask returns; a key missing from the table still appears, with an empty value.
const QStringList& singleTaskKeys()
{
    static const QStringList keys{
        QStringLiteral("id"),
        QStringLiteral("productName"),
        QStringLiteral("productId"),
        QStringLiteral("fileName"),
        QStringLiteral("savePath"),
        QStringLiteral("totalSize"),
        QStringLiteral("downSize"),
        QStringLiteral("url"),
        QStringLiteral("createTime"),
        QStringLiteral("errorMessage"),
        QStringLiteral("nowStatus"),
        QStringLiteral("startcmd"),
        QStringLiteral("installcmd"),
        QStringLiteral("versionNo"),
        QStringLiteral("versionName"),
        QStringLiteral("fromVersion"),
        QStringLiteral("updateToVersion"),
        QStringLiteral("updateToVersionName"),
    };
    return keys;
}

// The columns of a waiting row as the pipeline needs them: package and platform in addition to the
// single-task keys, but no fromVersion.
const QStringList& pendingTaskKeys()
{
    static const QStringList keys{
        QStringLiteral("id"),
        QStringLiteral("productName"),
        QStringLiteral("productId"),
        QStringLiteral("fileName"),
        QStringLiteral("savePath"),
        QStringLiteral("totalSize"),
        QStringLiteral("downSize"),
        QStringLiteral("url"),
        QStringLiteral("createTime"),
        QStringLiteral("errorMessage"),
        QStringLiteral("nowStatus"),
        QStringLiteral("startcmd"),
        QStringLiteral("installcmd"),
        QStringLiteral("package"),
        QStringLiteral("platform"),
        QStringLiteral("versionNo"),
        QStringLiteral("versionName"),
        QStringLiteral("updateToVersion"),
        QStringLiteral("updateToVersionName"),
    };
    return keys;
}

// Without keys every column of the current row is taken by its own name; with keys exactly those
// keys are filled and absent columns become empty strings.
TaskRecord readRow(const QSqlQuery& query, const QStringList& keys = {})
{
    TaskRecord record;
    const QSqlRecord columns = query.record();
    if (keys.isEmpty()) {
        for (int i = 0; i < columns.count(); ++i)
            record.insert(columns.fieldName(i), query.value(i).toString());
        return record;
    }
    for (const QString& key : keys) {
        const int index = columns.indexOf(key);
        record.insert(key, index < 0 ? QString() : query.value(index).toString());
    }
    return record;
}

// Local time in the same text form for createTime and updateTime.
QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Every refusal is only logged; the caller sees the failure through its own empty or false result.
void refuse(const char* operation, const QString& what, const QString& value)
{
    qDebug().noquote() << "task store:" << operation << "refused, the" << what << "is not a decimal number:" << value;
}

} // namespace

// Created on first use by whichever thread calls first; that thread becomes the owner whose
// connection is named "mainDB".
TaskManager* TaskManager::instance()
{
    QMutexLocker lock(&g_instanceMutex);
    if (!g_instance)
        g_instance = new TaskManager; // lives for the process; resetInstance() replaces it
    return g_instance;
}

// Any pointer taken from instance() before this call dangles afterwards; the next instance()
// builds a fresh manager with new connections.
void TaskManager::resetInstance()
{
    QMutexLocker lock(&g_instanceMutex);
    delete g_instance;
    g_instance = nullptr;
}

// Opening the owner's connection here makes the constructing thread's database available before
// any other thread asks.
TaskManager::TaskManager()
    : m_ownerThread(QThread::currentThread())
{
    QMutexLocker lock(&m_mutex);
    connection();
}

TaskManager::~TaskManager()
{
    QMutexLocker lock(&m_mutex);
    // The owner's "mainDB" goes first, then the other threads' connections.
    m_connections.erase(m_ownerThread);
    m_connections.clear();
}

// One to twenty digits, no sign, no spaces: "42" passes, "-1", "4 2" and an empty string do not.
bool TaskManager::isDecimal(const QString& value)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,20}$"));
    return pattern.match(value).hasMatch();
}

// Parses a parenthesised id list such as ( 7, '12', "7" ) into 7 and 12, keeping the first
// occurrence of each id in order.
bool TaskManager::parseIdList(const QString& text, QStringList* ids)
{
    ids->clear();
    const QString trimmed = text.trimmed();
    // Without both outer parentheses the text is rejected and ids stays cleared.
    if (!trimmed.startsWith(QLatin1Char('(')) || !trimmed.endsWith(QLatin1Char(')')) || trimmed.size() < 2)
        return false;
    const QString inner = trimmed.mid(1, trimmed.size() - 2).trimmed();
    // "()" and "( )" are valid and yield no ids.
    if (inner.isEmpty())
        return true;
    for (QString item : inner.split(QLatin1Char(','))) {
        item = item.trimmed();
        // Quotes are stripped only when the same quote opens and closes the item, so '12" stays as
        // it is and then fails the decimal check.
        if (item.size() >= 2 && (item.front() == QLatin1Char('\'') || item.front() == QLatin1Char('"')) &&
            item.back() == item.front())
            item = item.mid(1, item.size() - 2);
        // One bad item rejects the whole list and leaves ids empty, so a caller never works on
        // part of a list.
        if (!isDecimal(item)) {
            ids->clear();
            return false;
        }
        if (!ids->contains(item))
            ids->append(item);
    }
    return true;
}

// Callers must hold m_mutex, because the map of connections and the serial are shared by every
// thread.
CDataBase* TaskManager::connection()
{
    QThread* thread = QThread::currentThread();
    auto it = m_connections.find(thread);
    // A thread reuses the connection it opened before; each thread owns its own entry.
    if (it != m_connections.end())
        return it->second.get();

    // SQLite connections must stay in the thread that opened them, so each thread gets its own.
    QString name = QStringLiteral("mainDB");
    // Other threads get "threadDB", then "threadDB_1", "threadDB_2" and so on, so two live
    // connections never share a name.
    if (thread != m_ownerThread) {
        name = QStringLiteral("threadDB");
        if (m_connectionSerial > 0)
            name += QLatin1Char('_') + QString::number(m_connectionSerial);
        ++m_connectionSerial;
        // finished runs in the ending thread; threads Qt only adopted never emit it, their object goes instead.
        connect(
            thread, &QThread::finished, this, [this, thread] { dropConnection(thread); }, Qt::DirectConnection);
        connect(
            thread, &QObject::destroyed, this, [this, thread] { dropConnection(thread); }, Qt::DirectConnection);
    }
    // The map owns the connection; erasing the entry in dropConnection or the destructor closes
    // it.
    auto database = std::make_unique<CDataBase>(name);
    CDataBase* result = database.get();
    m_connections.emplace(thread, std::move(database));
    return result;
}

// Called directly in the ending thread, so it takes the lock itself; a later call from that thread
// would open a new connection.
void TaskManager::dropConnection(QThread* thread)
{
    QMutexLocker lock(&m_mutex);
    m_connections.erase(thread);
}

// Callers must hold m_mutex; each row becomes a record of all its columns.
QList<TaskRecord> TaskManager::selectRecords(const QString& statement, const QVariantList& values)
{
    QList<TaskRecord> records;
    QSqlQuery query = connection()->select(statement, values);
    while (query.next())
        records << readRow(query);
    return records;
}

// Keeps at most one task row per product: an existing row is updated in place, otherwise a new one
// is inserted.
bool TaskManager::insertTask(QMap<QString, QString> columns)
{
    const QString productId = columns.value(QStringLiteral("productId"));
    if (!isDecimal(productId)) {
        refuse("insert", QStringLiteral("product id"), productId);
        return false;
    }
    // The file name always follows the url given, for the update path as well as the insert.
    columns.insert(QStringLiteral("fileName"), DownloadFileName::fromUrl(columns.value(QStringLiteral("url"))));

    QMutexLocker lock(&m_mutex);
    CDataBase* database = connection();
    QSqlQuery existing = database->select(
        QStringLiteral("select id from %1 where productId = ? limit 1").arg(TaskSchema::taskTable()), {productId});
    // The update path keeps the row's id and createTime and writes only the given columns, so
    // updateTime is not changed here.
    if (existing.next()) {
        const QString id = existing.value(0).toString();
        // The select is finished before the update runs on the same connection.
        existing.finish();
        return database->update(TaskSchema::taskTable(), QStringLiteral(" id = ?"), columns, {id});
    }
    // Both times are the same moment, so a new row starts with createTime equal to updateTime.
    const QString time = now();
    columns.insert(QStringLiteral("createTime"), time);
    columns.insert(QStringLiteral("updateTime"), time);
    return database->insert(TaskSchema::taskTable(), columns);
}

bool TaskManager::insertMyGameTask(const QString& productId, const QString& productName, const QString& url,
                                   const QString& startcmd, const QString& installcmd, const QString& logo,
                                   const QString& platform, const QString& package)
{
    // A url containing "itms-services" stores status 11; any other stores 6, which the status
    // codes name as not downloaded.
    const QString status = url.contains(QLatin1String("itms-services")) ? QStringLiteral("11") : QStringLiteral("6");
    return insertTask({{QStringLiteral("productId"), productId},
                       {QStringLiteral("productName"), productName},
                       {QStringLiteral("nowStatus"), status},
                       {QStringLiteral("url"), url},
                       {QStringLiteral("startcmd"), startcmd},
                       {QStringLiteral("installcmd"), installcmd},
                       {QStringLiteral("logo"), logo},
                       {QStringLiteral("platform"), platform},
                       {QStringLiteral("package"), package}});
}

// A new download waits with status 0; the version it downloads goes to updateToVersion and
// updateToVersionName, not to versionNo.
bool TaskManager::insertDownloadTask(const QString& productId, const QString& productName, const QString& url,
                                     const QString& startcmd, const QString& installcmd, const QString& logo,
                                     const QString& platform, const QString& package, const QString& versionNo,
                                     const QString& versionName)
{
    return insertTask({{QStringLiteral("productId"), productId},
                       {QStringLiteral("productName"), productName},
                       {QStringLiteral("nowStatus"), QStringLiteral("0")},
                       {QStringLiteral("url"), url},
                       {QStringLiteral("startcmd"), startcmd},
                       {QStringLiteral("installcmd"), installcmd},
                       {QStringLiteral("logo"), logo},
                       {QStringLiteral("platform"), platform},
                       {QStringLiteral("package"), package},
                       {QStringLiteral("updateToVersion"), versionNo},
                       {QStringLiteral("updateToVersionName"), versionName}});
}

// A game found already installed goes straight to status 5 with its installed version and the
// folder it was found in.
bool TaskManager::insertInstalledTask(const QString& productId, const QString& productName, const QString& url,
                                      const QString& startcmd, const QString& installcmd, const QString& logo,
                                      const QString& platform, const QString& package, const QString& versionNo,
                                      const QString& versionName, const QString& savePath)
{
    return insertTask({{QStringLiteral("productId"), productId},
                       {QStringLiteral("productName"), productName},
                       {QStringLiteral("nowStatus"), QStringLiteral("5")},
                       {QStringLiteral("url"), url},
                       {QStringLiteral("startcmd"), startcmd},
                       {QStringLiteral("installcmd"), installcmd},
                       {QStringLiteral("logo"), logo},
                       {QStringLiteral("platform"), platform},
                       {QStringLiteral("package"), package},
                       {QStringLiteral("versionNo"), versionNo},
                       {QStringLiteral("versionName"), versionName},
                       {QStringLiteral("savePath"), savePath}});
}

bool TaskManager::taskExists(const QString& productId)
{
    if (!isDecimal(productId)) {
        refuse("taskExists", QStringLiteral("product id"), productId);
        return false;
    }
    QMutexLocker lock(&m_mutex);
    QSqlQuery query = connection()->select(
        QStringLiteral("select * from %1 where productId = ?").arg(TaskSchema::taskTable()), {productId});
    // A row counts only when its productId column reads as a number above zero.
    return query.next() && query.value(QStringLiteral("productId")).toString().toLongLong() > 0;
}

// Three outcomes: an empty map when the id is refused or the query did not run, a map of empty
// values when no row matches, and the row's values otherwise.
TaskRecord TaskManager::getTask(const QString& productId)
{
    if (!isDecimal(productId)) {
        refuse("getTask", QStringLiteral("product id"), productId);
        return {};
    }
    QMutexLocker lock(&m_mutex);
    QSqlQuery query = connection()->select(
        QStringLiteral("select * from %1 where productId = ?").arg(TaskSchema::taskTable()), {productId});
    if (!query.isActive())
        return {};
    if (query.next())
        return readRow(query, singleTaskKeys());
    // Every key is present, so callers can read any of them without checking for it.
    TaskRecord empty;
    for (const QString& key : singleTaskKeys())
        empty.insert(key, QString());
    return empty;
}

// Returns at most five waiting rows (status 0), oldest id first, which gives the pipeline its
// first-come order.
QList<TaskRecord> TaskManager::pendingTasks()
{
    QMutexLocker lock(&m_mutex);
    QList<TaskRecord> records;
    QSqlQuery query = connection()->select(
        QStringLiteral("select * from %1 where nowStatus = ? order by id asc limit 5").arg(TaskSchema::taskTable()),
        {QStringLiteral("0")});
    while (query.next())
        records << readRow(query, pendingTaskKeys());
    return records;
}

// Removes every task row of the product; the zip record is left alone.
bool TaskManager::deleteTask(const QString& productId)
{
    if (!isDecimal(productId)) {
        refuse("deleteTask", QStringLiteral("product id"), productId);
        return false;
    }
    QMutexLocker lock(&m_mutex);
    return connection()->exec(QStringLiteral("delete from %1 where productId = ?").arg(TaskSchema::taskTable()),
                              {productId});
}

// Reads up to 200 rows, pinned first by the sum of isTop and updateTime, then builds the whole
// list with the status each row shows now.
QString TaskManager::allProductsJson(const QStringList& running, bool markUnpackFailed, const QStringList& unpacking)
{
    QList<TaskRecord> rows;
    {
        QMutexLocker lock(&m_mutex);
        // Pinned rows first; among equals the newest, so the order does not depend on how SQLite sorts ties.
        rows = selectRecords(QStringLiteral("select * from %1 order by (isTop+updateTime) desc, updateTime desc, "
                                            "id desc limit 200")
                                 .arg(TaskSchema::taskTable()),
                             {});
    }

    Json::Array list;
    QStringList unpackFailed;
    // A row whose product is still unpacking is never marked as failed, even when markUnpackFailed
    // is set.
    for (const TaskRecord& row : qAsConst(rows)) {
        Json::Object object = ProductJson::baseObject(row);
        bool markFailed = false;
        object << "nowStatus"
               << ProductJson::toStd(ProductJson::allListStatus(
                      row, running, markUnpackFailed && !unpacking.contains(row.value(QStringLiteral("productId"))),
                      &markFailed));
        if (markFailed)
            unpackFailed << row.value(QStringLiteral("productId"));
        list << std::move(object);
    }
    // The status writes run after the read block has released m_mutex, since each takes the lock
    // itself.
    for (const QString& productId : qAsConst(unpackFailed))
        setStatusByProductId(productId, 9);
    return ProductJson::encode(list);
}

// Builds the list for a given set of products; a list that does not parse gives the encoded empty
// array.
QString TaskManager::productsJson(const QString& productIdList, const QStringList& running)
{
    QStringList ids;
    if (!parseIdList(productIdList, &ids)) {
        refuse("productsJson", QStringLiteral("product list"), productIdList);
        return ProductJson::encode(Json::Array());
    }

    QList<TaskRecord> rows;
    {
        QMutexLocker lock(&m_mutex);
        // Ids are queried in slices of at most 500, so 1200 ids take three queries of 500, 500 and
        // 200; rows are ordered by id within each slice only.
        for (int first = 0; first < ids.size(); first += kIdsPerQuery) {
            const QStringList slice = ids.mid(first, kIdsPerQuery);
            QStringList placeholders;
            QVariantList values;
            for (const QString& id : slice) {
                placeholders << QStringLiteral("?");
                values << id;
            }
            rows << selectRecords(QStringLiteral("select * from %1 where productId in (%2) order by id asc")
                                      .arg(TaskSchema::taskTable(), placeholders.join(QLatin1Char(','))),
                                  values);
        }
    }

    Json::Array list;
    for (const TaskRecord& row : qAsConst(rows)) {
        const QString productId = row.value(QStringLiteral("productId"));
        Json::Object object = ProductJson::baseObject(row);
        const QString status = ProductJson::productListStatus(row, running);
        object << "nowStatus" << ProductJson::toStd(status);
        object << "updateToVersion" << ProductJson::toStd(row.value(QStringLiteral("updateToVersion")));
        object << "updateToVersionName" << ProductJson::toStd(row.value(QStringLiteral("updateToVersionName")));
        // Products not shown as installed always report baseVersionNo "0" and versionZipExists 0.
        QString baseVersionNo = QStringLiteral("0");
        int zipExists = 0;
        if (status == QLatin1String("5")) {
            const QString versionNo = row.value(QStringLiteral("versionNo"));
            // 1 only when the installed version is decimal and a kept package of that version
            // still exists on disk; the lookup takes the lock itself, outside the read block.
            zipExists = isDecimal(versionNo) && zipVersionExists(productId, versionNo) ? 1 : 0;
            const QMap<QString, QString> version = QApi::instance()->readVersionFile(
                QApi::instance()->versionFileDir(productId) + QStringLiteral("/version.data"));
            baseVersionNo = version.value(QStringLiteral("baseVersionNo"), QStringLiteral("0"));
        }
        object << "baseVersionNo" << ProductJson::toStd(baseVersionNo);
        object << "versionZipExists" << zipExists;
        list << std::move(object);
    }
    return ProductJson::encode(list);
}

// True only when a record exists and its file is still there.
bool TaskManager::zipVersionExists(const QString& productId, const QString& versionNo)
{
    return !zipSavePath(productId, versionNo).isEmpty();
}

// Returns the package kept for this exact product and version, or an empty string when ids are
// refused, no record exists or the file is gone.
QString TaskManager::zipSavePath(const QString& productId, const QString& versionNo)
{
    if (!isDecimal(productId) || !isDecimal(versionNo)) {
        refuse("zip lookup", QStringLiteral("product id or version"), productId + QLatin1Char('/') + versionNo);
        return {};
    }
    QString savePath;
    {
        QMutexLocker lock(&m_mutex);
        QSqlQuery query = connection()->select(
            QStringLiteral("select * from %1 where productId = ? and versionNo = ?").arg(TaskSchema::zipTable()),
            {productId, versionNo});
        if (query.next())
            savePath = query.value(QStringLiteral("savePath")).toString();
    }
    // A record whose file was removed counts as no package at all.
    if (savePath.isEmpty() || !QFileInfo(savePath).isFile())
        return {};
    return savePath;
}

// Keeps one package per product: the old record is replaced by the new version's.
bool TaskManager::saveZipRecord(const QString& productId, const QString& versionNo, const QString& savePath)
{
    if (!isDecimal(productId) || !isDecimal(versionNo)) {
        refuse("saveZipRecord", QStringLiteral("product id or version"), productId + QLatin1Char('/') + versionNo);
        return false;
    }
    QMutexLocker lock(&m_mutex);
    CDataBase* database = connection();
    // Both statements or neither: a failed insert must not lose the package kept so far.
    if (!database->transaction())
        return false;
    // The delete and the insert run inside one transaction; a failure at either step rolls both
    // back.
    const bool ok =
        database->exec(QStringLiteral("delete from %1 where productId = ?").arg(TaskSchema::zipTable()), {productId}) &&
        database->insert(TaskSchema::zipTable(), {{QStringLiteral("productId"), productId},
                                                  {QStringLiteral("versionNo"), versionNo},
                                                  {QStringLiteral("savePath"), savePath}});
    if (ok && database->commit())
        return true;
    // Reached on a failed delete, insert or commit; the earlier record stays as it was.
    database->rollback();
    return false;
}

// Updates the one row with this id; the operation name only labels the log line of a refusal.
bool TaskManager::updateById(const QString& operation, const QString& id, const QMap<QString, QString>& values)
{
    if (!isDecimal(id)) {
        // The operation name is converted to Latin-1 for the log, so non-ASCII characters in it do
        // not survive.
        refuse(operation.toLatin1().constData(), QStringLiteral("row id"), id);
        return false;
    }
    QMutexLocker lock(&m_mutex);
    return connection()->update(TaskSchema::taskTable(), QStringLiteral(" id = ?"), values, {id});
}

// Updates every row of the product, which insertTask keeps to at most one.
bool TaskManager::updateByProductId(const QString& operation, const QString& productId,
                                    const QMap<QString, QString>& values)
{
    if (!isDecimal(productId)) {
        refuse(operation.toLatin1().constData(), QStringLiteral("product id"), productId);
        return false;
    }
    QMutexLocker lock(&m_mutex);
    return connection()->update(TaskSchema::taskTable(), QStringLiteral(" productId = ?"), values, {productId});
}

// Writes the status of a row found by its row id, not its product id.
bool TaskManager::setStatusById(const QString& id, int status)
{
    return updateById(QStringLiteral("setStatusById"), id, {{QStringLiteral("nowStatus"), QString::number(status)}});
}

// Does the same write as setStatusById; only the name in a refusal's log line differs.
bool TaskManager::setStatusByIdThread(const QString& id, int status)
{
    return updateById(QStringLiteral("setStatusByIdThread"), id,
                      {{QStringLiteral("nowStatus"), QString::number(status)}});
}

// isTop becomes 100000, which the list order adds to updateTime, so pinned products sort before
// the rest.
bool TaskManager::setTop(const QString& productId)
{
    return updateByProductId(QStringLiteral("setTop"), productId,
                             {{QStringLiteral("isTop"), QStringLiteral("100000")}});
}

// Status and the downloaded byte count are written in one update, so the two never disagree in the
// row.
bool TaskManager::setStatusAndSize(const QString& id, int status, qint64 downSize)
{
    return updateById(QStringLiteral("setStatusAndSize"), id,
                      {{QStringLiteral("nowStatus"), QString::number(status)},
                       {QStringLiteral("downSize"), QString::number(downSize)}});
}

// Status and errorMessage go to every row of the product in one update.
bool TaskManager::setStatusAndError(const QString& productId, int status, const QString& errorMessage)
{
    return updateByProductId(
        QStringLiteral("setStatusAndError"), productId,
        {{QStringLiteral("nowStatus"), QString::number(status)}, {QStringLiteral("errorMessage"), errorMessage}});
}

bool TaskManager::setStatusByProductId(const QString& productId, int status)
{
    return updateByProductId(QStringLiteral("setStatusByProductId"), productId,
                             {{QStringLiteral("nowStatus"), QString::number(status)}});
}

// The end state of a download: status, final size and the file it was written to, in one update.
bool TaskManager::setFinished(const QString& id, int status, qint64 downSize, const QString& savePath)
{
    return updateById(QStringLiteral("setFinished"), id,
                      {{QStringLiteral("nowStatus"), QString::number(status)},
                       {QStringLiteral("downSize"), QString::number(downSize)},
                       {QStringLiteral("savePath"), savePath}});
}

// Leaves nowStatus untouched; only the counts and the path change.
bool TaskManager::setProgress(const QString& id, qint64 downSize, qint64 totalSize, const QString& savePath)
{
    return updateById(QStringLiteral("setProgress"), id,
                      {{QStringLiteral("downSize"), QString::number(downSize)},
                       {QStringLiteral("totalSize"), QString::number(totalSize)},
                       {QStringLiteral("savePath"), savePath}});
}

// Points the product's row at a new file: the status, the url and the version it leads to are set,
// while savePath, the sizes and the validator are reset so nothing of the previous download is
// resumed.
bool TaskManager::setUpdate(const QString& productId, int status, const QString& url, const QString& updateToVersion,
                            const QString& updateToVersionName, const QString& fileName, const QString& fromVersion)
{
    return updateByProductId(QStringLiteral("setUpdate"), productId,
                             {{QStringLiteral("nowStatus"), QString::number(status)},
                              {QStringLiteral("url"), url},
                              {QStringLiteral("updateToVersion"), updateToVersion},
                              {QStringLiteral("updateToVersionName"), updateToVersionName},
                              {QStringLiteral("savePath"), QString(QLatin1String(""))},
                              {QStringLiteral("downSize"), QStringLiteral("0")},
                              {QStringLiteral("totalSize"), QStringLiteral("0")},
                              {QStringLiteral("fileName"), fileName},
                              {QStringLiteral("fromVersion"), fromVersion},
                              {QStringLiteral("validator"), QString(QLatin1String(""))}});
}

// Records the version now installed; the updateTo columns are left as they are.
bool TaskManager::setVersion(const QString& productId, const QString& versionNo, const QString& versionName)
{
    return updateByProductId(QStringLiteral("setVersion"), productId,
                             {{QStringLiteral("versionNo"), versionNo}, {QStringLiteral("versionName"), versionName}});
}

// Marks the row as downloading (1) together with the file it writes to.
bool TaskManager::setStarted(const QString& id, const QString& savePath)
{
    return updateById(QStringLiteral("setStarted"), id,
                      {{QStringLiteral("nowStatus"), QStringLiteral("1")}, {QStringLiteral("savePath"), savePath}});
}

// Changes only the file path of the row.
bool TaskManager::setSavePath(const QString& id, const QString& savePath)
{
    return updateById(QStringLiteral("setSavePath"), id, {{QStringLiteral("savePath"), savePath}});
}

// What the server reported about the file: its total size and the validator text.
bool TaskManager::setRemoteFile(const QString& id, qint64 totalSize, const QString& validator)
{
    // A negative total is stored as 0, so -1 becomes "0"; a null validator becomes an empty,
    // non-null string.
    return updateById(QStringLiteral("setRemoteFile"), id,
                      {{QStringLiteral("totalSize"), QString::number(qMax<qint64>(totalSize, 0))},
                       {QStringLiteral("validator"), validator.isNull() ? QString(QLatin1String("")) : validator}});
}

// Returns a null string when the id is refused or no row matches, and the stored text otherwise.
QString TaskManager::validator(const QString& id)
{
    if (!isDecimal(id)) {
        refuse("validator", QStringLiteral("row id"), id);
        return QString();
    }
    QMutexLocker lock(&m_mutex);
    QSqlQuery query = connection()->select(
        QStringLiteral("select validator from %1 where id = ?").arg(TaskSchema::taskTable()), {id});
    // Only the first matching row is read; row ids select a single row.
    return query.next() ? query.value(0).toString() : QString();
}

// The last error of the calling thread's connection, not of the other threads' ones.
QString TaskManager::lastError()
{
    QMutexLocker lock(&m_mutex);
    return connection()->lastError();
}

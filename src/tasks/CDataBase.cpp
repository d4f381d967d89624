/*
 * Wraps one named SQLite connection to the task database. The constructor opens it with a busy
 * timeout, switches it to WAL and has TaskSchema bring the tables up to date. exec(), select(),
 * insert() and update() all run through prepareAndRun(), which binds values by position and
 * records or clears the error text. Table and column names are placed into the SQL text as given;
 * only values are bound. The destructor closes the connection and unregisters its name.
 */
#include "tasks/CDataBase.h"

#include "app/QApi.h"
#include "tasks/TaskSchema.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>

namespace {

// Writers of the other connections hold the file only for one short statement; wait for them
// rather than fail.
constexpr int kBusyTimeoutMs = 5000;

// A null QString would be bound as SQL NULL; the store's values are texts, empty included.
QVariant text(const QString& value)
{
    return value.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(value);
}

} // namespace

CDataBase::CDataBase(const QString& connectionName, QObject* parent)
    : QObject(parent)
    , m_connectionName(connectionName)
{
    const QString path = databasePath();
    // SQLite cannot create a file inside a folder that is missing, so Data/db is made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // This is checked before open(), which creates the file, so fileExisted() tells a first run
    // from a later one.
    m_fileExisted = QFileInfo::exists(path);

    // Adding a connection under a name that is already registered replaces the earlier one, so
    // each CDataBase needs its own name.
    m_database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_database.setDatabaseName(path);
    m_database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    m_open = m_database.open();
    // On failure configure() is skipped and the connection stays closed; later statements then
    // fail in prepare() and set m_lastError.
    if (!m_open) {
        qDebug() << "open sqllite exception";
        m_lastError = m_database.lastError().text();
        qDebug().noquote() << "task database:" << path << "-" << m_lastError;
        return;
    }
    configure();
}

CDataBase::~CDataBase()
{
    // This object's handle is dropped before removeDatabase(), which otherwise reports that the
    // connection is still in use.
    m_database.close();
    m_database = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

QString CDataBase::databasePath()
{
    return QApi::instance()->applicationDir() + QStringLiteral("/Data/db/") + QStringLiteral("download.db");
}

void CDataBase::configure()
{
    // WAL lets the page's reads go on while the pipeline writes progress.
    QSqlQuery journal(m_database);
    if (!journal.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
        qDebug().noquote() << "task database: no WAL journal -" << journal.lastError().text();
    journal.finish();
    if (!TaskSchema::migrate(m_database))
        qDebug().noquote() << "task database: the tables could not be brought up to date in" << databasePath();
}

bool CDataBase::prepareAndRun(QSqlQuery& query, const QString& statement, const QVariantList& values)
{
    if (!query.prepare(statement)) {
        m_lastError = query.lastError().text();
        qDebug().noquote() << "task database: cannot prepare" << statement << "-" << m_lastError;
        return false;
    }
    // Positions 0..n-1 match the "?" placeholders from left to right; in update() the assigned
    // values come first, then whereValues.
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (!query.exec()) {
        m_lastError = query.lastError().text();
        qDebug().noquote() << "task database: failed" << statement << "-" << m_lastError;
        return false;
    }
    // The error is cleared only after a success, so lastError() describes the latest statement.
    m_lastError.clear();
    return true;
}

bool CDataBase::exec(const QString& statement, const QVariantList& values)
{
    QSqlQuery query(m_database);
    return prepareAndRun(query, statement, values);
}

QSqlQuery CDataBase::select(const QString& statement, const QVariantList& values)
{
    QSqlQuery query(m_database);
    // A forward-only query caches no rows for stepping back; callers move through it with next().
    query.setForwardOnly(true);
    if (!prepareAndRun(query, statement, values))
        return QSqlQuery(m_database);
    return query;
}

bool CDataBase::insert(const QString& table, const QMap<QString, QString>& values)
{
    QStringList columns;
    QStringList placeholders;
    QVariantList bound;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        columns << it.key();
        placeholders << QStringLiteral("?");
        bound << text(it.value());
    }
    // E.g. {"id":"7","name":""} gives "insert into T (id,name) values (?,?)" with "7" and ""
    // bound.
    const QString statement = QStringLiteral("insert into %1 (%2) values (%3)")
                                  .arg(table, columns.join(QLatin1Char(',')), placeholders.join(QLatin1Char(',')));
    return exec(statement, bound);
}

bool CDataBase::update(const QString& table, const QString& where, const QMap<QString, QString>& values,
                       const QVariantList& whereValues)
{
    QStringList assignments;
    QVariantList bound;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        assignments << it.key() + QStringLiteral(" = ?");
        bound << text(it.value());
    }
    bound << whereValues;
    // E.g. {"state":"2"} with where "id = ?" and whereValues {7} gives "update T set state = ?
    // where id = ?" with "2" and 7 bound.
    const QString statement =
        QStringLiteral("update %1 set %2 where %3").arg(table, assignments.join(QLatin1Char(',')), where);
    return exec(statement, bound);
}

bool CDataBase::transaction()
{
    return m_database.transaction();
}

bool CDataBase::commit()
{
    return m_database.commit();
}

bool CDataBase::rollback()
{
    return m_database.rollback();
}

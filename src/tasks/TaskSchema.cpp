#include "tasks/TaskSchema.h"

#include <QDebug>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// True when the statement ran; on failure the statement and the driver's message go to the debug
// log, and the caller decides whether to go on.
bool run(QSqlDatabase& database, const QString& statement)
{
    QSqlQuery query(database);
    if (query.exec(statement))
        return true;
    qDebug().noquote() << "task database: cannot run" << statement << "-" << query.lastError().text();
    return false;
}

QSet<QString> existingColumns(QSqlDatabase& database, const QString& table)
{
    QSet<QString> columns;
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        return columns;
    while (query.next())
        columns.insert(query.value(QStringLiteral("name")).toString());
    return columns;
}

// The size, status and pin columns start at the text '0' so they read as numbers, while every
// other column starts empty; the quotes are part of the result because it is pasted into SQL.
QString columnDefault(const QString& column)
{
    if (column == QLatin1String("totalSize") || column == QLatin1String("downSize") ||
        column == QLatin1String("nowStatus") || column == QLatin1String("isTop"))
        return QStringLiteral("'0'");
    return QStringLiteral("''");
}

// Files written by earlier clients may already hold the tables, possibly with fewer columns.
bool createTables(QSqlDatabase& database)
{
    // A fresh file gets the key plus each of taskColumns in that order and needs no ALTER below;
    // CREATE IF NOT EXISTS leaves an older table untouched, hence the column-by-column additions
    // afterwards.
    QStringList definitions{QStringLiteral("id INTEGER PRIMARY KEY AUTOINCREMENT")};
    for (const QString& column : TaskSchema::taskColumns())
        definitions << QStringLiteral("%1 TEXT DEFAULT %2").arg(column, columnDefault(column));
    if (!run(database, QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
                           .arg(TaskSchema::taskTable(), definitions.join(QStringLiteral(", ")))))
        return false;
    if (!run(database, QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (productId TEXT DEFAULT '', "
                                      "versionNo TEXT DEFAULT '', savePath TEXT DEFAULT '')")
                           .arg(TaskSchema::zipTable())))
        return false;

    const QSet<QString> present = existingColumns(database, TaskSchema::taskTable());
    for (const QString& column : TaskSchema::taskColumns()) {
        if (present.contains(column))
            continue;
        if (!run(database, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT DEFAULT %3")
                               .arg(TaskSchema::taskTable(), column, columnDefault(column))))
            return false;
    }
    const QSet<QString> zipPresent = existingColumns(database, TaskSchema::zipTable());
    for (const char* column : {"productId", "versionNo", "savePath"}) {
        if (zipPresent.contains(QLatin1String(column)))
            continue;
        if (!run(database, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT DEFAULT ''")
                               .arg(TaskSchema::zipTable(), QLatin1String(column))))
            return false;
    }
    return true;
}

// One row per product. Older files may hold duplicates: the task keeps its oldest row, which is the
// one every read returned so far; the package list keeps its newest record, the one written last.
bool uniqueProducts(QSqlDatabase& database)
{
    // Duplicates are deleted before each unique index is created, since SQLite refuses a unique
    // index over rows that already collide; the && chain stops at the first failing statement, and
    // migrate then rolls back the deletions too.
    return run(database, QStringLiteral("DELETE FROM %1 WHERE id NOT IN (SELECT MIN(id) FROM %1 GROUP BY productId)")
                             .arg(TaskSchema::taskTable())) &&
           run(database, QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS task_product ON %1 (productId)")
                             .arg(TaskSchema::taskTable())) &&
           run(database,
               QStringLiteral("DELETE FROM %1 WHERE rowid NOT IN (SELECT MAX(rowid) FROM %1 GROUP BY productId)")
                   .arg(TaskSchema::zipTable())) &&
           run(database, QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS zip_product ON %1 (productId)")
                             .arg(TaskSchema::zipTable()));
}

// The validator (ETag or Last-Modified) of the file a partial download was taken from, so that a resume
// appends only to bytes of the same version. Files created at this version have it already.
bool transferValidator(QSqlDatabase& database)
{
    if (existingColumns(database, TaskSchema::taskTable()).contains(QStringLiteral("validator")))
        return true;
    return run(database,
               QStringLiteral("ALTER TABLE %1 ADD COLUMN validator TEXT DEFAULT ''").arg(TaskSchema::taskTable()));
}

using Step = bool (*)(QSqlDatabase&);
// Step n takes a file from user_version n to n+1: a file at version 1 runs uniqueProducts and
// transferValidator, while a new file at version 0 runs all three; the assertion keeps kVersion
// and this list in step.
const Step kSteps[] = {createTables, uniqueProducts, transferValidator};
static_assert(sizeof(kSteps) / sizeof(kSteps[0]) == TaskSchema::kVersion, "one step per schema version");

} // namespace

const QStringList& TaskSchema::taskColumns()
{
    static const QStringList columns{
        QStringLiteral("productId"),
        QStringLiteral("productName"),
        QStringLiteral("url"),
        QStringLiteral("fileName"),
        QStringLiteral("savePath"),
        QStringLiteral("totalSize"),
        QStringLiteral("downSize"),
        QStringLiteral("nowStatus"),
        QStringLiteral("errorMessage"),
        QStringLiteral("createTime"),
        QStringLiteral("updateTime"),
        QStringLiteral("startcmd"),
        QStringLiteral("installcmd"),
        QStringLiteral("logo"),
        QStringLiteral("platform"),
        QStringLiteral("package"),
        QStringLiteral("versionNo"),
        QStringLiteral("versionName"),
        QStringLiteral("updateToVersion"),
        QStringLiteral("updateToVersionName"),
        QStringLiteral("fromVersion"),
        QStringLiteral("isTop"),
        QStringLiteral("validator"),
    };
    return columns;
}

int TaskSchema::version(QSqlDatabase& database)
{
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

bool TaskSchema::migrate(QSqlDatabase& database)
{
    // IMMEDIATE takes the write lock before reading the version, so two connections opening at the
    // same time cannot both decide to run the same step.
    if (!run(database, QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    // A failed read (-1) runs no step and ends in the rollback; a file at or above kVersion runs
    // no step and is not restamped, so only the COMMIT runs.
    const int current = version(database);
    bool ok = current >= 0;
    for (int step = qMax(current, 0); ok && step < kVersion; ++step)
        ok = kSteps[step](database);
    if (ok && current < kVersion)
        ok = run(database, QStringLiteral("PRAGMA user_version = %1").arg(kVersion));
    if (ok && run(database, QStringLiteral("COMMIT")))
        return true;
    // Also reached when COMMIT itself fails, so the transaction begun above is ended either way.
    run(database, QStringLiteral("ROLLBACK"));
    return false;
}

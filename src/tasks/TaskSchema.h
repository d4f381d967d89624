#pragma once

#include <QSqlDatabase>
#include <QStringList>

// The layout of the task database and the steps that bring an older file up to it. The file's
// PRAGMA user_version records how many steps it has had; the missing ones run in one transaction.
class TaskSchema final
{
public:
    TaskSchema() = delete;

    static constexpr int kVersion = 3;

    static QString taskTable() { return QStringLiteral("tsdk_download_task"); }
    static QString zipTable() { return QStringLiteral("tsdk_ziplist"); }
    // Every column of the task table except the row key, in table order.
    static const QStringList& taskColumns();

    // Applies the missing steps; false (with nothing changed) when any of them fails.
    static bool migrate(QSqlDatabase& database);
    static int version(QSqlDatabase& database);
};

#pragma once

#include <QMap>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariantList>

// One named connection to the task database "Data/db/download.db" in the application directory.
// A connection belongs to the thread that opened it: use it from that thread only.
class CDataBase final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CDataBase)

public:
    // Opens the file (creating its folder and the tables it lacks). A file that cannot be opened
    // leaves a connection on which every statement fails.
    explicit CDataBase(const QString& connectionName, QObject* parent = nullptr);
    ~CDataBase() override;

    static QString databasePath();

    QString connectionName() const { return m_connectionName; }
    bool isOpen() const { return m_open; }
    // Whether "download.db" was there before this connection opened it.
    bool fileExisted() const { return m_fileExisted; }

    // Runs one statement with its values bound in order; true when it succeeded.
    bool exec(const QString& statement, const QVariantList& values = {});
    // The query positioned before its first row; a failed statement gives a query without rows.
    QSqlQuery select(const QString& statement, const QVariantList& values = {});
    // Columns and values come from the map in key order; every value is bound as text.
    bool insert(const QString& table, const QMap<QString, QString>& values);
    // `where` may hold "?" placeholders, bound from `whereValues` after the assigned values.
    bool update(const QString& table, const QString& where, const QMap<QString, QString>& values,
                const QVariantList& whereValues = {});

    // Why the last statement on this connection failed (or why it did not open); "" after a success.
    QString lastError() const { return m_lastError; }

    bool transaction();
    bool commit();
    bool rollback();

private:
    bool prepareAndRun(QSqlQuery& query, const QString& statement, const QVariantList& values);
    void configure();

    QString m_connectionName;
    QSqlDatabase m_database;
    bool m_open = false;
    bool m_fileExisted = false;
    QString m_lastError;
};

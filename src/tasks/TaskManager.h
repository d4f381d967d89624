#pragma once

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QStringList>

#include <map>
#include <memory>

class CDataBase;
class QThread;

using TaskRecord = QMap<QString, QString>;

// The game task store: one row per product in tsdk_download_task, one kept package per product in
// tsdk_ziplist, and the product lists the storefront page receives. Every operation is serialized
// by one mutex. Product ids, row ids and version numbers must be decimal texts; an operation given
// anything else changes nothing, reads nothing and logs the refusal.
class TaskManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskManager)

public:
    // The process-wide store. Create it during start-up, before a second thread can ask for it.
    static TaskManager* instance();
    // Tests only: closes the store; the next instance() opens it again (e.g. in another application directory).
    static void resetInstance();

    ~TaskManager() override;

    // Inserts keep one row per product: for a product that already has a row, that row takes the new
    // values (its creation time, sizes, save path and pin stay).
    bool insertMyGameTask(const QString& productId, const QString& productName, const QString& url,
                          const QString& startcmd, const QString& installcmd, const QString& logo,
                          const QString& platform, const QString& package);
    bool insertDownloadTask(const QString& productId, const QString& productName, const QString& url,
                            const QString& startcmd, const QString& installcmd, const QString& logo,
                            const QString& platform, const QString& package, const QString& versionNo,
                            const QString& versionName);
    bool insertInstalledTask(const QString& productId, const QString& productName, const QString& url,
                             const QString& startcmd, const QString& installcmd, const QString& logo,
                             const QString& platform, const QString& package, const QString& versionNo,
                             const QString& versionName, const QString& savePath);

    bool taskExists(const QString& productId);
    // The product's row; all keys with empty values when there is none, no keys when the read failed.
    TaskRecord getTask(const QString& productId);
    // Up to five waiting rows (status 0), oldest first.
    QList<TaskRecord> pendingTasks();
    bool deleteTask(const QString& productId);

    // Base64 of one line of JSON: every product (pinned, then newest first, at most 200), with the
    // display corrections. `running` holds the products with a transfer; with `markUnpackFailed`
    // an unpack that never finished (7) is shown and stored as failed (9), unless the product is in
    // `unpacking` (its unpack, patch or device install is still under way).
    QString allProductsJson(const QStringList& running, bool markUnpackFailed, const QStringList& unpacking = {});
    // As allProductsJson for the products of "(id,id,...)", with update and kept-package fields.
    QString productsJson(const QString& productIdList, const QStringList& running);

    bool zipVersionExists(const QString& productId, const QString& versionNo);
    QString zipSavePath(const QString& productId, const QString& versionNo);
    // Replaces the product's kept package record.
    bool saveZipRecord(const QString& productId, const QString& versionNo, const QString& savePath);

    bool setStatusById(const QString& id, int status);
    bool setStatusByIdThread(const QString& id, int status);
    bool setTop(const QString& productId);
    bool setStatusAndSize(const QString& id, int status, qint64 downSize);
    bool setStatusAndError(const QString& productId, int status, const QString& errorMessage);
    bool setStatusByProductId(const QString& productId, int status);
    bool setFinished(const QString& id, int status, qint64 downSize, const QString& savePath);
    bool setProgress(const QString& id, qint64 downSize, qint64 totalSize, const QString& savePath);
    bool setUpdate(const QString& productId, int status, const QString& url, const QString& updateToVersion,
                   const QString& updateToVersionName, const QString& fileName, const QString& fromVersion);
    bool setVersion(const QString& productId, const QString& versionNo, const QString& versionName);

    // A transfer starts: status 1 and the file it writes, recorded before the file exists, so that neither a
    // pause nor a killed process loses track of it.
    bool setStarted(const QString& id, const QString& savePath);
    bool setSavePath(const QString& id, const QString& savePath);
    // What the server said of the file a transfer fetches: its whole size (unknown below 0, stored as "0")
    // and its validator ("" when it has none).
    bool setRemoteFile(const QString& id, qint64 totalSize, const QString& validator);
    // The validator recorded for the row's partial file; "" when none is known.
    QString validator(const QString& id);

    // Why the last statement of the calling thread's connection failed.
    QString lastError();

    // "(1,2,3)" as its ids; false when the text is not such a list of decimal ids (quotes around an id are allowed).
    static bool parseIdList(const QString& text, QStringList* ids);
    static bool isDecimal(const QString& value);

private:
    TaskManager();

    // The calling thread's connection, opened on first use. Call with m_mutex held.
    CDataBase* connection();
    void dropConnection(QThread* thread);
    bool insertTask(QMap<QString, QString> columns);
    bool updateById(const QString& operation, const QString& id, const QMap<QString, QString>& values);
    bool updateByProductId(const QString& operation, const QString& productId, const QMap<QString, QString>& values);
    QList<TaskRecord> selectRecords(const QString& statement, const QVariantList& values);

    QMutex m_mutex;
    QThread* m_ownerThread = nullptr;
    std::map<QThread*, std::unique_ptr<CDataBase>> m_connections;
    int m_connectionSerial = 0;
};

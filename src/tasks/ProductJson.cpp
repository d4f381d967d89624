/*
 * Builds the page's product objects from task rows, correcting the stored status by what is on
 * disk and by which products are running. baseObject gives the members both lists share,
 * allListStatus and productListStatus choose the status for each list, and encode turns the
 * finished array into one base64 line. Each status rule is checked in order, so a later rule
 * overrides an earlier one.
 */
#include "tasks/ProductJson.h"

#include "app/CTool.h"
#include "app/QApi.h"
#include "tasks/TransferText.h"

#include <QDebug>
#include <QFileInfo>

namespace {

bool isFile(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// Both counts must be positive; a zero or negative total or an empty download shows as "0.00".
QString storeRate(qint64 done, qint64 total)
{
    if (done > 0 && total > 0)
        return TransferText::percent(done, total);
    return QStringLiteral("0.00");
}

} // namespace

Json::Object ProductJson::baseObject(const TaskRecord& row)
{
    const QString savePath = row.value(QStringLiteral("savePath"));
    const qint64 total = row.value(QStringLiteral("totalSize")).toLongLong();
    qint64 done = row.value(QStringLiteral("downSize")).toLongLong();
    // A file on disk wins over the stored downSize, so the shown progress follows the real file
    // size even when the last progress write was skipped.
    if (isFile(savePath))
        done = QFileInfo(savePath).size();

    Json::Object object;
    for (const char* key : {"productId", "productName", "logo", "platform", "url", "package", "startcmd", "installcmd",
                            "versionNo", "versionName", "nowStatus"})
        object << key << toStd(row.value(QLatin1String(key)));
    object << "rate" << toStd(storeRate(done, total));
    object << "sizeRate" << toStd(TransferText::sizeRate(done, total));
    // For platform 1 the installcmd member is written a second time, with the package in place of
    // the stored command.
    if (row.value(QStringLiteral("platform")) == QLatin1String("1"))
        object << "installcmd" << toStd(row.value(QStringLiteral("package")));
    return object;
}

QString ProductJson::allListStatus(const TaskRecord& row, const QStringList& running, bool unpackFailed,
                                   bool* markUnpackFailed)
{
    const QString stored = row.value(QStringLiteral("nowStatus"));
    const QString platform = row.value(QStringLiteral("platform"));
    QString status = stored;
    // A row stored as downloading whose product has no running transfer (for example after a
    // restart) is shown as paused.
    if (stored == QLatin1String("1") && !running.contains(row.value(QStringLiteral("productId"))))
        status = QStringLiteral("4");
    if (stored == QLatin1String("2") && !isFile(row.value(QStringLiteral("savePath"))))
        status = QStringLiteral("0");
    // For platform 11 a start command that is an existing file shows the row as installed, even
    // when the saved file is gone and the previous rule chose 0.
    if (stored == QLatin1String("2") && platform == QLatin1String("11") &&
        isFile(row.value(QStringLiteral("startcmd"))))
        status = QStringLiteral("5");
    // Only here can the flag be set; the caller must pass a valid pointer whenever unpackFailed
    // can be true.
    if (stored == QLatin1String("7") && unpackFailed) {
        status = QStringLiteral("9");
        *markUnpackFailed = true;
    }
    // Platforms 3 and 5 always show 10, whatever the other rules chose.
    if (platform == QLatin1String("3") || platform == QLatin1String("5"))
        status = QStringLiteral("10");
    return status;
}

QString ProductJson::productListStatus(const TaskRecord& row, const QStringList& running)
{
    const QString stored = row.value(QStringLiteral("nowStatus"));
    const QString platform = row.value(QStringLiteral("platform"));
    const QString productId = row.value(QStringLiteral("productId"));
    QString status = stored;
    if (stored == QLatin1String("1") && !running.contains(productId))
        status = QStringLiteral("4");
    if (stored == QLatin1String("2") && !isFile(row.value(QStringLiteral("savePath"))))
        status = QStringLiteral("0");
    if ((stored == QLatin1String("2") || stored == QLatin1String("5")) && platform == QLatin1String("11")) {
        // Only platform 11 rows stored as 2 or 5 ask QApi; 2 with the program found becomes 5, and
        // 5 without it becomes 0.
        const bool installed = QApi::instance()->startCommandExists(productId, row.value(QStringLiteral("startcmd")),
                                                                    row.value(QStringLiteral("savePath")));
        if (stored == QLatin1String("2") && installed)
            status = QStringLiteral("5");
        if (stored == QLatin1String("5") && !installed)
            status = QStringLiteral("0");
    }
    if (platform == QLatin1String("3") || platform == QLatin1String("5"))
        status = QStringLiteral("10");
    return status;
}

QString ProductJson::encode(const Json::Array& list)
{
    QString text = QString::fromStdString(list.json());
    // Tabs and line feeds are stripped so the logged text and the base64 payload are a single
    // line.
    text.remove(QLatin1Char('\t'));
    text.remove(QLatin1Char('\n'));
    qDebug().noquote() << text;
    return CTool::toBase64(text);
}

#pragma once

#include "tasks/ArchiverOutput.h"
#include "tasks/FolderSnapshot.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

// Watches one run of the archiver: reads its output by lines, measures the progress every 400 ms by what has
// been written into the target folder since the unpack began, and reports the end once. The unpack succeeded only
// when the archiver printed "Everything is Ok" and ended with exit code 0.
class ZipTask final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ZipTask)

public:
    static constexpr int kProgressIntervalMs = 400;

    explicit ZipTask(QObject* parent = nullptr);
    ~ZipTask() override;

    // Takes the process (which it owns from now on, unstarted) and notes what the target folder holds now, so
    // that the user's files there count neither as progress nor as written by the unpack.
    void setUnzipInfo(const QString& productId, const QString& zipPath, const QString& targetDir, QProcess* process);
    // Starts "7z x ARCHIVE -oDIR -aoa" in `workingDirectory`; false (and the end reported) when it cannot run.
    bool start(const QString& program, const QString& workingDirectory);
    // Ends the archiver without a report: the caller has answered for the unpack already. Waits up to
    // `timeoutMs` for it to be gone; it may first remove the file it was writing.
    void cancel(int timeoutMs);

    QString productId() const { return m_productId; }
    QString zipPath() const { return m_zipPath; }
    QString targetDir() const { return m_targetDir; }
    quint64 totalBytes() const { return m_output.totalBytes(); }
    bool isRunning() const;
    bool isCancelled() const { return m_cancelled; }
    // What the unpack wrote into the target folder (relative paths; folders end in "/"), known once it ended.
    QStringList written() const { return m_written; }

    void setProgressInterval(int milliseconds) { m_timer.setInterval(milliseconds); }

signals:
    void unzipProcessHasEnd(QString productId, QString zipPath, bool success);
    void zipThreadSigProgress(QString productId, quint64 nowSize, quint64 allSize);
    // The archiver printed the unpacked total, before writing anything.
    void totalBytesKnown(QString productId, quint64 allSize);

private slots:
    void slot_zipend(int code, QProcess::ExitStatus status);
    void cmdOutSlots();
    void cmdErrorSlots();
    void checkUnzipRate();
    void processError(QProcess::ProcessError error);

private:
    void end(bool success);

    QString m_productId;
    QString m_zipPath;
    QString m_targetDir;
    QProcess* m_process = nullptr;
    ArchiverOutput m_output;
    ToolOutput m_errors;
    FolderSnapshot m_before;
    QTimer m_timer{this};
    QElapsedTimer m_sinceWalk;
    qint64 m_pauseAfterWalkMs = 0;
    QStringList m_written;
    bool m_ended = false;
    bool m_cancelled = false;
};

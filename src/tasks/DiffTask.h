#pragma once

#include "tasks/PatcherOutput.h"

#include <QObject>
#include <QProcess>
#include <QString>

// Watches one run of the patcher, which rebuilds a game's new archive from the kept one and a patch. Progress is
// the part of the new archive written so far (from the patcher's progress lines) against the size the patch's
// header names. The patch succeeded only when the patcher printed "patch ok", ended with exit code 0 and the new
// archive is there.
class DiffTask final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiffTask)

public:
    explicit DiffTask(QObject* parent = nullptr);
    ~DiffTask() override;

    // Takes the (unstarted) process; `totalBytes` is the new archive's size from the patch header (0: unknown,
    // no progress is reported).
    void setDiffInfo(const QString& productId, const QString& zipPath, const QString& targetDir, QProcess* process,
                     quint64 totalBytes);
    // Starts "hpatchz -f OLD PATCH NEW"; false (and the end reported) when it cannot run.
    bool start(const QString& program, const QString& oldArchive, const QString& patch,
               const QString& workingDirectory);
    // Ends the patcher without a report (it removes its unfinished output itself); waits up to `timeoutMs`.
    void cancel(int timeoutMs);

    QString productId() const { return m_productId; }
    QString zipPath() const { return m_zipPath; }
    QString targetDir() const { return m_targetDir; }
    bool isRunning() const;

signals:
    void unzipProcessHasEnd(QString productId, QString savePath, bool success);
    void zipThreadSigProgress(QString productId, quint64 nowSize, quint64 allSize);

private slots:
    void slot_zipend(int code, QProcess::ExitStatus status);
    void cmdOutSlots();
    void cmdErrorSlots();
    void processError(QProcess::ProcessError error);

private:
    void end(bool success);

    QString m_productId;
    QString m_zipPath;
    QString m_targetDir;
    QProcess* m_process = nullptr;
    PatcherOutput m_output;
    quint64 m_totalBytes = 0;
    quint64 m_reported = 0;
    bool m_ended = false;
    bool m_cancelled = false;
};

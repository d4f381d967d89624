/*
 * Drives one patcher process for a product and turns what it prints into progress and a single end
 * report. setDiffInfo() must come first: it adopts the process and connects its signals; start()
 * then launches it. Both output streams feed PatcherOutput, and progress is checked after each
 * chunk of standard error. m_ended keeps unzipProcessHasEnd to at most one emission, and
 * m_cancelled suppresses it.
 */
#include "tasks/DiffTask.h"

#include "app/CTool.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>

DiffTask::DiffTask(QObject* parent)
    : QObject(parent)
{}

DiffTask::~DiffTask()
{
    // The process is a child of this object, so it is stopped here before it is destroyed with it.
    if (isRunning())
        cancel(5000);
}

void DiffTask::setDiffInfo(const QString& productId, const QString& zipPath, const QString& targetDir,
                           QProcess* process, quint64 totalBytes)
{
    m_productId = productId;
    m_zipPath = zipPath;
    m_targetDir = targetDir;
    m_process = process;
    // Reparenting makes the task own the process, so the process is deleted with the task.
    m_process->setParent(this);
    m_totalBytes = totalBytes;
    connect(m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, &DiffTask::slot_zipend);
    connect(m_process, &QProcess::errorOccurred, this, &DiffTask::processError);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &DiffTask::cmdOutSlots);
    connect(m_process, &QProcess::readyReadStandardError, this, &DiffTask::cmdErrorSlots);
}

bool DiffTask::start(const QString& program, const QString& oldArchive, const QString& patch,
                     const QString& workingDirectory)
{
    m_process->setProgram(program);
    m_process->setArguments({QStringLiteral("-f"), oldArchive, patch, m_zipPath});
    m_process->setWorkingDirectory(workingDirectory);
    // Input comes from the null device, so a prompt from the patcher reads end of input instead of
    // waiting.
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->start();
    if (!m_process->waitForStarted(30000)) {
        // errorOccurred(FailedToStart) may already have called end() during the wait; the check
        // keeps the report single.
        if (!m_ended)
            end(false);
        return false;
    }
    qDebug() << "diff process id is " << m_process->processId();
    return true;
}

bool DiffTask::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

void DiffTask::cancel(int timeoutMs)
{
    m_cancelled = true;
    if (!isRunning())
        return;
    QElapsedTimer clock;
    clock.start();
    m_process->terminate();
    // Waits at most 5 s for a normal end, then kills and waits for the rest of the budget but at
    // least 1 s; e.g. timeoutMs 20000 gives 5000 ms, then 15000 ms.
    if (!m_process->waitForFinished(qMin(timeoutMs, 5000))) {
        m_process->kill();
        m_process->waitForFinished(int(qMax<qint64>(timeoutMs - clock.elapsed(), 1000)));
    }
}

void DiffTask::cmdOutSlots()
{
    for (const QString& line : m_output.feedOutput(m_process->readAllStandardOutput())) {
        qDebug().noquote() << "diff =====" << line;
        CTool::log(QStringLiteral("diff==") + line);
    }
}

void DiffTask::cmdErrorSlots()
{
    for (const QString& line : m_output.feedError(m_process->readAllStandardError())) {
        qDebug().noquote() << "diff cmderror ====" << line;
        CTool::log(QStringLiteral("differror") + line);
    }
    // Only growth is reported; the value is capped at the total, e.g. 105 written of 100 reports
    // 100.
    if (m_totalBytes == 0 || m_cancelled || m_ended || m_output.doneBytes() == m_reported)
        return;
    m_reported = m_output.doneBytes();
    emit zipThreadSigProgress(m_productId, qMin(m_reported, m_totalBytes), m_totalBytes);
}

void DiffTask::processError(QProcess::ProcessError error)
{
    // Other errors are not ended here; a crash still reaches slot_zipend through finished().
    if (error == QProcess::FailedToStart && !m_ended) {
        qDebug().noquote() << "diff: the patcher cannot be started:" << m_process->errorString();
        end(false);
    }
}

void DiffTask::slot_zipend(int code, QProcess::ExitStatus status)
{
    if (m_ended)
        return;
    // The pipes are drained before finish() flushes the last partial line, so a final "patch ok"
    // is still read.
    cmdOutSlots();
    cmdErrorSlots();
    m_output.finish();
    CTool::log(QStringLiteral("diff end return code is") + QString::number(code) + QStringLiteral(" exitCode is") +
               QString::number(int(status)));
    end(m_output.patchOk() && status == QProcess::NormalExit && code == 0 && QFileInfo(m_zipPath).isFile());
}

void DiffTask::end(bool success)
{
    // This is set even for a cancelled run, so a later finished() does not report.
    m_ended = true;
    if (!m_cancelled)
        emit unzipProcessHasEnd(m_productId, m_zipPath, success);
}

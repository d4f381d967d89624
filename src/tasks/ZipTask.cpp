/*
 * Runs the archiver as a QProcess and reports how the unpack ends. setUnzipInfo must come before
 * start, because it hands over the process, connects its signals and takes the snapshot of the
 * target folder. Standard output goes through ArchiverOutput, which yields the total size and the
 * success verdict. The timer compares the folder against the snapshot to measure progress. end()
 * sets m_ended, so only the first end is reported, and nothing is reported once cancel() has run.
 */
#include "tasks/ZipTask.h"

#include <QDebug>
#include <QElapsedTimer>

ZipTask::ZipTask(QObject* parent)
    : QObject(parent)
{
    m_timer.setInterval(kProgressIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &ZipTask::checkUnzipRate);
}

ZipTask::~ZipTask()
{
    // Stops a running archiver and waits for it before the process, a child of this object, is
    // destroyed with it.
    if (isRunning())
        cancel(5000);
}

void ZipTask::setUnzipInfo(const QString& productId, const QString& zipPath, const QString& targetDir,
                           QProcess* process)
{
    m_productId = productId;
    m_zipPath = zipPath;
    m_targetDir = targetDir;
    m_process = process;
    // From here on this object deletes the process.
    m_process->setParent(this);
    m_before = FolderSnapshot::take(targetDir);
    connect(m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, &ZipTask::slot_zipend);
    connect(m_process, &QProcess::errorOccurred, this, &ZipTask::processError);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &ZipTask::cmdOutSlots);
    connect(m_process, &QProcess::readyReadStandardError, this, &ZipTask::cmdErrorSlots);
}

bool ZipTask::start(const QString& program, const QString& workingDirectory)
{
    m_process->setProgram(program);
    // The arguments are "x" to extract with paths, "-o" joined to the target, and "-aoa" to
    // overwrite existing files. With stdin on the null device, the archiver cannot sit waiting for
    // an answer.
    m_process->setArguments(
        {QStringLiteral("x"), m_zipPath, QStringLiteral("-o") + m_targetDir, QStringLiteral("-aoa")});
    m_process->setWorkingDirectory(workingDirectory);
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_timer.start();
    m_process->start();
    if (!m_process->waitForStarted(30000)) {
        // The error handler may already have reported the end while waiting for the start, so
        // m_ended keeps it to one report.
        if (!m_ended)
            end(false);
        return false;
    }
    return true;
}

bool ZipTask::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

void ZipTask::cancel(int timeoutMs)
{
    m_cancelled = true;
    m_timer.stop();
    if (!isRunning())
        return;
    QElapsedTimer clock;
    clock.start();
    // Asked first: the archiver then removes the file it was writing. Killed when it does not end soon.
    m_process->terminate();
    if (!m_process->waitForFinished(qMin(timeoutMs, 5000))) {
        m_process->kill();
        // The kill gets whatever is left of timeoutMs, but never less than 1 s. With 20000,
        // terminate can use 5000 and the kill about 15000. With 5000, the terminate wait uses it
        // all and the kill still waits 1000.
        m_process->waitForFinished(int(qMax<qint64>(timeoutMs - clock.elapsed(), 1000)));
    }
}

void ZipTask::cmdOutSlots()
{
    const bool knewTotal = m_output.totalBytes() != 0;
    const QStringList lines = m_output.feed(m_process->readAllStandardOutput());
    for (const QString& line : lines)
        qDebug().noquote() << "unzip" << line;
    // Emitted only once, on the read in which the total first becomes non-zero.
    if (!knewTotal && m_output.totalBytes() != 0 && !m_cancelled)
        emit totalBytesKnown(m_productId, m_output.totalBytes());
}

void ZipTask::cmdErrorSlots()
{
    for (const QString& line : m_errors.feed(m_process->readAllStandardError()))
        qDebug().noquote() << "cmderror ====" << line;
}

void ZipTask::checkUnzipRate()
{
    if (m_output.totalBytes() == 0 || m_ended || m_cancelled)
        return;
    // A walk that takes long (a chosen folder with a great many files of the user's) is made less often, so that
    // measuring never takes more than a fifth of the time.
    if (m_sinceWalk.isValid() && m_sinceWalk.elapsed() < m_pauseAfterWalkMs)
        return;
    QElapsedTimer walk;
    walk.start();
    const qint64 written = m_before.bytesWrittenSince(m_targetDir);
    // The pause is four times the length of the walk. A walk of 200 ms skips ticks for the next
    // 800 ms, so at most one part in five goes to walking.
    m_pauseAfterWalkMs = 4 * walk.elapsed();
    m_sinceWalk.start();
    // A negative count is reported as 0.
    emit zipThreadSigProgress(m_productId, quint64(qMax<qint64>(written, 0)), m_output.totalBytes());
}

void ZipTask::processError(QProcess::ProcessError error)
{
    // A program that never started sends no finished().
    if (error == QProcess::FailedToStart && !m_ended) {
        qDebug().noquote() << "unzip: the archiver cannot be started:" << m_process->errorString();
        end(false);
    }
}

void ZipTask::slot_zipend(int code, QProcess::ExitStatus status)
{
    if (m_ended)
        return;
    // Reads what is still buffered first, so the last lines, including the success line, are
    // counted before the verdict.
    cmdOutSlots();
    cmdErrorSlots();
    for (const QString& line : m_output.finish())
        qDebug().noquote() << "unzip" << line;
    const bool success = m_output.everythingOk() && status == QProcess::NormalExit && code == 0;
    qDebug() << "unzip: the archiver ended, exit code" << code << "normal" << (status == QProcess::NormalExit)
             << "everything ok" << m_output.everythingOk();
    end(success);
}

void ZipTask::end(bool success)
{
    m_ended = true;
    m_timer.stop();
    // The written list is computed on failure and on cancel too.
    m_written = m_before.writtenSince(m_targetDir);
    if (!m_cancelled)
        emit unzipProcessHasEnd(m_productId, m_zipPath, success);
}

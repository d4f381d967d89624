#include "tasks/InstallTask.h"

#include <QDebug>

InstallTask::InstallTask(QObject* parent)
    : QObject(parent)
{}

// An installer still running when the client goes ends with it (its process is a child of this object); the
// task stays at 2 and can be installed again.
InstallTask::~InstallTask() = default;

void InstallTask::setInstallInfo(const QString& productId, const QString& savePath, QProcess* process)
{
    m_productId = productId;
    m_savePath = savePath;
    m_process = process;
    m_process->setParent(this);
    connect(m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, &InstallTask::cmdend);
    connect(m_process, &QProcess::errorOccurred, this, &InstallTask::processError);
}

bool InstallTask::start(const QString& shell, const QString& line, const QString& workingDirectory)
{
    m_process->setProgram(shell);
    m_process->setArguments({QStringLiteral("-s")});
    m_process->setWorkingDirectory(workingDirectory);
    // The installer's own output is not read; it must not pile up in the client either.
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    m_process->start();
    if (!m_process->waitForStarted(30000)) {
        if (!m_ended)
            end(-1);
        return false;
    }
    m_process->write(line.toUtf8() + '\n');
    m_process->closeWriteChannel();
    return true;
}

bool InstallTask::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

void InstallTask::cmdend(int exitCode, QProcess::ExitStatus exitStatus)
{
    qDebug() << "QProcess finish" << exitCode << "ExitStatus" << int(exitStatus);
    end(exitStatus == QProcess::NormalExit ? exitCode : -1);
}

void InstallTask::processError(QProcess::ProcessError error)
{
    if (error == QProcess::FailedToStart && !m_ended) {
        qDebug().noquote() << "install: the command interpreter cannot be started:" << m_process->errorString();
        end(-1);
    }
}

void InstallTask::end(int exitCode)
{
    if (m_ended)
        return;
    m_ended = true;
    emit installFinish(m_productId, exitCode);
}

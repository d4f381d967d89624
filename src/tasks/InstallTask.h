#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

// Watches one run of a game's install line: the command interpreter is fed the line on its standard input and
// the line's end is reported once, with its exit code (-1 when the interpreter could not run or was killed).
class InstallTask final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InstallTask)

public:
    explicit InstallTask(QObject* parent = nullptr);
    ~InstallTask() override;

    // Takes the (unstarted) process.
    void setInstallInfo(const QString& productId, const QString& savePath, QProcess* process);
    // Starts `shell` in `workingDirectory`, feeds it `line` and closes its input, so that it ends after the line.
    // False (and the end reported) when it cannot run.
    bool start(const QString& shell, const QString& line, const QString& workingDirectory);

    QString productId() const { return m_productId; }
    QString savePath() const { return m_savePath; }
    bool isRunning() const;

signals:
    void installFinish(QString productId, int exitCode);

private slots:
    void cmdend(int exitCode, QProcess::ExitStatus exitStatus);
    void processError(QProcess::ProcessError error);

private:
    void end(int exitCode);

    QString m_productId;
    QString m_savePath;
    QProcess* m_process = nullptr;
    bool m_ended = false;
};

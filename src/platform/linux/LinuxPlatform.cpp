/*
 * Implements the Platform services on Linux with /proc, POSIX calls, Qt file classes and the
 * session D-Bus. Process lookup reads /proc/<pid>/exe through readLink and processExecutable, and
 * it waits on /proc/<pid>/stat through processIsGone. Start at logon writes an XDG autostart
 * desktop file, whose path comes from autostartFile and whose program path is quoted by
 * desktopEntryQuote. Crash handling is passed to CrashHandler. None of the methods keep state
 * between calls.
 */
#include "platform/linux/LinuxPlatform.h"

#include "platform/linux/CrashHandler.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFileManagerTimeoutMs = 3000;

QString readLink(const QString& path)
{
    // readlink adds no terminator and cuts a longer target off at 4096 bytes, so the returned byte
    // count is used to trim the buffer. An error or a zero-length result gives an empty string.
    QByteArray buffer(4096, Qt::Uninitialized);
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer.data(), size_t(buffer.size()));
    if (n <= 0)
        return {};
    buffer.truncate(int(n));
    return QFile::decodeName(buffer);
}

// The executable name of a process as the user would call it. A program that
// was replaced on disk while running reads as "/path/name (deleted)".
QString processExecutable(const QString& procDir)
{
    QString exe = readLink(procDir + QStringLiteral("/exe"));
    const QString deleted = QStringLiteral(" (deleted)");
    // Only a trailing marker is removed, so the name still matches after the file on disk was
    // replaced or deleted.
    if (exe.endsWith(deleted))
        exe.chop(deleted.size());
    return exe;
}

bool processIsGone(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    // A zombie has ended; only its parent can still reap it. The state follows the ")" of the name.
    const QByteArray text = stat.readAll();
    // The last ")" is searched for because the name inside the parentheses may itself contain ")".
    // For "42 (a) b) Z 1", the last ")" is followed by a blank, and the Z sits at close+2.
    const int close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() && text.at(close + 2) == 'Z';
}

QString desktopEntryQuote(const QString& arg)
{
    QString quoted = arg;
    // The backslash is escaped first, so the backslashes added for the later characters are not
    // escaped a second time. For example, a"b becomes "a\"b".
    for (const char c : {'\\', '"', '`', '$'})
        quoted.replace(QLatin1Char(c), QString(QLatin1Char('\\')) + QLatin1Char(c));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QString LinuxPlatform::executablePath() const
{
    return readLink(QStringLiteral("/proc/self/exe"));
}

QString LinuxPlatform::programFileName(const QString& baseName) const
{
    return baseName;
}

void LinuxPlatform::killProcesses(const QString& name, const QString& folder)
{
    if (name.isEmpty())
        return;
    // The folder is made canonical because the /proc exe link holds a resolved path. If a folder
    // is given but cannot be resolved, the call does nothing, instead of matching processes in
    // every folder.
    const QString ownFolder = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
    if (!folder.isEmpty() && ownFolder.isEmpty())
        return;
    const uid_t me = ::getuid();
    const pid_t self = ::getpid();
    QList<pid_t> signalled;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const pid_t pid = pid_t(entry.toInt(&isPid));
        if (!isPid || pid == self)
            continue;
        const QString procDir = QStringLiteral("/proc/") + entry;
        struct stat info
        {};
        // The owner of /proc/<pid> is compared with the real uid, so only this user's processes
        // are considered.
        if (::stat(QFile::encodeName(procDir).constData(), &info) != 0 || info.st_uid != me)
            continue;
        const QFileInfo exe(processExecutable(procDir));
        if (exe.fileName() != name || (!ownFolder.isEmpty() && exe.absolutePath() != ownFolder))
            continue;
        if (::kill(pid, SIGKILL) == 0)
            signalled.append(pid);
    }

    QElapsedTimer timer;
    timer.start();
    // Polls every 10 ms for up to 5 seconds, dropping each pid whose stat file is gone or shows a
    // zombie. Any that remain after that are no longer waited for.
    while (!signalled.isEmpty() && timer.elapsed() < 5000) {
        signalled.erase(std::remove_if(signalled.begin(), signalled.end(), processIsGone), signalled.end());
        if (!signalled.isEmpty())
            QThread::msleep(10);
    }
}

QByteArray LinuxPlatform::machineIdentity() const
{
    // Returns the first file whose content is not blank after trimming, so an empty first file
    // falls through to the second.
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray id = file.readAll().trimmed();
            if (!id.isEmpty())
                return id;
        }
    }
    return {};
}

QString LinuxPlatform::autostartFile(const QString& appName)
{
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is treated the same as an unset one.
    if (configHome.isEmpty() || !QDir::isAbsolutePath(configHome))
        configHome = QDir::homePath() + QStringLiteral("/.config");
    QString fileName = appName;
    // Slashes become underscores, so the name stays inside the autostart folder. For example,
    // "a/b" gives "a_b.desktop".
    fileName.replace(QLatin1Char('/'), QLatin1Char('_'));
    return configHome + QStringLiteral("/autostart/") + fileName + QStringLiteral(".desktop");
}

bool LinuxPlatform::setLaunchAtLogon(const QString& appName, const QString& programPath, bool enabled)
{
    const QString path = autostartFile(appName);
    if (!enabled)
        return !QFile::exists(path) || QFile::remove(path);

    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier entry in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nTerminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(appName, desktopEntryQuote(programPath));
    file.write(entry.toUtf8());
    return file.commit();
}

void LinuxPlatform::installCrashHandler()
{
    CrashHandler::install();
}

bool LinuxPlatform::startDetached(const QString& program, const QStringList& arguments, const QString& workingDirectory)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    // Nothing of the game's output belongs in the client's terminal or log.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Standard input is the null device as well, so the started program cannot read from the
    // client's terminal.
    process.setStandardInputFile(QProcess::nullDevice());
    return process.startDetached();
}

bool LinuxPlatform::makeExecutable(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info
    {};
    // Only a regular file, never what a link points to.
    if (::lstat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // Keeps the setuid, setgid and sticky bits. It always adds owner execute, and adds group or
    // other execute only where that class can read. So 0644 becomes 0755 and 0600 becomes 0700.
    mode_t mode = info.st_mode & 07777;
    mode |= S_IXUSR;
    if (mode & S_IRGRP)
        mode |= S_IXGRP;
    if (mode & S_IROTH)
        mode |= S_IXOTH;
    return ::chmod(name.constData(), mode) == 0;
}

bool LinuxPlatform::isExecutableFile(const QString& path) const
{
    if (path.isEmpty())
        return false;
    const QByteArray name = QFile::encodeName(path);
    struct stat info
    {};
    // stat follows links, so a link to a runnable regular file counts. access checks X_OK against
    // the real user id.
    return ::stat(name.constData(), &info) == 0 && S_ISREG(info.st_mode) && ::access(name.constData(), X_OK) == 0;
}

QString LinuxPlatform::shellProgram() const
{
    return QStringLiteral("/bin/sh");
}

QStringList LinuxPlatform::installerSuffixes() const
{
    // "exe" as the storefront names installers; "run" and "sh" as Linux installers are named.
    return {QStringLiteral("exe"), QStringLiteral("run"), QStringLiteral("sh")};
}

bool LinuxPlatform::showItemInFileManager(const QString& path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The second argument is a startup-notification id; none is known here.
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    // Without a file manager the bus answers at once (no such service); a hung one must not freeze the window.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kFileManagerTimeoutMs);
    // An error reply or a timeout gives an ErrorMessage, so only a real reply counts as the item
    // being shown.
    return reply.type() == QDBusMessage::ReplyMessage;
}

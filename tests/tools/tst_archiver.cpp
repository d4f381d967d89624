// The archiver run as the client runs it: "7z x ARCHIVE -oDIR -aoa".

#include "ArchiveBuilder.h"
#include "ToolRun.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Deterministic content from seed + (i*7)%61, which repeats every 61 bytes: for seed 'a', byte 0
// is 'a' and byte 1 is 'h'. Different seeds give different files.
QByteArray pattern(int size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + (i * 7) % 61);
    return bytes;
}

// Every entry below `folder`, hidden ones included, as sorted lines: "a/" for a
// folder, "a/b=content" for a file, "a/l->target" for a symbolic link.
QStringList treeOf(const QString& folder)
{
    QStringList lines;
    // Hidden entries are listed too, so a leftover temporary file that starts with a dot, such as
    // ".big.dat.7z-part", shows up in the tree.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = base.relativeFilePath(info.filePath());
        if (info.isSymLink()) {
            // symLinkTarget gives an absolute path, so it is made relative to the link's own
            // folder again: deep/x/top pointing at bin/game comes out as "../../bin/game".
            lines << relative + "->" + QDir(info.absolutePath()).relativeFilePath(info.symLinkTarget());
        } else if (info.isDir()) {
            lines << relative + "/";
        } else {
            QFile file(info.filePath());
            file.open(QIODevice::ReadOnly);
            // Contents are decoded as UTF-8 on both sides of every comparison, so the same bytes
            // always give the same line.
            lines << relative + "=" + QString::fromUtf8(file.readAll());
        }
    }
    // Sorting makes the result independent of iteration order; callers sort their expected lists
    // to match.
    lines.sort();
    return lines;
}

// What must not change outside the output folder: each entry's kind, size, time and content hash.
QStringList snapshotOf(const QString& folder)
{
    QStringList lines;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        QByteArray hash;
        // Only real files are hashed; links are not followed, so a link's line does not depend on
        // its target's contents.
        if (info.isFile() && !info.isSymLink()) {
            QFile file(info.filePath());
            file.open(QIODevice::ReadOnly);
            hash = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
        }
        // The full path is part of the line, so two snapshots match only if they were taken of the
        // same folder path.
        lines << QStringLiteral("%1 %2 %3 %4 %5")
                     .arg(info.filePath(), info.isSymLink() ? "link"
                                           : info.isDir()   ? "dir"
                                                            : "file")
                     .arg(info.size())
                     .arg(info.lastModified().toMSecsSinceEpoch())
                     .arg(QString::fromLatin1(hash));
    }
    lines.sort();
    return lines;
}

bool hasLine(const QByteArray& text, const QByteArray& line)
{
    // The line has to match exactly; the same text inside a longer line does not count.
    return text.split('\n').contains(line);
}

// The client's own rule for the unpacked total.
qint64 printedTotal(const QByteArray& out)
{
    // Takes the first ", N bytes" in the output; -1 means nothing was printed and can never equal
    // an expected total.
    const QRegularExpressionMatch match = QRegularExpression(", (\\d+) bytes").match(QString::fromUtf8(out));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

QByteArray withByteFlipped(QByteArray bytes, const QByteArray& inside)
{
    // Toggles bit 0x20 of the middle byte of the first match, which changes a letter's case. In
    // "second file's data" (18 bytes) that is byte 9, 'l'. The size stays the same, and bytes
    // without a match come back unchanged.
    const int at = bytes.indexOf(inside);
    if (at >= 0)
        bytes[at + inside.size() / 2] = static_cast<char>(bytes[at + inside.size() / 2] ^ 0x20);
    return bytes;
}

} // namespace

class TestArchiver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void extracts_data();
    void extracts();
    void refuses_data();
    void refuses();
    void keepsModesAndTimes_data();
    void keepsModesAndTimes();
    void overwritesOnlyWithAoa();
    void replacesLinksLeftByAnEarlierInstall();
    void stoppedBySignalLeavesNoPartialFile_data();
    void stoppedBySignalLeavesNoPartialFile();
    void commandLine_data();
    void commandLine();

private:
    // -aoa is passed by default; overwritesOnlyWithAoa passes an empty list to run without it.
    ToolRun unpack(const QByteArray& archive, const QStringList& extra = {QStringLiteral("-aoa")});
    QString out() const { return m_base.path() + "/out"; }
    QString outside() const { return m_base.path() + "/outside"; }

    // Holds out, outside and the archive file, and is deleted when the test object is destroyed.
    QTemporaryDir m_base;
    // Taken by init before each row and compared after the archiver has run.
    QStringList m_outsideBefore;
};

void TestArchiver::initTestCase()
{
    QVERIFY(m_base.isValid());
    // Without the program, every test would fail the same way, so the whole run stops here.
    QVERIFY(QFileInfo(ToolRun::program("7z")).isExecutable());
}

// A fresh output folder for each row, beside a folder that must never change.
void TestArchiver::init()
{
    // removeRecursively also succeeds when the folder does not exist yet, as on the first row.
    QVERIFY(QDir(out()).removeRecursively());
    QVERIFY(QDir(outside()).removeRecursively());
    QVERIFY(QDir().mkpath(out()));
    QVERIFY(QDir().mkpath(outside()));
    // The file that escaping entries and the links in the tests point at; any change to it shows
    // up in the snapshot.
    QFile victim(outside() + "/victim.txt");
    QVERIFY(victim.open(QIODevice::WriteOnly));
    victim.write("precious");
    victim.close();
    m_outsideBefore = snapshotOf(outside());
}

ToolRun TestArchiver::unpack(const QByteArray& archive, const QStringList& extra)
{
    // Every run reuses one path. Truncate keeps a shorter archive from being followed by bytes of
    // the previous one, and the "empty file" row leaves a file of zero bytes.
    const QString path = m_base.path() + "/archive.bin";
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(archive);
    file.close();
    return ToolRun::run("7z", QStringList{"x", path, "-o" + out()} + extra);
}

void TestArchiver::extracts_data()
{
    using B = ArchiveBuilder;
    using F = ArchiveBuilder::Format;
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<qint64>("total");

    const QByteArray level = pattern(300000, 'a');
    // The expected total is the sum of the file contents, with folders counting 0: 18 + 300000 + 7
    // = 300025.
    QTest::newRow("zip: files in folders")
        << B(F::Zip)
               .folder("game")
               .file("game/start.sh", "#!/bin/sh\necho hi\n", 0755)
               .file("game/data/level1.dat", level)
               .file("readme.txt", "read me")
               .build()
        << QStringList{"game/", "game/data/", "game/data/level1.dat=" + QString::fromUtf8(level),
                       "game/start.sh=#!/bin/sh\necho hi\n", "readme.txt=read me"}
        << qint64(18 + level.size() + 7);
    QTest::newRow("zip: empty folders") << B(F::Zip).folder("empty").folder("a/b/c").file("a/x.txt", "x").build()
                                        << QStringList{"a/", "a/b/", "a/b/c/", "a/x.txt=x", "empty/"} << qint64(1);
    // "一" takes 3 bytes in UTF-8, so the total is 3 + 1 + 2 = 6.
    QTest::newRow("zip: unicode names")
        << B(F::Zip).file("中文目录/文件.txt", "一").file("ü/é.txt", "e").file("日本語.txt", "ja").build()
        << QStringList{"ü/", "ü/é.txt=e", "中文目录/", "中文目录/文件.txt=一", "日本語.txt=ja"} << qint64(3 + 1 + 2);
    const QByteArray cp936 = B(F::ZipCp936).file("中文目录/存档.txt", "save").file("plain.txt", "p").build();
    // The name is stored in CP936 ("存档" is B4 E6 B5 B5), not in UTF-8.
    QVERIFY(cp936.contains("\xb4\xe6\xb5\xb5") && !cp936.contains("存档"));
    // The expected names are UTF-8, so the archiver has to convert names from CP936. The total is
    // 4 + 1 = 5.
    QTest::newRow("zip: CP936 names, no UTF-8 flag")
        << cp936 << QStringList{"plain.txt=p", "中文目录/", "中文目录/存档.txt=save"} << qint64(5);
    // An archive with no entries still has to succeed, with a total of 0.
    QTest::newRow("zip: zero entries") << B(F::Zip).build() << QStringList{} << qint64(0);
    QTest::newRow("zip: empty file") << B(F::Zip).file("empty.dat", "").build() << QStringList{"empty.dat="}
                                     << qint64(0);
    QTest::newRow("7z") << B(F::SevenZip).folder("docs").file("docs/a.txt", "alpha").file("b.bin", level).build()
                        << QStringList{"b.bin=" + QString::fromUtf8(level), "docs/", "docs/a.txt=alpha"}
                        << qint64(5 + level.size());
    // Each link resolves inside the output folder. The hard link gets the same content, but only
    // the 3 bytes of bin/game count toward the total.
    QTest::newRow("tar.gz with links that stay inside")
        << B(F::PaxGzip)
               .file("bin/game", "ELF")
               .symlink("run", "bin/game")
               .symlink("lib/current", "../bin")
               .symlink("deep/x/top", "../../bin/game")
               .hardlink("bin/game2", "bin/game")
               .build()
        << QStringList{"bin/", "bin/game=ELF",        "bin/game2=ELF", "deep/", "deep/x/", "deep/x/top->../../bin/game",
                       "lib/", "lib/current->../bin", "run->bin/game"}
        << qint64(3);
}

void TestArchiver::extracts()
{
    QFETCH(QByteArray, archive);
    QFETCH(QStringList, tree);
    QFETCH(qint64, total);
    // An empty archive means the builder failed, which must not pass as the archiver's behavior.
    QVERIFY(!archive.isEmpty());
    // Sorted to match the order of treeOf.
    tree.sort();

    const ToolRun run = unpack(archive);
    QVERIFY2(run.succeeded(), run.describe());
    QVERIFY2(hasLine(run.out, "Everything is Ok"), run.describe());
    QCOMPARE(printedTotal(run.out), total);
    // Also shows that no temporary file was left behind.
    QCOMPARE(treeOf(out()), tree);
    QCOMPARE(snapshotOf(outside()), m_outsideBefore);
}

void TestArchiver::refuses_data()
{
    using B = ArchiveBuilder;
    using F = ArchiveBuilder::Format;
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("named");            // what the error on standard error names
    QTest::addColumn<QStringList>("mustNotExist"); // below the output folder

    const QString outsideDir = QDir(m_base.path()).filePath("outside");
    // ok.txt comes before the bad entry and still must not exist, so the refusal has to come
    // before anything is written.
    QTest::newRow("../x") << B(F::Zip).file("ok.txt", "ok").file("../evil.txt", "evil").build() << "../evil.txt"
                          << QStringList{"ok.txt"};
    QTest::newRow("a/../../x") << B(F::Zip).file("a/../../evil.txt", "evil").build() << "a/../../evil.txt"
                               << QStringList{"a"};
    QTest::newRow("/abs") << B(F::Pax).file(outsideDir + "/abs.txt", "evil").build() << outsideDir + "/abs.txt"
                          << QStringList{};
    QTest::newRow("symlink to an absolute path")
        << B(F::Pax).symlink("escape", outsideDir).build() << "escape" << QStringList{"escape"};
    QTest::newRow("symlink that climbs out")
        << B(F::Zip).symlink("escape", "../outside").build() << "escape" << QStringList{"escape"};
    QTest::newRow("symlink with .. after a name")
        << B(F::Pax).symlink("a/link", "x/../../..").build() << "a/link" << QStringList{"a"};
    QTest::newRow("symlink out, then a file through it")
        << B(F::Pax).symlink("escape", "../outside").file("escape/victim.txt", "evil").build() << "escape"
        << QStringList{"escape"};
    // The link stays inside, yet a file written through it is still refused; neither the file nor
    // its path through the folder may appear.
    QTest::newRow("symlink to a folder, then a file through it")
        << B(F::Pax).folder("sub").symlink("link", "sub").file("link/evil.txt", "evil").build() << "link/evil.txt"
        << QStringList{"sub/evil.txt", "link/evil.txt"};
    QTest::newRow("hard link that climbs out")
        << B(F::Pax).hardlink("grab", "../outside/victim.txt").build() << "grab" << QStringList{"grab"};
    QTest::newRow("hard link to an absolute path")
        << B(F::Pax).hardlink("grab", outsideDir + "/victim.txt").build() << "grab" << QStringList{"grab"};
    // Not even the parent folder "dev" may be created.
    QTest::newRow("device file") << B(F::Pax).characterDevice("dev/zero").build() << "dev/zero" << QStringList{"dev"};
    QTest::newRow("named pipe") << B(F::Pax).fifo("pipe").build() << "pipe" << QStringList{"pipe"};

    const QByteArray many = B(F::Zip)
                                .file("one.dat", pattern(200000, 'a'))
                                .file("two.dat", pattern(200000, 'b'))
                                .file("three.dat", pattern(200000, 'c'))
                                .build();
    // An empty name means no particular entry must be named; files that may lie whole in the kept
    // half must still not appear.
    QTest::newRow("truncated zip") << many.left(many.size() / 2) << "" << QStringList{"one.dat", "two.dat"};
    const QByteArray tarGz = B(F::PaxGzip).file("one.dat", pattern(200000, 'a')).build();
    QTest::newRow("truncated tar.gz") << tarGz.left(tarGz.size() / 2) << "" << QStringList{"one.dat"};
    const QByteArray stored =
        B(F::ZipStored).file("first.txt", "first file").file("second.txt", "the second file's data").build();
    // The archive is stored, not compressed, so the text can be found and changed in place, which
    // breaks second.txt's checksum. Only second.txt is required to be absent.
    QTest::newRow("CRC error") << withByteFlipped(stored, "second file's data") << "second.txt"
                               << QStringList{"second.txt"};
    // 18 bytes repeated 200 times: 3600 bytes that are no archive.
    QTest::newRow("not an archive") << QByteArray("this is just text\n").repeated(200) << "" << QStringList{};
    QTest::newRow("empty file") << QByteArray() << "" << QStringList{};
}

void TestArchiver::refuses()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, named);
    QFETCH(QStringList, mustNotExist);

    const ToolRun run = unpack(archive);
    // A refusal has to be a normal exit with a code other than 0; a crash does not count.
    QVERIFY2(run.exitStatus == QProcess::NormalExit && run.exitCode != 0, run.describe());
    QVERIFY2(!run.out.contains("Everything is Ok"), run.describe());
    QVERIFY2(run.err.contains("ERROR"), run.describe());
    if (!named.isEmpty())
        QVERIFY2(run.err.contains("\"" + named.toUtf8() + "\""), run.describe());
    QCOMPARE(snapshotOf(outside()), m_outsideBefore);
    for (const QString& path : mustNotExist) {
        const QFileInfo info(out() + "/" + path);
        // exists() follows links and reports false for a dangling one, so isSymLink is also
        // checked to catch a leftover link.
        QVERIFY2(!info.exists() && !info.isSymLink(), qPrintable(path));
    }
    // A refused run must not leave a temporary part file behind either.
    for (const QString& line : treeOf(out()))
        QVERIFY2(!line.contains(".7z-part"), qPrintable(line));
}

void TestArchiver::keepsModesAndTimes_data()
{
    QTest::addColumn<int>("format");
    // The format is stored as an int and converted back in the test.
    QTest::newRow("zip") << int(ArchiveBuilder::Format::Zip);
    QTest::newRow("tar") << int(ArchiveBuilder::Format::Pax);
    QTest::newRow("7z") << int(ArchiveBuilder::Format::SevenZip);
}

void TestArchiver::keepsModesAndTimes()
{
    QFETCH(int, format);
    const QByteArray archive = ArchiveBuilder(ArchiveBuilder::Format(format))
                                   .folder("bin", 0755)
                                   .file("bin/game", "#!/bin/sh\n", 0755)
                                   .file("bin/data.txt", "data", 0644)
                                   .build();
    const ToolRun run = unpack(archive);
    QVERIFY2(run.succeeded(), run.describe());

    const QFileInfo program(out() + "/bin/game");
    const QFileInfo data(out() + "/bin/data.txt");
    QVERIFY(program.permissions() & QFileDevice::ExeOwner);
    QVERIFY(program.permissions() & QFileDevice::ReadOther);
    QVERIFY(!(data.permissions() & QFileDevice::ExeOwner));
    QVERIFY(data.permissions() & QFileDevice::WriteOwner);
    // The folder's time is checked too; adding files to a folder changes its time, so the archiver
    // has to set it after writing the folder's contents.
    for (const QFileInfo& info : {program, data, QFileInfo(out() + "/bin")})
        QCOMPARE(info.lastModified().toSecsSinceEpoch(), ArchiveBuilder::kFixedTime);
}

void TestArchiver::overwritesOnlyWithAoa()
{
    const QByteArray archive = ArchiveBuilder().file("a.txt", "new").file("b.txt", "b").build();
    QFile old(out() + "/a.txt");
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    // Without -aoa the existing a.txt stops the run, and b.txt is not written either.
    const ToolRun refused = unpack(archive, {});
    QVERIFY2(!refused.succeeded() && !refused.out.contains("Everything is Ok"), refused.describe());
    QVERIFY2(refused.err.contains("\"a.txt\"") && refused.err.contains("-aoa"), refused.describe());
    QCOMPARE(treeOf(out()), QStringList{"a.txt=old"});

    // The same archive with -aoa replaces a.txt and adds b.txt.
    const ToolRun replaced = unpack(archive);
    QVERIFY2(replaced.succeeded() && hasLine(replaced.out, "Everything is Ok"), replaced.describe());
    QCOMPARE(treeOf(out()), (QStringList{"a.txt=new", "b.txt=b"}));
}

// Links already in the folder (an earlier version of the game) are replaced by
// name; nothing is ever written through them.
void TestArchiver::replacesLinksLeftByAnEarlierInstall()
{
    // Relative to out(): pre points at the outside folder and file-link at victim.txt. Afterwards
    // pre must be a real folder and file-link a regular file.
    QVERIFY(QFile::link("../outside", out() + "/pre"));
    QVERIFY(QFile::link("../outside/victim.txt", out() + "/file-link"));
    const QByteArray archive = ArchiveBuilder().file("pre/victim.txt", "new").file("file-link", "mine").build();

    const ToolRun run = unpack(archive);
    QVERIFY2(run.succeeded(), run.describe());
    QCOMPARE(treeOf(out()), (QStringList{"file-link=mine", "pre/", "pre/victim.txt=new"}));
    QCOMPARE(snapshotOf(outside()), m_outsideBefore);
}

void TestArchiver::stoppedBySignalLeavesNoPartialFile_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// The archive comes through a pipe: whole for the sizing pass, then only up to
// the middle of the big file, so the archiver is certainly writing it (its
// temporary file exists) when the signal arrives.
void TestArchiver::stoppedBySignalLeavesNoPartialFile()
{
    QFETCH(int, signalNumber);
    // Stored, so big.dat's 4194304 bytes appear in the archive as they are and indexOf can find
    // where they start.
    const QByteArray archive = ArchiveBuilder(ArchiveBuilder::Format::ZipStored)
                                   .file("small.txt", "small")
                                   .file("big.dat", pattern(4 << 20, 'q'))
                                   .build();
    const QString pipe = m_base.path() + "/archive.fifo";
    // Removes a pipe left by the previous row, since mkfifo fails when the path exists.
    QFile::remove(pipe);
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    // With SIGPIPE ignored, a write after the archiver has closed its end fails with an error that
    // writeAll reports, instead of ending the test process.
    std::signal(SIGPIPE, SIG_IGN);
    // Opening the writing end succeeds once the archiver has opened the reading end. QTRY evaluates its
    // condition more than once: an open end is kept, not opened again.
    const auto openPipe = [&pipe](int* fd) {
        // A nonblocking open for writing fails while no process has the reading end open, so QTRY
        // keeps retrying it.
        if (*fd < 0)
            *fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        return *fd >= 0;
    };
    const auto writeAll = [](int fd, const QByteArray& bytes) {
        // Clearing the flags makes writes blocking again, so write waits for the archiver to read
        // instead of failing when the pipe is full.
        if (::fcntl(fd, F_SETFL, 0) != 0)
            return false;
        for (qint64 done = 0; done < bytes.size();) {
            const ssize_t written = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (written <= 0)
                return false;
            done += written;
        }
        return true;
    };

    QProcess archiver;
    archiver.start(ToolRun::program("7z"), {"x", pipe, "-o" + out(), "-aoa"});
    QVERIFY(archiver.waitForStarted(-1));
    int writer = -1;
    QTRY_VERIFY_WITH_TIMEOUT(openPipe(&writer), 120000);
    // The first pass gets the whole archive, and closing the pipe gives it end of input.
    QVERIFY(writeAll(writer, archive));
    ::close(writer);
    writer = -1;
    QByteArray printed;
    // Output is added up because each read returns only new bytes; " bytes" appears once the
    // sizing pass has printed its total.
    QTRY_VERIFY_WITH_TIMEOUT((printed += archiver.readAllStandardOutput()).contains(" bytes"), 120000);

    // The second pass gets the archive up to the middle of big.dat, and the pipe stays open.
    QTRY_VERIFY_WITH_TIMEOUT(openPipe(&writer), 120000);
    // Feeds everything up to big.dat's data start plus 2097152 bytes, which is its middle. The end
    // is left open, so the archiver waits for more instead of seeing end of input.
    const bool fed = writeAll(writer, archive.left(archive.indexOf(pattern(4 << 20, 'q')) + (2 << 20)));
    if (fed)
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(out() + "/.big.dat.7z-part"), 120000);
    // The signal is sent and the process awaited even if feeding failed, so the archiver is not
    // left blocked on the pipe.
    const bool signalled = ::kill(static_cast<pid_t>(archiver.processId()), signalNumber) == 0;
    const bool finished = archiver.waitForFinished(-1);
    ::close(writer);
    // The results are checked only after cleanup, because a failing QVERIFY returns at once and
    // would skip it.
    QVERIFY(fed && signalled && finished);
    QCOMPARE(archiver.exitStatus(), QProcess::NormalExit);
    QCOMPARE(archiver.exitCode(), 255);
    QVERIFY(!(printed + archiver.readAllStandardOutput()).contains("Everything is Ok"));
    // small.txt is whole and stays; neither big.dat nor its temporary file may remain.
    QCOMPARE(treeOf(out()), QStringList{"small.txt=small"});
}

void TestArchiver::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("says");

    QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray("Exit codes");
    QTest::newRow("version") << QStringList{"--version"} << 0 << QByteArray("libarchive");
    QTest::newRow("nothing") << QStringList{} << 7 << QByteArray("Usage");
    QTest::newRow("other command") << QStringList{"a", "x.zip"} << 7 << QByteArray("only x");
    QTest::newRow("unknown switch") << QStringList{"x", "x.zip", "-zz"} << 7 << QByteArray("-zz");
    QTest::newRow("-o without a folder") << QStringList{"x", "x.zip", "-o"} << 7 << QByteArray("-oDIR");
    // Uses out() as set up by init, beside an archive path that does not exist.
    QTest::newRow("missing archive") << QStringList{"x", m_base.path() + "/none.zip", "-o" + out()} << 2
                                     << QByteArray("none.zip");
}

void TestArchiver::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, says);

    const ToolRun run = ToolRun::run("7z", arguments);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, exitCode);
    // The message may be on either stream, so both are searched.
    QVERIFY2((run.out + run.err).contains(says), run.describe());
    // A failed command line must never claim success.
    if (exitCode != 0)
        QVERIFY(!run.out.contains("Everything is Ok"));
}

QTEST_GUILESS_MAIN(TestArchiver)
#include "tst_archiver.moc"

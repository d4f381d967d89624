// hdiffz and hpatchz run as the client and the release scripts run them.

#include "ToolRun.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks hdiffz and hpatchz end to end through ToolRun. Each test writes OLD and NEW into the
// directory that init() makes for it, builds a patch with hdiffz, and may spoil the patch or the
// inputs. It then runs hpatchz and checks the exit code, the wording on standard error, the
// rebuilt bytes and that no *.hpatchz-part or *.hdiffz-part file is left. makePatch is the shared
// first step and leaves old.bin, new.bin and patch.bin for the test to change. Seeded generators
// give every run the same bytes.
constexpr int kMiB = 1 << 20;
// Patch header length as these tests assume it: resealed writes an 8-byte check at offset 96, and
// 96 + 8 = 104. Patch size bounds and the mid-data flip are measured from its end.
constexpr int kHeaderSize = 104;

// Seeded, so a given (size, seed) pair yields the same bytes on every run. fillRange fills size /
// 4 whole 32-bit words and the loop fills the 0 to 3 bytes left over; for example, size 100003
// gets 25000 words, then bytes 100000 to 100002 one at a time.
QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    for (int i = size / 4 * 4; i < size; ++i)
        bytes[i] = static_cast<char>(generator.bounded(256));
    return bytes;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncates earlier content and succeeds only when every byte was written; an empty array writes
// an empty file and still returns true.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The header carries a check of its first 96 bytes; a test that edits a field re-seals it.
QByteArray resealed(QByteArray patch)
{
    // The check is the first 8 bytes of the SHA-256 of bytes 0 to 95, written over bytes 96 to
    // 103. The patch is taken by value, so the caller's copy stays as it was.
    const QByteArray check = QCryptographicHash::hash(patch.left(96), QCryptographicHash::Sha256).left(8);
    patch.replace(96, 8, check);
    return patch;
}

QByteArray flipped(QByteArray bytes, int at)
{
    bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
    return bytes;
}

} // namespace

class TestPatcher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void roundTrip_data();
    void roundTrip();
    void refusesWrongOld_data();
    void refusesWrongOld();
    void refusesDamagedPatch_data();
    void refusesDamagedPatch();
    void keepsAnEarlierNewOnFailure();
    void refusesInputsTooLarge_data();
    void refusesInputsTooLarge();
    void killDuringApplyLeavesNoNew_data();
    void killDuringApplyLeavesNoNew();
    void commandLine_data();
    void commandLine();

private:
    QString path(const QString& name) const { return m_dir->path() + "/" + name; }
    QStringList temporaryFiles() const;
    // OLD and NEW on disk and the patch between them.
    QByteArray makePatch(const QByteArray& oldBytes, const QByteArray& newBytes);

    // Held by pointer so init() can replace it; the replaced QTemporaryDir removes its directory
    // when destroyed, so each test starts empty.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestPatcher::initTestCase()
{
    // A write into the pipe of a program the test has killed must fail, not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    QVERIFY(QFileInfo(ToolRun::program("hdiffz")).isExecutable());
    QVERIFY(QFileInfo(ToolRun::program("hpatchz")).isExecutable());
}

void TestPatcher::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Lists the part files the tools write while working; Hidden and System are included so a dot-name
// or a special file still counts. Tests expect an empty list after each run ends, and exactly one
// entry while hpatchz is stopped mid-run.
QStringList TestPatcher::temporaryFiles() const
{
    return QDir(m_dir->path())
        .entryList({"*.hpatchz-part", "*.hdiffz-part"}, QDir::Files | QDir::Hidden | QDir::System);
}

// Returns an empty array on any failure, which callers detect with isEmpty or a size check. On
// success old.bin stays on disk, so the hpatchz run that follows reads the same OLD without
// writing it again.
QByteArray TestPatcher::makePatch(const QByteArray& oldBytes, const QByteArray& newBytes)
{
    if (!writeFile(path("old.bin"), oldBytes) || !writeFile(path("new.bin"), newBytes))
        return {};
    const ToolRun run = ToolRun::run("hdiffz", {path("old.bin"), path("new.bin"), path("patch.bin")});
    if (!run.succeeded())
        qWarning("%s", run.describe().constData());
    return run.succeeded() ? readFile(path("patch.bin")) : QByteArray();
}

void TestPatcher::roundTrip_data()
{
    QTest::addColumn<QByteArray>("oldBytes");
    QTest::addColumn<QByteArray>("newBytes");
    QTest::addColumn<int>("largestPatch"); // 0: no bound

    const QByteArray base = randomBytes(kMiB, 1);
    QByteArray small = base;
    // Overwrites 100 bytes at offset 500000, then inserts 1000 at 200000, so NEW is 1048576 + 1000
    // bytes and its patch must fit in 104 + 4096.
    small.replace(500000, 100, randomBytes(100, 2));
    small.insert(200000, randomBytes(1000, 3));
    QTest::newRow("small change") << base << small << 4096;
    // NEW keeps the first 512 KiB and the last 256 KiB of base around 1 MiB of fresh random data,
    // 1.75 MiB in all; random data does not compress, so no bound is set.
    QTest::newRow("large change") << base << base.left(kMiB / 2) + randomBytes(kMiB, 4) + base.right(kMiB / 4) << 0;
    QTest::newRow("identical") << base << base << 512;
    // OLD is 2 MiB of other data followed by base, and NEW is 300000 bytes from inside base plus
    // "tail". The 1024-byte bound can hold only if those bytes are taken from OLD instead of being
    // stored in the patch.
    QTest::newRow("OLD larger than NEW") << randomBytes(2 * kMiB, 5) + base << base.mid(300000, 300000) + "tail"
                                         << 1024;
    QTest::newRow("empty OLD") << QByteArray() << randomBytes(100000, 6) << 0;
    QTest::newRow("empty NEW") << base << QByteArray() << 512;
    QTest::newRow("both empty") << QByteArray() << QByteArray() << 512;
    // Long enough for progress lines (one per 4 MiB at most).
    const QByteArray longer = randomBytes(6 * kMiB, 7);
    QTest::newRow("long input") << longer << longer + randomBytes(6 * kMiB, 8) << 0;
}

void TestPatcher::roundTrip()
{
    QFETCH(QByteArray, oldBytes);
    QFETCH(QByteArray, newBytes);
    QFETCH(int, largestPatch);

    QVERIFY(writeFile(path("old.bin"), oldBytes));
    QVERIFY(writeFile(path("new.bin"), newBytes));
    const ToolRun diff = ToolRun::run("hdiffz", {path("old.bin"), path("new.bin"), path("patch.bin")});
    QVERIFY2(diff.succeeded(), diff.describe());
    const qint64 patchSize = QFileInfo(path("patch.bin")).size();
    // The bound covers the whole file, for example 104 + 4096 = 4200 bytes for the small change
    // row; rows with 0 skip it.
    if (largestPatch > 0)
        QVERIFY2(patchSize <= kHeaderSize + largestPatch, qPrintable(QString::number(patchSize)));

    const ToolRun apply = ToolRun::run("hpatchz", {"-f", path("old.bin"), path("patch.bin"), path("rebuilt.bin")});
    QVERIFY2(apply.succeeded(), apply.describe());
    // "patch ok" must be a whole line of standard output, since split('\n') yields lines and
    // contains matches whole elements.
    QVERIFY2(apply.out.split('\n').contains("patch ok"), apply.describe());
    QVERIFY(readFile(path("rebuilt.bin")) == newBytes);
    QCOMPARE(temporaryFiles(), QStringList());

    // Only the long input row, with its 12 MiB NEW, gets here; its last progress line on each
    // tool's standard error must read "progress: 12582912 of 12582912 bytes".
    if (newBytes.size() >= 8 * kMiB) {
        const QByteArray done = "progress: " + QByteArray::number(newBytes.size()) + " of " +
                                QByteArray::number(newBytes.size()) + " bytes";
        QVERIFY2(diff.err.contains(done), diff.describe());
        QVERIFY2(apply.err.contains(done), apply.describe());
    }
}

void TestPatcher::refusesWrongOld_data()
{
    QTest::addColumn<QString>("wrongOld"); // "" for no file at all
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("says");

    // An OLD that exists but does not match gives exit code 3, and one that cannot be opened gives
    // 2; each row expects its own fragment on standard error.
    QTest::newRow("one byte differs") << "flipped" << 3 << QByteArray("SHA-256");
    QTest::newRow("shorter") << "shorter" << 3 << QByteArray("bytes");
    QTest::newRow("missing") << "" << 2 << QByteArray("No such file");
}

void TestPatcher::refusesWrongOld()
{
    QFETCH(QString, wrongOld);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, says);

    const QByteArray oldBytes = randomBytes(300000, 11);
    QByteArray newBytes = oldBytes;
    newBytes.replace(1000, 10, "0123456789");
    QVERIFY(!makePatch(oldBytes, newBytes).isEmpty());
    // makePatch wrote the correct OLD. Removing it leaves no file for the missing row, while the
    // other rows write a wrong OLD in its place: byte 150000 flipped, or the last byte dropped.
    QVERIFY(QFile::remove(path("old.bin")));
    if (wrongOld == "flipped")
        QVERIFY(writeFile(path("old.bin"), flipped(oldBytes, 150000)));
    else if (wrongOld == "shorter")
        QVERIFY(writeFile(path("old.bin"), oldBytes.left(299999)));

    const ToolRun run = ToolRun::run("hpatchz", {"-f", path("old.bin"), path("patch.bin"), path("rebuilt.bin")});
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(says), run.describe());
    QVERIFY(!run.out.contains("patch ok"));
    QVERIFY(!QFileInfo::exists(path("rebuilt.bin")));
    QCOMPARE(temporaryFiles(), QStringList());
}

void TestPatcher::refusesDamagedPatch_data()
{
    QTest::addColumn<QByteArray>("damage"); // how the good patch is spoilt
    QTest::addColumn<QByteArray>("says");

    QTest::newRow("cut in the header") << QByteArray("cut:50") << QByteArray("truncated");
    QTest::newRow("header only") << QByteArray("cut:104") << QByteArray("truncated");
    QTest::newRow("half of it") << QByteArray("cut:half") << QByteArray("truncated");
    QTest::newRow("last byte missing") << QByteArray("cut:-1") << QByteArray("truncated");
    QTest::newRow("byte flipped in the data") << QByteArray("flip:middle") << QByteArray("damaged");
    QTest::newRow("byte flipped in the header") << QByteArray("flip:20") << QByteArray("header is damaged");
    // Writes the bytes 02 00 00 00 at offset 8 and reseals, so the header check still passes and
    // only that field differs; the message must name version 2.
    QTest::newRow("unknown format version") << QByteArray("version") << QByteArray("version 2");
    QTest::newRow("data after the end") << QByteArray("append") << QByteArray("after its end");
    QTest::newRow("not a patch") << QByteArray("random") << QByteArray("not a patch");
    QTest::newRow("empty file") << QByteArray("empty") << QByteArray("not a patch");
}

void TestPatcher::refusesDamagedPatch()
{
    QFETCH(QByteArray, damage);
    QFETCH(QByteArray, says);

    // NEW keeps 200000 bytes of OLD and adds 300000 new random ones, which do not compress. The
    // patch therefore exceeds 300000 bytes, which leaves room for the half cut and a flip in the
    // data.
    const QByteArray oldBytes = randomBytes(400000, 21);
    const QByteArray newBytes = oldBytes.left(200000) + randomBytes(300000, 22);
    QByteArray patch = makePatch(oldBytes, newBytes);
    QVERIFY(patch.size() > 300000);

    // The named cases must stay ahead of the prefix checks: "half".toInt() is 0, so a generic
    // cut:N branch reached first would empty the patch instead of halving it. flip:middle targets
    // kHeaderSize + (size - 104) / 2, the middle of the data after the header.
    if (damage == "cut:half")
        patch = patch.left(patch.size() / 2);
    else if (damage == "cut:-1")
        patch.chop(1);
    else if (damage.startsWith("cut:"))
        patch = patch.left(damage.mid(4).toInt());
    else if (damage == "flip:middle")
        patch = flipped(patch, kHeaderSize + (patch.size() - kHeaderSize) / 2);
    else if (damage.startsWith("flip:"))
        patch = flipped(patch, damage.mid(5).toInt());
    else if (damage == "version")
        patch = resealed(patch.replace(8, 4, QByteArray("\x02\x00\x00\x00", 4)));
    else if (damage == "append")
        patch += "x";
    else if (damage == "random")
        patch = randomBytes(5000, 23);
    else if (damage == "empty")
        patch.clear();
    QVERIFY(writeFile(path("patch.bin"), patch));

    const ToolRun run = ToolRun::run("hpatchz", {"-f", path("old.bin"), path("patch.bin"), path("rebuilt.bin")});
    // NormalExit is checked first to show that hpatchz ended on its own, so the exit code 4 below
    // is its own answer for every kind of damage.
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 4);
    QVERIFY2(run.err.contains(says), run.describe());
    QVERIFY(!run.out.contains("patch ok"));
    QVERIFY(!QFileInfo::exists(path("rebuilt.bin")));
    QCOMPARE(temporaryFiles(), QStringList());
}

// hpatchz replaces NEW only with a verified result; a file already there stays as it was.
void TestPatcher::keepsAnEarlierNewOnFailure()
{
    const QByteArray oldBytes = randomBytes(200000, 31);
    const QByteArray patch = makePatch(oldBytes, oldBytes + "more");
    QVERIFY(!patch.isEmpty());
    QVERIFY(writeFile(path("patch.bin"), patch.left(patch.size() - 3)));
    // -f is passed, so an existing NEW is no obstacle; it must stay as it was because the
    // truncated patch is refused.
    QVERIFY(writeFile(path("rebuilt.bin"), "earlier"));

    const ToolRun run = ToolRun::run("hpatchz", {"-f", path("old.bin"), path("patch.bin"), path("rebuilt.bin")});
    QCOMPARE(run.exitCode, 4);
    QCOMPARE(readFile(path("rebuilt.bin")), QByteArray("earlier"));
    QCOMPARE(temporaryFiles(), QStringList());
}

void TestPatcher::refusesInputsTooLarge_data()
{
    QTest::addColumn<bool>("largeOld");
    QTest::newRow("OLD") << true;
    QTest::newRow("NEW") << false;
}

void TestPatcher::refusesInputsTooLarge()
{
    QFETCH(bool, largeOld);
    // Sparse: one byte past the largest size takes no disk space, and hdiffz looks at the size first.
    QFile large(path("large.bin"));
    QVERIFY(large.open(QIODevice::WriteOnly));
    // (1 << 31) + 1 = 2147483649 bytes, one past the 2147483648 that the error message must quote;
    // resize extends the empty file without writing data.
    QVERIFY(large.resize((qint64(1) << 31) + 1));
    large.close();
    QVERIFY(writeFile(path("small.bin"), "small"));

    const QString oldPath = largeOld ? path("large.bin") : path("small.bin");
    const QString newPath = largeOld ? path("small.bin") : path("large.bin");
    const ToolRun run = ToolRun::run("hdiffz", {oldPath, newPath, path("patch.bin")});
    QCOMPARE(run.exitCode, 5);
    QVERIFY2(run.err.contains(largeOld ? "OLD" : "NEW") && run.err.contains("2147483648"), run.describe());
    QVERIFY(!QFileInfo::exists(path("patch.bin")));
    QCOMPARE(temporaryFiles(), QStringList());
}

void TestPatcher::killDuringApplyLeavesNoNew_data()
{
    QTest::addColumn<bool>("hard");
    QTest::newRow("SIGTERM") << false;
    QTest::newRow("SIGKILL") << true;
}

// hpatchz reads its patch from a pipe that the test fills only half-way, so
// it is certainly still at work (its progress line and temporary file show
// it) when it is stopped.
void TestPatcher::killDuringApplyLeavesNoNew()
{
    QFETCH(bool, hard);
    // OLD is 8 MiB, and NEW keeps 6 MiB of it before 24 MiB of new random data. The patch
    // therefore exceeds 20 MiB, and the half written below exceeds 10 MiB.
    const QByteArray oldBytes = randomBytes(8 * kMiB, 41);
    const QByteArray newBytes = oldBytes.left(6 * kMiB) + randomBytes(24 * kMiB, 42);
    const QByteArray patch = makePatch(oldBytes, newBytes);
    QVERIFY(patch.size() > 20 * kMiB);
    const QString pipe = path("patch.fifo");
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);

    QProcess hpatchz;
    hpatchz.start(ToolRun::program("hpatchz"), {"-f", path("old.bin"), pipe, path("rebuilt.bin")});
    QVERIFY(hpatchz.waitForStarted(-1));
    int writer = -1;
    // Opening the writing end succeeds once hpatchz has opened the reading end. QTRY evaluates its condition
    // more than once: an open end is kept, not opened again.
    QTRY_VERIFY_WITH_TIMEOUT(
        writer >= 0 || (writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK)) >= 0, 120000);
    // Clears O_NONBLOCK, which only the open needed, so the writes below wait while the pipe is
    // full instead of failing with EAGAIN.
    QVERIFY(::fcntl(writer, F_SETFL, 0) == 0);
    const char* data = patch.constData();
    qint64 left = patch.size() / 2;
    // write may take fewer bytes than asked, so the loop advances by what was taken until half the
    // patch is in. With SIGPIPE ignored, a write after hpatchz has gone fails, and the test shows
    // hpatchz's standard error.
    while (left > 0) {
        const ssize_t written = ::write(writer, data, static_cast<size_t>(left));
        QVERIFY2(written > 0, hpatchz.readAllStandardError().constData());
        data += written;
        left -= written;
    }
    QByteArray errors;
    // Each read drains standard error, so the text is collected across retries until a progress
    // line shows hpatchz at work.
    QTRY_VERIFY_WITH_TIMEOUT((errors += hpatchz.readAllStandardError()).contains("progress: "), 120000);
    QCOMPARE(temporaryFiles().size(), 1);

    if (hard)
        hpatchz.kill();
    else
        hpatchz.terminate();
    // The writing end is closed only after hpatchz has ended; closed earlier, hpatchz would see
    // the end of its input and could fail for that reason rather than for the signal.
    QVERIFY(hpatchz.waitForFinished(-1));
    ::close(writer);
    QVERIFY(!hpatchz.readAllStandardOutput().contains("patch ok"));
    QVERIFY(!QFileInfo::exists(path("rebuilt.bin")));

    if (!hard) {
        QCOMPARE(hpatchz.exitStatus(), QProcess::NormalExit);
        QCOMPARE(hpatchz.exitCode(), 7);
        QCOMPARE(temporaryFiles(), QStringList());
        return;
    }
    // SIGKILL leaves the temporary file, unlocked; the next run removes it and succeeds.
    QCOMPARE(hpatchz.exitStatus(), QProcess::CrashExit);
    const ToolRun again = ToolRun::run("hpatchz", {"-f", path("old.bin"), path("patch.bin"), path("rebuilt.bin")});
    QVERIFY2(again.succeeded(), again.describe());
    QVERIFY(readFile(path("rebuilt.bin")) == newBytes);
    QCOMPARE(temporaryFiles(), QStringList());
}

void TestPatcher::commandLine_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArrayList>("says");

    QTest::newRow("hdiffz --help") << "hdiffz" << QStringList{"--help"} << 0
                                   << QByteArrayList{"2147483648", "Memory", "Exit codes", "-LEVEL"};
    QTest::newRow("hpatchz --help") << "hpatchz" << QStringList{"--help"} << 0
                                    << QByteArrayList{"2147483648", "Memory", "Exit codes", "patch ok"};
    QTest::newRow("hdiffz --version") << "hdiffz" << QStringList{"--version"} << 0 << QByteArrayList{"patch format 1"};
    QTest::newRow("hpatchz --version") << "hpatchz" << QStringList{"--version"} << 0
                                       << QByteArrayList{"patch format 1"};
    QTest::newRow("hdiffz, two files") << "hdiffz" << QStringList{"a", "b"} << 1 << QByteArrayList{"Usage"};
    QTest::newRow("hdiffz, level out of range")
        << "hdiffz" << QStringList{"-25", "a", "b", "c"} << 1 << QByteArrayList{"-25"};
    QTest::newRow("hpatchz, unknown option")
        << "hpatchz" << QStringList{"-x", "a", "b", "c"} << 1 << QByteArrayList{"-x"};
    // Exit code 1 rather than 2 shows that the existing NEW is refused as a usage error, although
    // old and patch do not exist.
    QTest::newRow("hpatchz, NEW exists without -f")
        << "hpatchz" << QStringList{"old", "patch", "exists"} << 1 << QByteArrayList{"-f"};
}

void TestPatcher::commandLine()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArrayList, says);

    QVERIFY(writeFile(path("exists"), "keep me"));
    const ToolRun run = ToolRun::run(program, arguments, m_dir->path());
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, exitCode);
    for (const QByteArray& text : says)
        QVERIFY2((run.out + run.err).contains(text), run.describe());
    QCOMPARE(readFile(path("exists")), QByteArray("keep me"));
}

QTEST_GUILESS_MAIN(TestPatcher)
#include "tst_patcher.moc"

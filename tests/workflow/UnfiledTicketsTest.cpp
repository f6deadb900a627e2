// A ticket that ran but could not be filed is known as ran beyond the process: a later
// start files it without running it again, a ticket written anew runs as new, and the
// records that say so are read as untrusted files.
#include "workflow/processing/KOVA_JobProcessor.h"

#include "core/foundation/ZORVAK_Extras_NSURL.h"
#include "platform/plist/PropertyList.h"
#include "workflow/processing/KOVA_UnfiledTickets.h"

#include "FileFixtures.h"
#include "HostileFiles.h"
#include "SharedTree.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <ctime>

namespace {

using kova::test::entries;
using kova::test::waitUntil;

constexpr const char* restartVariable = "KOVA_RESTART_TREE";
const QString statusPattern = QStringLiteral("left unfiled: (\\d+) counted: (\\d+)\n");

// Runs only as a child of the test below: a processor on the tree, started as the
// same user at every start (switched off when the tree holds "Paused"), until its ticket
// ran and stays unfiled, or is filed when its Completed folder is there; it then
// tells what it knows and waits to be killed, as a crash or an impatient operator ends it.
TEST(UnfiledTicketProcessor, RunsOrFilesTheTicketUntilKilled)
{
    if (!qEnvironmentVariableIsSet(restartVariable))
        GTEST_SKIP() << "runs as a child of UnfiledTicketRestart";
    const kova::test::SharedTree tree(qEnvironmentVariable(restartVariable), 1);
    // Before the processor starts: the state folder of every start is the same.
    qputenv("XDG_STATE_HOME", QFile::encodeName(tree.path(QStringLiteral("State"))));
    tree.configureProcessor();
    platform::UserDefaults::standardUserDefaults()->setBool(!QFileInfo::exists(tree.path(QStringLiteral("Paused"))),
                                                            key_kovaProcessorIsRunning);
    const auto folder = tree.watchHotFolder();
    const auto processor = KOVA_JobProcessor::shared();
    const bool canFile = QFileInfo(tree.path(QStringLiteral("Completed"))).isDir();
    const auto settled = [&] {
        // Filed: counted, then no longer known as ran, then its record removed.
        const bool done = canFile ? tree.hotFolderIsEmpty() && processor->ticketsLeftUnfiled().isEmpty()
                                        && entries(KOVA_UnfiledTickets::folder()).isEmpty()
                                  : processor->ticketsLeftUnfiled().size() == 1;
        return done && !processor->isProcessing();
    };
    ASSERT_TRUE(waitUntil(settled, std::chrono::seconds(60)));
    const auto defaults = platform::UserDefaults::standardUserDefaults();
    std::printf("left unfiled: %lld counted: %lld\n", qint64(processor->ticketsLeftUnfiled().size()),
                defaults->integerForKey(key_kovaProcessorJobsCompleted) + defaults->integerForKey(key_kovaProcessorJobsFailed));
    std::fflush(stdout);
    ::pause();
}

class UnfiledTicketRestart : public kova::test::SharedTreeTest<1> {
protected:
    // Starts a processor on the tree and kills it once it told how many tickets it knows
    // as ran and not filed, and how many it counted: {left unfiled, counted}.
    std::pair<int, int> startAndKill()
    {
        QProcess& child = m_children.start(restartVariable, m_folder.path(), QStringLiteral("UnfiledTicketProcessor.*"));
        const QRegularExpression status(statusPattern);
        QRegularExpressionMatch told;
        while (!(told = status.match(QString::fromUtf8(child.peek(1 << 20)))).hasMatch()) {
            if (!child.waitForReadyRead(90000))
                return {-1, -1};
        }
        child.kill();
        child.waitForFinished();
        return {told.captured(1).toInt(), told.captured(2).toInt()};
    }

};

TEST_F(UnfiledTicketRestart, ATicketThatRanIsDeliveredOnceAndFiledOnceOverThreeRestarts)
{
    const QString completed = m_tree.path(QStringLiteral("Completed"));
    const QStringList once{kova::test::ticketName(1)};
    ASSERT_TRUE(QDir(completed).removeRecursively());
    QString ticket = m_tree.path(QStringLiteral("Hot/%1.xml").arg(kova::test::ticketName(1)));
    // Before each start, what an operator or administrator does to the ticket's file.
    const struct {
        const char* change;
        std::function<bool()> make;
    } changes[] = {
        {"none", [] { return true; }},
        {"its permissions", [&] { return QFile::setPermissions(ticket, QFileDevice::ReadOwner | QFileDevice::WriteOwner); }},
        {"its dates", [&] { return ::utime(QFile::encodeName(ticket).constData(), nullptr) == 0; }},
        {"its name in its folder", [&] {
             const QString renamed = QFileInfo(ticket).path() + QStringLiteral("/renamed.xml");
             return QFile::rename(std::exchange(ticket, renamed), renamed);
         }},
    };
    int counted = 0;
    for (const auto& change : changes) {
        SCOPED_TRACE(change.change);
        ASSERT_TRUE(change.make());
        const auto [leftUnfiled, countedHere] = startAndKill();
        EXPECT_EQ(leftUnfiled, 1);
        EXPECT_EQ(m_tree.deliveries(), once);
        EXPECT_FALSE(m_tree.hotFolderIsEmpty());
        counted += countedHere;
    }
    // The folder is back: the next start files the ticket as it ran, and counts it, also
    // switched off.
    ASSERT_TRUE(QDir().mkpath(completed) && kova::test::writeFile(m_tree.path(QStringLiteral("Paused")), ""));
    const auto [leftUnfiled, countedHere] = startAndKill();
    EXPECT_EQ(leftUnfiled, 0);
    EXPECT_EQ(counted + countedHere, 1);
    EXPECT_EQ(m_tree.deliveries(), once);
    EXPECT_EQ(entries(completed).size(), 1);
    EXPECT_TRUE(m_tree.hotFolderIsEmpty());
    EXPECT_TRUE(entries(m_tree.path(QStringLiteral("State/KOVA/Unfiled Tickets"))).isEmpty());
}

QByteArray recordData(const QVariantMap& contents)
{
    return platform::PropertyList::toData(contents, platform::PropertyList::Format::XML);
}

// A record the processor did not write, or one whose ticket changed, is removed with a
// line naming it, and never taken for a ticket that ran; one written before records were
// named by content is taken over while its ticket is as it was.
TEST(UnfiledTicketRecords, OnlyRecordsOfTicketsAsTheyRanAreKept)
{
    kova::test::ScratchFolder scratch;
    const auto ticketAt = [&scratch](const QString& name, const QByteArray& content = "<data type=\"kova_job\" version=\"1.0\"/>") {
        const QString path = scratch.path(name);
        EXPECT_TRUE(kova::test::writeFile(path, content));
        return path;
    };
    const auto recordOf = [&scratch](const QString& ticket) {
        return KOVA_UnfiledTickets::Record{scratch.path(), ticket, KOVA_UnfiledTickets::digestOf(ticket), {}, {}};
    };
    const QString kept = ticketAt(QStringLiteral("kept.xml"));
    ASSERT_TRUE(KOVA_UnfiledTickets::store({scratch.path(), kept, KOVA_UnfiledTickets::digestOf(kept),
                                            {QStringLiteral("kova"), 3, QStringLiteral("no package")},
                                            QStringLiteral("No Failed folder is chosen.")}));
    const QString recordsFolder = KOVA_UnfiledTickets::folder();
    const QStringList keptNames = entries(recordsFolder);
    ASSERT_EQ(keptNames.size(), 1);
    const QString keptRecord = recordsFolder + QLatin1Char('/') + keptNames.first();

    // Plants a record file of its own under `name`.
    const auto plantedAs = [&recordsFolder](const QString& name, const QByteArray& data) {
        return [&recordsFolder, name, data] {
            const QString path = recordsFolder + QLatin1Char('/') + name;
            EXPECT_TRUE(kova::test::writeFile(path, data));
            return path;
        };
    };
    const auto earlierRecord = [](const QString& ticket, const QString& generation) {
        return recordData({{QStringLiteral("ticket"), ticket}, {QStringLiteral("generation"), generation},
                           {QStringLiteral("errorDomain"), QString()}, {QStringLiteral("errorCode"), qint64(0)},
                           {QStringLiteral("errorMessage"), QString()}, {QStringLiteral("reason"), QString()}});
    };
    const QString rewritten = ticketAt(QStringLiteral("rewritten.xml"), "<data type=\"kova_job\" version=\"1.4\"/>");
    const struct {
        const char* what;
        std::function<QString()> plant; // plants a record, answers its path
    } cases[] = {
        {"not a property list", plantedAs(QStringLiteral("garbage.plist"), QByteArray("\x00\xff<plist", 8))},
        {"larger than a record",
         plantedAs(QStringLiteral("large.plist"), QByteArray(KOVA_UnfiledTickets::MaximumRecordSize + 1, '\0'))},
        {"a list, not a record",
         plantedAs(QStringLiteral("list.plist"), platform::PropertyList::toData(QVariantList{kept}, platform::PropertyList::Format::XML))},
        {"a field of the wrong kind", plantedAs(QStringLiteral("kind.plist"), recordData({{QStringLiteral("ticket"), 7}}))},
        {"another ticket's record under this name", [&] {
             const QString path = recordsFolder + QStringLiteral("/copied.plist");
             QFile::copy(keptRecord, path);
             return path;
         }},
        {"a ticket outside its hot folder", [&] {
             const QString outside = ticketAt(QStringLiteral("outside.xml"), "<data type=\"kova_job\" version=\"1.3\"/>");
             KOVA_UnfiledTickets::store({scratch.path(QStringLiteral("Hot")), outside, recordOf(outside).digest, {}, {}});
             return outside;
         }},
        {"its ticket written anew", [&] {
             KOVA_UnfiledTickets::store(recordOf(rewritten));
             ticketAt(QStringLiteral("rewritten.xml"), "<data type=\"kova_job\" version=\"1.1\"/>");
             return rewritten;
         }},
        {"its ticket written anew in place, a second link to it beside it", [&] {
             const QString ticket = ticketAt(QStringLiteral("linked.xml"), "<data type=\"kova_job\" version=\"1.5\"/>");
             KOVA_UnfiledTickets::store(KOVA_UnfiledTickets::ofTicket(ticket, recordOf(ticket).digest, {}));
             const QByteArray secondLink = QFile::encodeName(scratch.path(QStringLiteral("linked-too.xml")));
             EXPECT_EQ(::link(QFile::encodeName(ticket).constData(), secondLink.constData()), 0);
             ticketAt(QStringLiteral("linked.xml"), "<data type=\"kova_job\" version=\"1.6\"/>");
             return ticket;
         }},
        {"its ticket gone", [&] {
             const QString ticket = ticketAt(QStringLiteral("gone.xml"), "<data type=\"kova_job\" version=\"1.2\"/>");
             KOVA_UnfiledTickets::store(recordOf(ticket));
             QFile::remove(ticket);
             return ticket;
         }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        const QString planted = each.plant();
        QList<KOVA_UnfiledTickets::Record> stored;
        const QString log = kova::test::loggedBy([&] { stored = KOVA_UnfiledTickets::stored({scratch.path()}); });
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored.first().ticketPath, kept);
        EXPECT_EQ(stored.first().jobError.description(), QStringLiteral("Error Domain=kova Code=3 \"no package\""));
        EXPECT_EQ(stored.first().reason, QStringLiteral("No Failed folder is chosen."));
        EXPECT_EQ(entries(recordsFolder), keptNames);
        EXPECT_TRUE(log.contains(QStringLiteral("removed the record ")) && log.contains(planted)) << log.toStdString();
    }
    EXPECT_TRUE(KOVA_UnfiledTickets::find(kept, recordOf(kept).digest));
    KOVA_UnfiledTickets::remove(recordOf(kept));
    EXPECT_TRUE(entries(recordsFolder).isEmpty());

    // The forms records had before: named by the ticket's path and ctime, and named by
    // the ticket's folder and content.
    const QByteArray byContent = recordData({{QStringLiteral("folder"), scratch.path()}, {QStringLiteral("folderIdentity"), QString()},
                                             {QStringLiteral("ticket"), kept}, {QStringLiteral("digest"), QString::fromLatin1(recordOf(kept).digest)},
                                             {QStringLiteral("errorDomain"), QString()}, {QStringLiteral("errorCode"), qint64(0)},
                                             {QStringLiteral("errorMessage"), QString()}, {QStringLiteral("reason"), QString()}});
    const QByteArray contentName = QCryptographicHash::hash(scratch.path().toUtf8() + '\0' + recordOf(kept).digest,
                                                            QCryptographicHash::Sha256).toHex();
    const std::pair<QString, QByteArray> earlierForms[] = {
        {QStringLiteral("earlier.plist"), earlierRecord(kept, ZORVAK_Extras_NSURL::generationID(QUrl::fromLocalFile(kept)))},
        {QString::fromLatin1(contentName) + QStringLiteral(".plist"), byContent},
    };
    for (const auto& [name, data] : earlierForms) {
        SCOPED_TRACE(name.toStdString());
        plantedAs(name, data)();
        EXPECT_EQ(KOVA_UnfiledTickets::stored({scratch.path()}).size(), 1);
        const auto found = KOVA_UnfiledTickets::find(kept, recordOf(kept).digest);
        ASSERT_TRUE(found);
        KOVA_UnfiledTickets::remove(*found);
        EXPECT_TRUE(entries(recordsFolder).isEmpty());
    }

    // A record kept before ticket files were told by their birth time follows its ticket
    // renamed in its folder.
    KOVA_UnfiledTickets::Record deviceAndInode = KOVA_UnfiledTickets::ofTicket(kept, recordOf(kept).digest, {});
    deviceAndInode.ticketIdentity = KOVA_UnfiledTickets::identityOf(kept);
    ASSERT_TRUE(KOVA_UnfiledTickets::store(deviceAndInode));
    const QString renamed = scratch.path(QStringLiteral("kept-renamed.xml"));
    ASSERT_TRUE(QFile::rename(kept, renamed));
    const QList<KOVA_UnfiledTickets::Record> followed = KOVA_UnfiledTickets::stored({scratch.path()});
    ASSERT_EQ(followed.size(), 1);
    EXPECT_EQ(followed.first().ticketPath, renamed);
    KOVA_UnfiledTickets::remove(followed.first());
}

// What makes a ticket that ran unreadable for a while, and undoes it.
struct Unreadable {
    const char* what;
    std::function<bool()> make, undo;
};

// While its ticket or its folder cannot be read, nothing is known of it: the record stays,
// and the ticket is the one that ran again once it reads.
template <size_t Count>
void expectKeptWhileUnreadable(const QString& hotFolder, const QString& ticket, const Unreadable (&cases)[Count])
{
    for (const Unreadable& each : cases) {
        SCOPED_TRACE(each.what);
        ASSERT_TRUE(each.make());
        KOVA_UnfiledTickets::stored({hotFolder});
        EXPECT_EQ(entries(KOVA_UnfiledTickets::folder()).size(), 1);
        ASSERT_TRUE(each.undo());
        const QList<KOVA_UnfiledTickets::Record> stored = KOVA_UnfiledTickets::stored({hotFolder});
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored.first().ticketPath, ticket);
    }
}

// Runs the test named `filter` in a child of this program as the user "nobody", with a
// temporary folder of its own it may write; answers what it printed, or "!" and why it
// could not run.
QString ranAsOrdinaryUser(const QString& filter)
{
    const struct passwd* nobody = ::getpwnam("nobody");
    if (kova::test::startsNoChildProcesses || !nobody)
        return QStringLiteral("!no user \"nobody\", or no child process may be started here");
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    QTemporaryDir temporary(QStringLiteral("/tmp/kova-as-user-XXXXXX"));
    if (!temporary.isValid() || ::chown(QFile::encodeName(temporary.path()).constData(), uid, gid) != 0)
        return QStringLiteral("!no temporary folder for the user \"nobody\"");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temporary.path());
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(temporary.path());
    child.setChildProcessModifier([uid, gid] {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(125);
    });
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    if (!child.waitForFinished(60000) || child.exitCode() == 125)
        return QStringLiteral("!the child could not run as the user \"nobody\": ") + child.errorString();
    return QString::fromUtf8(child.readAllStandardOutput());
}

TEST(UnfiledTicketRecords, ARecordOfATicketThatCannotBeReadNowIsKept)
{
    kova::test::ScratchFolder scratch, elsewhere;
    const QString ticket = scratch.path(QStringLiteral("held.xml"));
    const QString aside = elsewhere.path(QStringLiteral("aside"));
    ASSERT_TRUE(kova::test::writeFile(ticket, "<data type=\"kova_job\" version=\"1.0\"/>"));
    const KOVA_UnfiledTickets::Record ran = KOVA_UnfiledTickets::ofTicket(ticket, KOVA_UnfiledTickets::digestOf(ticket), {});
    ASSERT_TRUE(KOVA_UnfiledTickets::store(ran));
    const QByteArray ticketName = QFile::encodeName(ticket);
    const Unreadable unreadable[] = {
        {"a link that loops in its place",
         [&] { return QFile::rename(ticket, aside) && ::symlink(ticketName.constData(), ticketName.constData()) == 0; },
         [&] { return QFile::remove(ticket) && QFile::rename(aside, ticket); }},
        {"its folder moved away and another made in its place",
         [&] { return QDir().rename(scratch.path(), elsewhere.path(QStringLiteral("away"))) && QDir().mkdir(scratch.path()); },
         [&] { return QDir().rmdir(scratch.path()) && QDir().rename(elsewhere.path(QStringLiteral("away")), scratch.path()); }},
    };
    expectKeptWhileUnreadable(scratch.path(), ticket, unreadable);
}

// Root reads every file, so a processor that is not root is needed: as root (as CI runs),
// the case runs in a child of this program as the ordinary user "nobody".
TEST(UnfiledTicketRecords, ARecordOfATicketItsProcessorMayNotReadIsKept)
{
    if (::geteuid() == 0) {
        const QString told = ranAsOrdinaryUser(QStringLiteral("UnfiledTicketRecords.ARecordOfATicketItsProcessorMayNotReadIsKept"));
        if (told.startsWith(QLatin1Char('!')))
            GTEST_SKIP() << told.mid(1).toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("[       OK ] UnfiledTicketRecords."))) << told.toStdString();
        return;
    }
    kova::test::ScratchFolder scratch;
    const QString ticket = scratch.path(QStringLiteral("held.xml"));
    ASSERT_TRUE(kova::test::writeFile(ticket, "<data type=\"kova_job\" version=\"1.0\"/>"));
    ASSERT_TRUE(KOVA_UnfiledTickets::store(KOVA_UnfiledTickets::ofTicket(ticket, KOVA_UnfiledTickets::digestOf(ticket), {})));
    const Unreadable permissionsTakenAway[] = {
        {"its permissions taken away", [&] { return QFile::setPermissions(ticket, {}); },
         [&] { return QFile::setPermissions(ticket, QFileDevice::ReadOwner | QFileDevice::WriteOwner); }},
    };
    expectKeptWhileUnreadable(scratch.path(), ticket, permissionsTakenAway);
}

} // namespace

namespace {

// Sets the times of the folder and of every file in it a minute back, as records written
// a while ago have them.
void backdate(const QString& folder)
{
    const struct timespec minuteAgo[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
    for (const QString& name : entries(folder))
        ::utimensat(AT_FDCWD, QFile::encodeName(folder + QLatin1Char('/') + name).constData(), minuteAgo, 0);
    ::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), minuteAgo, 0);
}

// A record stored as a processor stores it, named by `key`, without syncing it to disk.
void plantRecord(const QString& ticket, const QString& key)
{
    const KOVA_UnfiledTickets::Record record = KOVA_UnfiledTickets::ofTicket(ticket, KOVA_UnfiledTickets::digestOf(ticket), {});
    const QByteArray data = recordData({{QStringLiteral("folder"), record.hotFolder}, {QStringLiteral("folderIdentity"), QString::fromLatin1(record.folderIdentity)},
                                        {QStringLiteral("ticket"), ticket}, {QStringLiteral("digest"), QString::fromLatin1(record.digest)},
                                        {QStringLiteral("ticketIdentity"), QString::fromLatin1(record.ticketIdentity)}, {QStringLiteral("key"), key},
                                        {QStringLiteral("errorDomain"), QString()}, {QStringLiteral("errorCode"), qint64(0)},
                                        {QStringLiteral("errorMessage"), QString()}, {QStringLiteral("reason"), QString()}});
    EXPECT_TRUE(QDir().mkpath(KOVA_UnfiledTickets::folder())
                && kova::test::writeFile(KOVA_UnfiledTickets::folder() + QLatin1Char('/') + key + QStringLiteral(".plist"), data));
}

// The looks read the records once: while nothing changes, a look with a thousand records
// of tickets passed over (their folder not enabled) reads no file, also when one of the
// tickets was renamed in its folder.
TEST(UnfiledTicketRecords, AnIdleLookReadsNoFile)
{
    ASSERT_TRUE(QDir(KOVA_UnfiledTickets::folder()).removeRecursively());
    kova::test::ScratchFolder scratch;
    for (int number = 0; number < 1000; ++number) {
        const QString ticket = scratch.path(QStringLiteral("ticket-%1.xml").arg(number));
        ASSERT_TRUE(kova::test::writeFile(ticket, QByteArray("<data type=\"kova_job\" version=\"1.0\"/><!--") + QByteArray::number(number) + "-->"));
        plantRecord(ticket, QStringLiteral("record-%1").arg(number));
    }
    const QString renamed = scratch.path(QStringLiteral("renamed.xml"));
    ASSERT_TRUE(kova::test::writeFile(renamed, QByteArray(8192, ' ') + "<data type=\"kova_job\" version=\"1.0\"/>"));
    plantRecord(renamed, QStringLiteral("record-renamed"));
    ASSERT_TRUE(QFile::rename(renamed, scratch.path(QStringLiteral("renamed-again.xml"))));
    const qint64 recordSize = QFileInfo(KOVA_UnfiledTickets::folder() + QStringLiteral("/record-0.plist")).size();
    QSet<QString> logged;
    qint64 readByLooks = 0;
    kova::test::loggedBy([&] {
        // The first looks follow the renamed ticket and read every record, as written a while ago.
        KOVA_UnfiledTickets::dropPassedOver({}, logged);
        backdate(KOVA_UnfiledTickets::folder());
        KOVA_UnfiledTickets::dropPassedOver({}, logged);
        readByLooks = kova::test::bytesRead();
        for (int look = 0; look < 3; ++look)
            KOVA_UnfiledTickets::dropPassedOver({}, logged);
        readByLooks = kova::test::bytesRead() - readByLooks;
    });
    EXPECT_EQ(logged.size(), 1001);
    EXPECT_LT(readByLooks, recordSize);
    ASSERT_TRUE(QDir(KOVA_UnfiledTickets::folder()).removeRecursively());
}

// Records another processor adds, replaces or removes beside this one's are seen as they
// are now, also right after this process looked, and when the records had not changed for
// a while before.
TEST(UnfiledTicketRecords, RecordsChangedByAnotherProcessAreSeen)
{
    if (kova::test::startsNoChildProcesses)
        GTEST_SKIP() << "changes the records in child processes";
    ASSERT_TRUE(QDir(KOVA_UnfiledTickets::folder()).removeRecursively());
    kova::test::ScratchFolder scratch, aside;
    const QString first = scratch.path(QStringLiteral("first.xml"));
    const QString second = scratch.path(QStringLiteral("second.xml"));
    ASSERT_TRUE(kova::test::writeFile(first, "<data type=\"kova_job\" version=\"1.0\"/>")
                && kova::test::writeFile(second, "<data type=\"kova_job\" version=\"1.1\"/>"));
    const QString records = KOVA_UnfiledTickets::folder();
    const auto inRecords = [&records](const QString& name) { return records + QLatin1Char('/') + name; };
    // What another processor writes, made here and set aside.
    plantRecord(second, QStringLiteral("second"));
    ASSERT_TRUE(QFile::rename(inRecords(QStringLiteral("second.plist")), aside.path(QStringLiteral("second.plist"))));
    KOVA_UnfiledTickets::Record failed = KOVA_UnfiledTickets::ofTicket(first, KOVA_UnfiledTickets::digestOf(first), {});
    plantRecord(first, QStringLiteral("first"));
    failed.key = QStringLiteral("first");
    failed.reason = QStringLiteral("No Failed folder is chosen.");
    ASSERT_TRUE(KOVA_UnfiledTickets::store(failed));
    ASSERT_TRUE(QFile::rename(inRecords(QStringLiteral("first.plist")), aside.path(QStringLiteral("first.plist"))));
    plantRecord(first, QStringLiteral("first"));
    const auto inChild = [](const QString& program, const QStringList& arguments) {
        return [program, arguments] { return QProcess::execute(program, arguments) == 0; };
    };
    const struct {
        const char* change;
        std::function<bool()> make;
        QStringList reasons; // of the records seen after it, by ticket
    } changes[] = {
        {"a record added", inChild(QStringLiteral("cp"), {aside.path(QStringLiteral("second.plist")), inRecords(QStringLiteral("second.plist"))}),
         {QString(), QString()}},
        {"a record replaced", inChild(QStringLiteral("mv"), {aside.path(QStringLiteral("first.plist")), inRecords(QStringLiteral("first.plist"))}),
         {QStringLiteral("No Failed folder is chosen."), QString()}},
        {"a record removed", inChild(QStringLiteral("rm"), {inRecords(QStringLiteral("first.plist"))}), {QString()}},
    };
    for (const auto& each : changes) {
        SCOPED_TRACE(each.change);
        for (bool settled : {false, true}) {
            if (settled)
                backdate(records);
            KOVA_UnfiledTickets::stored({scratch.path()});
        }
        ASSERT_TRUE(each.make());
        QStringList reasons;
        for (const KOVA_UnfiledTickets::Record& record : KOVA_UnfiledTickets::stored({scratch.path()}))
            reasons.append(record.reason);
        EXPECT_EQ(reasons, each.reasons);
    }
    ASSERT_TRUE(QDir(records).removeRecursively());
}

} // namespace

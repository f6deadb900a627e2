/*
 * Tests the application delegate on a private session bus, where a fake rendering service records
 * each preference the delegate sends. The record is keyed by the call's second argument and holds
 * the property-list decoding of its first. SetUp empties the standard defaults before it makes the
 * delegate, so each test starts with no stored preferences. TearDown drops both named connections
 * so that the next test can open them again under the same names. The last test uses no bus and
 * asks the delegate to test a job from a ticket file and from a missing path.
 */
#include "app/delegate/AppDelegate.h"

#include "FakeBusObject.h"
#include "FileFixtures.h"
#include "HostileFiles.h"
#include "PrivateSessionBus.h"
#include "TestEnvironment.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/plist/PropertyList.h"
#include "workflow/KOVA.h"

#include <QDBusConnectionInterface>
#include <QDir>

#include <gtest/gtest.h>

// The application on a private session bus with a fake rendering service that
// records every mirrored preference.
class AppDelegateTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The private bus runs as a child process, so the fixture cannot be set up where none may
        // be started.
        if (kova::test::startsNoChildProcesses)
            GTEST_SKIP() << "starts a private bus";
        bus = std::make_unique<kova::test::PrivateSessionBus>();
        // The service takes the engine name before the delegate is made, so the name is on the bus
        // from the delegate's first call.
        service.serve(bus->address(), AppDelegate::renderingEngineName);
        for (const QString& key : defaults->dictionaryRepresentation().keys())
            defaults->removeObjectForKey(key);
        app = std::make_shared<AppDelegate>(QDBusConnection::connectToBus(bus->address(), "app"), nullptr);
    }
    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("app"));
        QDBusConnection::disconnectFromBus(AppDelegate::renderingEngineName);
    }

    std::unique_ptr<kova::test::PrivateSessionBus> bus;
    QVariantMap mirrored;
    // A repeated key overwrites its entry, so mirrored.size() counts distinct keys, not calls. The
    // empty list is the reply sent back to each call.
    kova::test::FakeBusObject service { [this](const QDBusMessage& call) {
        mirrored[call.arguments().value(1).toString()] = platform::PropertyList::fromData(call.arguments().value(0).toByteArray());
        return QVariantList();
    } };
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::standardUserDefaults();
    std::shared_ptr<AppDelegate> app;
};

TEST_F(AppDelegateTest, launchWritesAndMirrorsTheWorkFoldersButNotAChosenPendingFolder)
{
    const QString pending = QStringLiteral("/home/someone/Pending");
    defaults->setObject(pending, QStringLiteral("key_kovaFolderJobsPending"));
    defaults->setObject(QStringLiteral("/home/someone/Templates"), QStringLiteral("key_kovaFolderTemplates"));
    app->applicationDidFinishLaunching();
    // Seven distinct keys must arrive, and only four are checked below. The pending folder set
    // before launch must keep the value chosen for it.
    kova::test::waitUntil([this] { return mirrored.size() == 7; });
    const std::pair<const char*, QString> folders[] = { { "key_kovaFolderNodes", KOVA::kovaDirectoryNodes().toLocalFile() },
        { "key_kovaFolderTemplates", KOVA::kovaDirectoryTemplates().toLocalFile() },
        { "key_kovaFolderJobsFailed", KOVA::kovaDirectoryJobsFailed().toLocalFile() },
        { "kovaFolderFallbackOutputPath", QDir::homePath() + "/Desktop/PrintToFileOutputs/Unknown" } };
    for (const auto& [key, folder] : folders) {
        EXPECT_EQ(defaults->stringForKey(key), folder) << key;
        EXPECT_EQ(mirrored.value(key).toString(), folder) << key;
    }
    // The chosen pending folder is checked only in the local defaults, not in what was mirrored.
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("key_kovaFolderJobsPending")), pending);
    // A folder-set save reaches the service through the installed delegate.
    KOVA_DefaultsDelegate::installedDelegate()->setDefaultObject(QByteArray("archive"), "sets");
    EXPECT_TRUE(kova::test::waitUntil([this] { return mirrored.value("sets") == QByteArray("archive"); }));
}

// Without the service on the bus each preference fails for that one cause: one line says so.
TEST_F(AppDelegateTest, preferencesTheServiceCannotTakeAreStoredLocallyAndItsAbsenceLoggedOnce)
{
    // Closing the service's own connection leaves no one on the bus to answer the delegate's
    // mirror calls.
    QDBusConnection::disconnectFromBus(AppDelegate::renderingEngineName);
    // The bus drops the name only once it sees the connection close; a call sent before that
    // would go to the closing connection and never be answered.
    ASSERT_TRUE(kova::test::waitUntil([] {
        return !QDBusConnection(QStringLiteral("app")).interface()->isServiceRegistered(AppDelegate::renderingEngineName);
    }));
    const QString logged = kova::test::loggedBy([&] {
        app->setDefaultObject(QStringLiteral("/somewhere"), QStringLiteral("key_kovaFolderNodes"));
        app->setDefaultObject(QStringLiteral("/elsewhere"), QStringLiteral("key_kovaFolderGraphics"));
        // The bus answers in order: once this round trip is back, so is the failure.
        QDBusConnection(QStringLiteral("app")).interface()->isServiceRegistered(AppDelegate::renderingEngineName);
        kova::test::processMainQueue();
    });
    // The value is kept locally even though the service never took it.
    EXPECT_EQ(defaults->stringForKey(QStringLiteral("key_kovaFolderNodes")), QStringLiteral("/somewhere"));
    EXPECT_TRUE(logged.contains(QStringLiteral("key_kovaFolderNodes"))) << logged.toStdString();
    // Both preferences fail for the same cause, yet the missing service is named only once in the
    // log.
    EXPECT_EQ(logged.count(QStringLiteral("in the rendering service")), 1);
}

TEST(AppDelegate, testJobWithPathAnswersForTheTicket)
{
    AppDelegate app(QDBusConnection(QStringLiteral("none")), nullptr);
    kova::test::ScratchFolder scratch;
    const QString ticket = scratch.path(QStringLiteral("order.xml"));
    ASSERT_TRUE(kova::test::writeFile(ticket, "<data type=\"kova_job\" version=\"1.0\"><package type=\"inline\" name=\"I\"/></data>"));
    // Each case pairs a path with the start its error message must have. An empty start expects
    // success, and a missing file expects a refusal.
    const std::pair<QString, QString> cases[] = { { ticket, {} }, { scratch.path("missing.xml"), "cannot make a job from " } };
    for (const auto& [path, error] : cases) {
        std::optional<platform::Error> answer;
        bool success = false;
        app.testJobWithPath(path, [&](bool ok, const platform::Error& e) { success = ok, answer = e; });
        // The callback may run later, so the loop waits for it. The optional tells an answer that
        // carries no error apart from no answer yet.
        kova::test::waitUntil([&] { return answer.has_value(); });
        EXPECT_EQ(success, error.isEmpty()) << path.toStdString();
        EXPECT_TRUE(answer && answer->message.startsWith(error));
    }
}

#include "app/OrderedCalls.h"

#include "PrivateSessionBus.h"
#include "TestEnvironment.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

#include <optional>

namespace {

const QString serviceName = QStringLiteral("com.morvanta.KOVA.OrderedCallsTest");

// A service that holds every call until the test answers it, in whatever order.
class HoldingService : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& call, const QDBusConnection&) override
    {
        held.append(call);
        return true;
    }
    void answer(qsizetype index) { QDBusConnection(serviceName).send(held.at(index).createReply()); }

    QList<QDBusMessage> held;
};

QDBusMessage numbered(int number)
{
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, QStringLiteral("/"), serviceName, QStringLiteral("take"));
    call << number;
    return call;
}

} // namespace

// A service may answer a later call first; the sender still hears the answers in the order it asked.
TEST(OrderedCalls, AnswersReachTheirHandlersInTheOrderTheCallsWereSent)
{
    if (kova::test::startsNoChildProcesses)
        GTEST_SKIP() << "starts a private bus";
    kova::test::PrivateSessionBus bus;
    HoldingService service;
    QDBusConnection serving = QDBusConnection::connectToBus(bus.address(), serviceName);
    serving.registerVirtualObject(QStringLiteral("/"), &service);
    ASSERT_TRUE(serving.registerService(serviceName));
    const QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("ordered-client"));

    OrderedCalls calls;
    QList<int> handled;
    for (int number : { 1, 2 })
        calls.send(client, numbered(number), [&handled, number](const QDBusPendingCall& answered) {
            EXPECT_FALSE(answered.isError()) << answered.error().message().toStdString();
            handled.append(number);
        });
    ASSERT_TRUE(kova::test::waitUntil([&] { return service.held.size() == 2; }));
    service.answer(1);
    // The bus hands answers on in order: once this round trip is back, so is the second answer.
    client.interface()->isServiceRegistered(serviceName);
    kova::test::processMainQueue();
    EXPECT_TRUE(handled.isEmpty());
    service.answer(0);
    EXPECT_TRUE(kova::test::waitUntil([&] { return handled.size() == 2; }));
    EXPECT_EQ(handled, QList<int>({ 1, 2 }));

    QDBusConnection::disconnectFromBus(QStringLiteral("ordered-client"));
    QDBusConnection::disconnectFromBus(serviceName);
}

// Without a bus the call fails at once, and its handler hears so rather than nothing.
TEST(OrderedCalls, ACallWithoutABusIsAnsweredAsDisconnected)
{
    const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none"));
    OrderedCalls calls;
    std::optional<QDBusError::ErrorType> answer;
    calls.send(none, numbered(1), [&](const QDBusPendingCall& answered) { answer = answered.error().type(); });
    EXPECT_TRUE(kova::test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer, QDBusError::Disconnected);
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

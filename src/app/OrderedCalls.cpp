/*
 * Queues each sent bus call with its handler, and each answer drains the finished calls from the
 * front, so handlers run in sending order even when a later call answers first.
 */
#include "app/OrderedCalls.h"

#include "app/PendingCall.h"

#include <QCoreApplication>

#include <optional>

void OrderedCalls::send(const QDBusConnection& bus, const QDBusMessage& call, Handler handle)
{
    const QDBusPendingCall sent = [&] {
        // Sending and queuing under one lock keeps the queue in the order the calls left, across
        // threads.
        const std::lock_guard locked(m_queue->lock);
        QDBusPendingCall made = bus.asyncCall(call);
        m_queue->pending.push_back({ made, std::move(handle) });
        return made;
    }();
    const auto handleAnswered = [queue = m_queue] { queue->handleAnswered(); };
    // A call that could not even be sent (no bus) is finished already, and Qt never
    // signals its watcher.
    if (sent.isFinished())
        QMetaObject::invokeMethod(QCoreApplication::instance(), handleAnswered, Qt::QueuedConnection);
    else
        whenFinished(sent, [handleAnswered](const QDBusPendingCallWatcher&) { handleAnswered(); });
}

void OrderedCalls::Queue::handleAnswered()
{
    for (;;) {
        std::optional<Pending> first;
        {
            const std::lock_guard locked(lock);
            // An unfinished front call holds back answered calls behind it until its own answer
            // drains them.
            if (pending.empty() || !pending.front().call.isFinished())
                return;
            first.emplace(std::move(pending.front()));
            pending.pop_front();
        }
        first->handle(first->call);
    }
}

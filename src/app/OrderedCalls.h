#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// Sends bus calls and hands each answer to its handler on the main thread, in
// the order the calls were sent. Qt signals an answer that came back before
// its watcher existed one event later than one that came back afterwards, so
// the answers of two calls can otherwise swap places.
class OrderedCalls {
public:
    using Handler = std::function<void(const QDBusPendingCall& answered)>;

    // Callable from any thread.
    void send(const QDBusConnection& bus, const QDBusMessage& call, Handler handle);

private:
    struct Pending {
        QDBusPendingCall call;
        Handler handle;
    };
    struct Queue {
        std::mutex lock;
        std::deque<Pending> pending;
        // Runs the handlers of the answered calls at the front, oldest first.
        void handleAnswered();
    };
    // Shared with the watchers, so that an answer outliving its sender finds its queue.
    std::shared_ptr<Queue> m_queue = std::make_shared<Queue>();
};

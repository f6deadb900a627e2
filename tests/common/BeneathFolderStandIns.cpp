/*
 * Keeps the functions a test installs and lets platform::BeneathFolderCalls run them instead of
 * the kernel's openat2 and of the empty step before each open. Each function sits behind its own
 * mutex, so a test may swap it while other threads are opening files.
 */
#include "BeneathFolderStandIns.h"

#include "platform/files/BeneathFolderCalls.h"

#include <mutex>

namespace kova::test {
namespace {

// A stand-in a test installs while other threads may open files.
template <class Function>
class StandIn {
public:
    Function get() const
    {
        std::lock_guard lock(m_mutex);
        return m_function;
    }
    void set(Function function)
    {
        std::lock_guard lock(m_mutex);
        m_function = std::move(function);
    }

private:
    mutable std::mutex m_mutex;
    Function m_function;
};

StandIn<BeneathFolderStandIns::Openat2> openat2StandIn;
StandIn<BeneathFolderStandIns::BeforeOpen> beforeOpenStandIn;

} // namespace

void BeneathFolderStandIns::setOpenat2(Openat2 call)
{
    openat2StandIn.set(std::move(call));
}

void BeneathFolderStandIns::setBeforeOpen(BeforeOpen step)
{
    beforeOpenStandIn.set(std::move(step));
}

} // namespace kova::test

// In place of the library's own, which are weak.
int platform::BeneathFolderCalls::openat2(int root, const QByteArray& relative, int flags)
{
    // Copied out under the lock, so the call itself runs unlocked and a concurrent set cannot
    // change it midway; an empty function falls back to kernelOpenat2.
    const auto standIn = kova::test::openat2StandIn.get();
    return standIn ? standIn(root, relative, flags) : kernelOpenat2(root, relative, flags);
}

void platform::BeneathFolderCalls::beforeOpen(int at, const QByteArray& entry)
{
    if (const auto standIn = kova::test::beforeOpenStandIn.get())
        standIn(at, entry);
}

#include "Responsive.h"

#include <QElapsedTimer>

#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace responsive {

namespace {

struct State
{
    std::function<void()> handler;
    std::thread::id owner; // the windows' thread, which installed the handler
    QElapsedTimer since;
    bool running = false;
};

State &state()
{
    static State s;
    return s;
}

} // namespace

void setHandler(std::function<void()> handler)
{
    state().handler = std::move(handler);
    state().owner = std::this_thread::get_id();
    state().since.start();
}

void tick()
{
    State &s = state();
    // Work shared with other threads (a server's year exported on a thread of its own) only
    // lets the windows paint on their own thread.
    if (s.owner != std::this_thread::get_id()) return;
    if (!s.handler || s.running || s.since.elapsed() < TickMs) return;
    s.running = true;
    s.handler();
    s.running = false;
    s.since.start();
}

bool inTick()
{
    return state().running;
}

void yieldToWindows()
{
    // On Linux a thread has a nice value of its own; failing to lower it changes nothing else.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
}

} // namespace responsive

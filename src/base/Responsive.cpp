#include "Responsive.h"

#include <QElapsedTimer>

namespace responsive {

namespace {

struct State
{
    std::function<void()> handler;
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
    state().since.start();
}

void tick()
{
    State &s = state();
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

} // namespace responsive

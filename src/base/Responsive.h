#pragma once

#include <functional>

// Long work on the UI thread (reading every report of a large file, a query over all of them,
// copying a file) calls tick() between its small steps. At most every TickMs it runs the
// installed handler, which lets the windows paint; without one (tools, tests) tick() does
// nothing, and so does it on any other thread than the one that installed the handler.
namespace responsive {

constexpr int TickMs = 40;

// Installs the handler (empty: none). The program's handler processes every event but the
// user's input, so nothing the user does can start other work in the middle.
void setHandler(std::function<void()> handler);
void tick();
// Whether the handler runs now: what it delivers should wait for the long work to end rather
// than start more (a message box, say).
bool inTick();

// Background work (a copy, a result set) calls this on its own thread first: on a machine with
// few cores the window's thread then gets the processor whenever it wants it.
void yieldToWindows();

} // namespace responsive

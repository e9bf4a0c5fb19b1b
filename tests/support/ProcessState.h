#pragma once

#include "AppState.h"

// Puts every process-wide value back to how the program starts, so no test sees another's.
// The application's printer is the tests' own: each fixture installs its printer list.
inline void resetProcessState()
{
    appState() = AppState();
}

#pragma once

#include <QDateTime>

// "Now" comes from here so that tests can fix it.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

Clock &appClock();
Clock *setClock(Clock *c); // not owned; nullptr restores the system clock

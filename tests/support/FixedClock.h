#pragma once

#include "Clock.h"

// A clock that stands still at a given time while it lives (tests).
class FixedClock : public Clock
{
public:
    explicit FixedClock(QDateTime t) : m_now(std::move(t)), m_previous(setClock(this)) {}
    ~FixedClock() override { setClock(m_previous); }
    QDateTime now() const override { return m_now; }
    void set(const QDateTime &t) { m_now = t; }

private:
    QDateTime m_now;
    Clock *m_previous;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QDateTime>

#include <chrono>

// The gate's clocks: the wall clock a swipe is recorded with, and a steady
// clock for intervals (debounce, heartbeats), which a clock set back or
// forward does not move.
class GateClock
{
public:
    virtual ~GateClock() = default;
    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
    virtual qint64 steadyMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
    }
};

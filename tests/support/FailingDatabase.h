#pragma once
#include "foundation/Database.h"
#include "tests/support/MessageRecorder.h"

#include <functional>

namespace testsupport {

// Runs ACT while TABLE is renamed away (so that every statement on it
// fails), then puts the table back. Returns the number of stop boxes shown
// meanwhile; SHOWN holds every box of ACT.
inline int stopBoxesWhileTableGone(Database &db, MessageRecorder &shown, const QString &table,
                                   const std::function<void()> &act)
{
    db.execute(QStringLiteral("test"), QStringLiteral("alter table %1 rename to gone").arg(table));
    shown.clear();
    act();
    db.execute(QStringLiteral("test"), QStringLiteral("alter table gone rename to %1").arg(table));
    int stops = 0;
    for (const ShownMessage &m : shown.messages)
        stops += m.style == MsgStop;
    return stops;
}

} // namespace testsupport

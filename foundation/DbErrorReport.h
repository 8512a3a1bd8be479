#pragma once
#include "DbError.h"

#include <utility>

class QWidget;

// The one way a window reports a failed database operation: a stop box
// titled "提示" saying what failed and why, and a line in the error log.
void reportDbError(const DbError &error, QWidget *parent = nullptr);

// A refusal for a unique value shows DUPLICATEMESSAGE (warning), as the
// window's own check would have; any other failure goes to reportDbError.
void reportDbErrorOrDuplicate(const DbError &error, const QString &duplicateMessage,
                              QWidget *parent = nullptr);

// Runs BODY; a DbError it throws is reported and false returned, so that a
// handler can stop while the window stays usable.
template<typename Body>
bool guardDb(QWidget *parent, Body &&body)
{
    try {
        std::forward<Body>(body)();
        return true;
    } catch (const DbError &error) {
        reportDbError(error, parent);
        return false;
    }
}

#pragma once
#include "foundation/DbError.h"

class QWidget;

// The one way a window reports a failed database operation: a stop box
// titled "提示" saying what failed and why, and a line in the error log.
// Windows reach it through the window kit's action guard (guardAction).
void reportDbError(const DbError &error, QWidget *parent = nullptr);

// The error log's line alone, for a window that tells the failure in its own
// words (the action guard's FailureBox).
void logDbError(const DbError &error);

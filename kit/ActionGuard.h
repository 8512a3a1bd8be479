#pragma once
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The action guard: every button handler (and every window's first load)
// runs its database work through guardAction, so that one user action ends
// in at most one failure box.
//
// - A uniqueness refusal (the database's, or the window's own check calling
//   refuseDuplicate()) shows the window's DUPLICATEMESSAGE as a warning.
// - Any other database failure is reported once (one stop box, one line in
//   the error log, through reportDbError) and ends the work: nothing after
//   the failed statement runs, so a failed write is never followed by a
//   reload that would fail again.
// - The window stays usable either way.
enum class ActionOutcome {
    Done, // the work ran to its end
    Duplicate, // a uniqueness refusal; the duplicate message was shown
    Failed, // a database failure; it was reported
};

// Thrown by refuseDuplicate(); guardAction turns it into the duplicate message.
struct DuplicateRefused
{ };
// Ends the guarded work as a uniqueness refusal (the window's own check).
[[noreturn]] void refuseDuplicate();

// A window's own words for any failure of one action, in place of the
// standard stop box; the failure is logged all the same.
struct FailureBox
{
    QString text;
    int style; // MsgStyle
    QString title;
};

ActionOutcome guardAction(QWidget *window, const std::function<void()> &work,
                          const QString &duplicateMessage = QString(),
                          const std::optional<FailureBox> &failureBox = std::nullopt);

// The same, for work that cannot meet a uniqueness refusal: true when done.
inline bool guarded(QWidget *window, const std::function<void()> &work)
{
    return guardAction(window, work) == ActionOutcome::Done;
}

// The same, telling a failure in the window's own words.
inline bool guarded(QWidget *window, const std::function<void()> &work,
                    const FailureBox &failureBox)
{
    return guardAction(window, work, QString(), failureBox) == ActionOutcome::Done;
}

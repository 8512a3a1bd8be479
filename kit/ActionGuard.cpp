/*
 * Runs one action's database work and turns its failures into at most one message.
 * DuplicateRefused, or a uniqueness violation when a duplicate message is given, shows that
 * warning. Any other DbError is logged and shown once, in the FailureBox or the standard report.
 * Other exceptions pass through.
 */
#include "kit/ActionGuard.h"

#include "kit/DbErrorReport.h"
#include "kit/ShowMsg.h"

void refuseDuplicate()
{
    throw DuplicateRefused{};
}

ActionOutcome guardAction(QWidget *window, const std::function<void()> &work,
                          const QString &duplicateMessage,
                          const std::optional<FailureBox> &failureBox)
{
    const auto duplicate = [&] {
        ShowMsg(duplicateMessage, MsgWarning, QStringLiteral("提示"), window);
        return ActionOutcome::Duplicate;
    };
    try {
        work();
        return ActionOutcome::Done;
    } catch (const DuplicateRefused &) {
        return duplicate();
    } catch (const DbError &error) {
        if (error.kind() == DbError::Kind::UniqueViolation && !duplicateMessage.isEmpty())
            return duplicate();
        if (failureBox) {
            logDbError(error);
            ShowMsg(failureBox->text, failureBox->style, failureBox->title, window);
        } else {
            reportDbError(error, window);
        }
        return ActionOutcome::Failed;
    }
}

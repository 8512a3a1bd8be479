#include "kit/ActionGuard.h"

#include "kit/DbErrorReport.h"
#include "kit/ShowMsg.h"

void refuseDuplicate()
{
    throw DuplicateRefused{};
}

ActionOutcome guardAction(QWidget *window, const std::function<void()> &work,
                          const QString &duplicateMessage)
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
        reportDbError(error, window);
        return ActionOutcome::Failed;
    }
}

/*
 * Gives Qt's accessibility a factory that answers only for xpcmdbutton objects. Its interface
 * names the button by accessibleName, or else by the caption without access marks. It reports the
 * default and pressed states from State() and look(), shows no children, and offers a press action
 * while the button is enabled. installControlAccessibility registers the factory once through
 * std::call_once.
 */
#include "controls/ControlAccessibility.h"

#include "controls/xpcmdbutton.h"

#include <QAccessibleWidget>
#include <QKeySequence>
#include <QPointer>

#include <mutex>

namespace {

// "&Save" reads "Save"; "&&" is a literal ampersand.
QString withoutAccessMarks(const QString &caption)
{
    // For example, "&&A&b" gives "&Ab": a doubled mark keeps one "&", a single mark is dropped,
    // and a trailing lone "&" vanishes.
    QString out;
    out.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption.at(i) == u'&') {
            if (i + 1 < caption.size() && caption.at(i + 1) == u'&')
                ++i;
            else
                continue;
        }
        out += caption.at(i);
    }
    return out;
}

class AccessibleCmdButton : public QAccessibleWidget
{
public:
    explicit AccessibleCmdButton(xpcmdbutton *button)
        : QAccessibleWidget(button, QAccessible::Button)
    { }

    xpcmdbutton *button() const { return static_cast<xpcmdbutton *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            // An accessibleName set on the button wins over its caption.
            if (!button()->accessibleName().isEmpty())
                return button()->accessibleName();
            return withoutAccessMarks(button()->Caption());
        case QAccessible::Accelerator:
            // Empty when the caption has no access mark.
            return QKeySequence::mnemonic(button()->Caption()).toString(QKeySequence::NativeText);
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // State 1 is the value idleRedraw draws as the default look.
        s.defaultButton = button()->State() == 1;
        s.pressed = button()->look() == xpcmdbutton::Pressed;
        return s;
    }

    // The caption label is part of the button, not a child of its own.
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QStringList actionNames() const override
    {
        QStringList names;
        // A disabled button offers no press; press() checks isEnabled again when the queued call
        // runs.
        if (widget()->isEnabled())
            names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &actionName) override
    {
        if (actionName != pressAction()) {
            QAccessibleWidget::doAction(actionName);
            return;
        }
        // Queued, so the caller gets its answer at once even when the
        // window answers the click with a modal dialog.
        QPointer<xpcmdbutton> target(button());
        QMetaObject::invokeMethod(
                target,
                [target] {
                    if (target)
                        target->press();
                },
                Qt::QueuedConnection);
    }

    QStringList keyBindingsForAction(const QString &actionName) const override
    {
        if (actionName == pressAction()) {
            const QKeySequence key = QKeySequence::mnemonic(button()->Caption());
            if (!key.isEmpty())
                return {key.toString(QKeySequence::NativeText)};
            return {};
        }
        return QAccessibleWidget::keyBindingsForAction(actionName);
    }
};

QAccessibleInterface *controlFactory(const QString &, QObject *object)
{
    if (auto *button = qobject_cast<xpcmdbutton *>(object))
        return new AccessibleCmdButton(button);
    // For any other object, nullptr leaves the choice to Qt's other factories and built-in
    // interfaces.
    return nullptr;
}

} // namespace

void installControlAccessibility()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(controlFactory); });
}

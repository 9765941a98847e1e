// The view as an assistive tool sees and drives it: every control answers by
// a name of its own, and the accessibility actions and value interfaces
// change the record as the mouse and keyboard do.
#include "EditorSupport.h"
#include "plugin/editor/Bindings.h"
#include "support/QtPrinting.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

using namespace tw;

namespace {

class AccessibilityTest : public twtest::EditorFixture
{
protected:
    QAccessibleInterface* accessible(QWidget* widget)
    {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
        EXPECT_TRUE(iface) << widget->objectName().toStdString();
        return iface;
    }
    void doAction(QWidget* widget)
    {
        QAccessibleInterface* iface = accessible(widget);
        ASSERT_TRUE(iface && iface->actionInterface());
        const QStringList actions = iface->actionInterface()->actionNames();
        const QString action = actions.contains(QAccessibleActionInterface::toggleAction())
                                   ? QAccessibleActionInterface::toggleAction()
                                   : QAccessibleActionInterface::pressAction();
        ASSERT_TRUE(actions.contains(action)) << actions.join(", ").toStdString();
        iface->actionInterface()->doAction(action);
    }
    // What a screen reader announces a control by. On this platform a menu's
    // name is its current item, and its label comes as a relation.
    QString announcedName(QWidget* widget)
    {
        QAccessibleInterface* iface = accessible(widget);
        if (!iface)
            return {};
        if (iface->role() != QAccessible::ComboBox)
            return iface->text(QAccessible::Name);
        if (!widget->accessibleName().isEmpty())
            return widget->accessibleName();
        const auto labels = iface->relations(QAccessible::Label);
        return labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name);
    }
};

TEST_F(AccessibilityTest, ActionsAndValuesChangeTheRecord)
{
    record().insert(key::rssActive, true);
    editor->syncUIOnData();

    doAction(control<QCheckBox>("showWeekNumbers"));
    EXPECT_EQ(record().value(key::showWeekNumbers), QVariant(true));
    EXPECT_EQ(changes, 1);

    auto* monday = root->findChild<QRadioButton*>("weekStartMonday");
    ASSERT_TRUE(monday);
    doAction(monday);
    EXPECT_TRUE(monday->isChecked());
    EXPECT_EQ(record().value(key::weekStart), QVariant(1));
    EXPECT_EQ(changes, 2);

    // A stepper through its value interface, its field following.
    QAccessibleInterface* stepper = accessible(control<QSpinBox>("rssPastStepper"));
    ASSERT_TRUE(stepper && stepper->valueInterface());
    stepper->valueInterface()->setCurrentValue(77);
    EXPECT_EQ(record().value(key::rssPastNumber), QVariant(77));
    EXPECT_EQ(control<QLineEdit>("rssPastField")->text(), QString("77"));
    EXPECT_EQ(changes, 3);

    // A number field through its editable text, clamped as typing is.
    auto* field = control<QLineEdit>("myHeightField");
    QAccessibleInterface* text = accessible(field);
    ASSERT_TRUE(text && text->editableTextInterface());
    text->editableTextInterface()->replaceText(0, int(field->text().size()), QStringLiteral("88"));
    EXPECT_EQ(record().value(key::defaultDayHeight), QVariant(88));
    EXPECT_EQ(control<QSpinBox>("myHeightStepper")->value(), 88);
    text->editableTextInterface()->replaceText(0, int(field->text().size()), QStringLiteral("70000"));
    EXPECT_EQ(record().value(key::defaultDayHeight), QVariant(50000));
    EXPECT_EQ(field->text(), QString("50000"));
    EXPECT_EQ(alerts.beepCount(), 1);
    EXPECT_EQ(changes, 5);
}

TEST_F(AccessibilityTest, EveryControlHasANameOfItsOwn)
{
    QHash<QString, QString> owners;
    for (const Binding& b : bindingTable()) {
        if (b.kind == ControlKind::Frame || b.kind == ControlKind::Label)
            continue;
        QWidget* widget = control<QWidget>(b.outlet);
        ASSERT_TRUE(widget);
        const QString name = announcedName(widget);
        EXPECT_FALSE(name.trimmed().isEmpty()) << b.outlet;
        if (owners.contains(name))
            ADD_FAILURE() << b.outlet << " is announced as \"" << name.toStdString() << "\" like "
                          << owners.value(name).toStdString();
        owners.insert(name, QString::fromLatin1(b.outlet));
    }
    // Fields are announced by the label tied to them.
    EXPECT_EQ(accessible(control<QWidget>("myHeightField"))->text(QAccessible::Name), QString("Day height:"));
    EXPECT_EQ(accessible(control<QWidget>("rssPastField"))->text(QAccessible::Name), QString("Reach back:"));
    EXPECT_EQ(announcedName(control<QWidget>("firstViewMenu")), QString("First view:"));
}

} // namespace

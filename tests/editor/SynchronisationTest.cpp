// Every row of the binding table, through the real view offscreen: a record
// value shown in its control (read back from the widget), then an author's
// gesture on that control, the value and kind it leaves in the record, and
// how often the host heard of it. The cases come from the kind of control, so
// a new setting is a new row of the table, not a new test.
#include "EditorSupport.h"
#include "plugin/core/PasswordStorage.h"
#include "plugin/editor/Bindings.h"
#include "plugin/editor/ControlLooks.h"
#include "support/QtPrinting.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

using namespace tw;

namespace {

// The red, green and blue parts are compared with what the colour dialog opens on, while the alpha
// of 0.9 is checked on the well alone, because QColor::rgb() reports every colour as opaque.
const TWColor kShownColour{0.1f, 0.2f, 0.3f, 0.9f};

// Searches the whole subtree of the group for the first radio button whose "tag" property matches,
// and gives nullptr when there is none. A button without that property reads as tag 0, since an
// invalid QVariant converts to 0.
QRadioButton* cellWithTag(QWidget* matrix, int tag)
{
    for (QRadioButton* cell : matrix->findChildren<QRadioButton*>()) {
        if (cell->property("tag").toInt() == tag)
            return cell;
    }
    return nullptr;
}

// Each check runs in the same order: a sample is put into the record, syncUIOnData() brings it to
// the controls, expectShown() reads it back, and expectGesture() then moves the control away from
// that sample. The samples and the expected results therefore belong together: changing a value in
// putSample() means changing both other switches. The record, the change counter and the page's
// password storage are shared by all of them.
class SynchronisationTest : public twtest::EditorFixture
{
protected:
    void SetUp() override
    {
        // The fixture's own set-up has to come first, because the lines after it already use its
        // world, editor and record.
        EditorFixture::SetUp();
        imagePath = world.path("bg.png");
        QImage image(40, 30, QImage::Format_RGB32);
        // One flat colour, so that the centre pixel still reads dark cyan when the view scales the
        // picture. PNG keeps the colour exactly.
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(imagePath));
        // "Work" lands at index 1 and "Home" at index 0, which the title menu's sample and its Up
        // key rely on.
        editor->fillCalendarMenu({"Home", "Work"}, "Home");
        // Copied last, so that the baseline includes whatever filling the menu left in the record.
        baseline = record();
    }

    QWidget* widgetOf(const Binding& b) const { return control<QWidget>(b.outlet); }

    // A value other than the defaults for the row's setting.
    void putSample(const Binding& b, CalendarInfo& r)
    {
        QWidget* widget = widgetOf(b);
        switch (b.kind) {
        case ControlKind::Checkbox:
            // The sample has the type the row writes, true or 1. Checked boxes also matter to
            // other rows: they switch on the controls that depend on them, which expectGesture()
            // needs enabled.
            r.insert(*b.key, b.writes == ValueKind::Boolean ? QVariant(true) : QVariant(1));
            break;
        case ControlKind::RadioMatrix:
        case ControlKind::MenuByIndex:
            // Position 1 leaves room for the gesture to move down to 0, a change that can be told
            // from no change.
            r.insert(*b.key, 1);
            break;
        case ControlKind::MenuByTag:
            // Tag 2 is expected at index 2, and after one Up key the index 1 is expected in the
            // record as well, so these checks count on tags that equal the positions.
            r.insert(*b.key, 2);
            break;
        case ControlKind::MenuByLocalizedTitle:
            // The record holds what loc() gives for the title of the second item, not the title
            // itself. The item is read from the live menu, so the menu has to be filled before a
            // sample is made.
            r.insert(*b.key, loc(static_cast<QComboBox*>(widget)->itemText(1)));
            break;
        case ControlKind::MenuByTitle:
            r.insert(*b.key, QStringLiteral("Work"));
            break;
        case ControlKind::NumberField:
        case ControlKind::Stepper:
            // A field and its paired stepper get the same number, so the order of their rows makes
            // no difference if they write the same key.
            r.insert(*b.key, 123);
            break;
        case ControlKind::ColourWell:
            r.insert(*b.key, archiveColor(kShownColour));
            break;
        case ControlKind::TextField:
            // The outlet's name makes the text different for each row, so a control showing
            // another row's value fails. The markup has to come back as plain characters:
            // webcalLabel must read "Sample <b>webcalLabel</b>".
            r.insert(*b.key, QStringLiteral("Sample <b>%1</b>").arg(b.outlet));
            break;
        case ControlKind::AccountField:
            r.insert(*b.key, QStringLiteral("chessclub"));
            break;
        case ControlKind::PasswordField:
            // The password goes to the page's storage and not into r, so making a sample record
            // changes state outside the record too.
            page->passwordStorage().setPassword(QStringLiteral("secret1"));
            break;
        case ControlKind::DisplayText:
            r.insert(*b.key,
                     *b.key == key::bgImagePath ? imagePath : QStringLiteral("http://svc/u/chessclub"));
            break;
        case ControlKind::TextView:
            r.insert(*b.key, QStringLiteral("td { color: red; }\n"));
            break;
        case ControlKind::ImageView:
            r.insert(*b.key, imagePath);
            break;
        case ControlKind::Frame:
        case ControlKind::Label:
        case ControlKind::Button:
            break;
        }
    }

    // The control shows the sample, as the author would read it.
    void expectShown(const Binding& b)
    {
        SCOPED_TRACE(b.outlet);
        QWidget* widget = widgetOf(b);
        // A failed ASSERT leaves just this function. The caller carries on, which is why
        // expectGesture() looks the widget up and checks it again.
        ASSERT_TRUE(widget);
        switch (b.kind) {
        case ControlKind::Checkbox:
            EXPECT_TRUE(static_cast<QCheckBox*>(widget)->isChecked());
            break;
        case ControlKind::RadioMatrix:
            ASSERT_TRUE(cellWithTag(widget, 1));
            EXPECT_TRUE(cellWithTag(widget, 1)->isChecked());
            // Checking the neighbour as well catches a matrix that marks the new cell without
            // clearing the old one.
            EXPECT_FALSE(cellWithTag(widget, 0)->isChecked());
            break;
        case ControlKind::MenuByIndex:
        case ControlKind::MenuByLocalizedTitle:
        case ControlKind::MenuByTitle:
            // All three samples mean the second item: the index 1, the value of item 1, and the
            // title "Work".
            EXPECT_EQ(static_cast<QComboBox*>(widget)->currentIndex(), 1);
            break;
        case ControlKind::MenuByTag:
            EXPECT_EQ(static_cast<QComboBox*>(widget)->currentIndex(), 2);
            break;
        case ControlKind::NumberField:
            EXPECT_EQ(static_cast<QLineEdit*>(widget)->text(), QString("123"));
            break;
        case ControlKind::Stepper:
            EXPECT_EQ(static_cast<QSpinBox*>(widget)->value(), 123);
            break;
        case ControlKind::ColourWell:
            // Single precision, exactly as stored.
            EXPECT_EQ(wellColour(static_cast<QPushButton*>(widget)), kShownColour);
            EXPECT_FALSE(static_cast<QPushButton*>(widget)->icon().isNull());
            break;
        case ControlKind::TextField:
            EXPECT_EQ(static_cast<QLineEdit*>(widget)->text(),
                      QStringLiteral("Sample <b>%1</b>").arg(b.outlet));
            break;
        case ControlKind::AccountField:
            EXPECT_EQ(static_cast<QLineEdit*>(widget)->text(), QString("chessclub"));
            break;
        case ControlKind::PasswordField:
            EXPECT_EQ(static_cast<QLineEdit*>(widget)->text(), QString("secret1"));
            break;
        case ControlKind::DisplayText: {
            const QString text = qobject_cast<QLineEdit*>(widget) ? static_cast<QLineEdit*>(widget)->text()
                                                                  : static_cast<QLabel*>(widget)->text();
            // The expected text comes from the record through recordText(), so two empty strings
            // would also agree. The next check rules that out.
            EXPECT_EQ(text, recordText(record(), *b.key));
            EXPECT_FALSE(text.isEmpty());
            break;
        }
        case ControlKind::TextView:
            EXPECT_EQ(static_cast<QPlainTextEdit*>(widget)->toPlainText(), QString("td { color: red; }\n"));
            break;
        case ControlKind::ImageView: {
            const QPixmap shown = static_cast<QLabel*>(widget)->pixmap();
            EXPECT_FALSE(shown.isNull());
            // EXPECT does not stop the function, so the pixel is read only when there is a picture
            // to read it from.
            if (!shown.isNull()) {
                EXPECT_EQ(shown.toImage().pixelColor(shown.width() / 2, shown.height() / 2),
                          QColor(Qt::darkCyan));
            }
            break;
        }
        case ControlKind::Frame:
        case ControlKind::Label:
        case ControlKind::Button:
            break;
        }
    }

    // The author changes the control; the record holds the new value in the
    // kind the row names, and the host was told as often as the text changed.
    void expectGesture(const Binding& b)
    {
        SCOPED_TRACE(b.outlet);
        QWidget* widget = widgetOf(b);
        ASSERT_TRUE(widget);
        // Simulated input to a disabled widget has no effect, so a disabled control would fail
        // later with a misleading message. The sample record has to switch on whatever this
        // control depends on.
        ASSERT_TRUE(widget->isEnabled());
        // Reset after the record was shown, so that the count covers the gesture alone.
        changes = 0;
        auto expectValue = [&](const QVariant& expected, int notifications) {
            const QVariant value = record().value(*b.key);
            EXPECT_EQ(value, expected);
            const QMetaType::Type kind = b.writes == ValueKind::Boolean   ? QMetaType::Bool
                                         : b.writes == ValueKind::Integer ? QMetaType::Int
                                         : b.writes == ValueKind::Colour  ? QMetaType::QByteArray
                                                                          : QMetaType::QString;
            // The type is checked separately because QVariant compares numbers across types: false
            // equals 0, so a checkbox writing the wrong one of the two would pass the check of the
            // value.
            EXPECT_EQ(value.typeId(), kind);
            EXPECT_EQ(changes, notifications);
        };
        switch (b.kind) {
        case ControlKind::Checkbox:
            clickBox(static_cast<QCheckBox*>(widget));
            EXPECT_FALSE(static_cast<QCheckBox*>(widget)->isChecked());
            expectValue(b.writes == ValueKind::Boolean ? QVariant(false) : QVariant(0), 1);
            break;
        case ControlKind::RadioMatrix:
            // Two cells change state here, tag 1 losing the mark and tag 0 gaining it, but the
            // host must hear of it once.
            clickBox(cellWithTag(widget, 0));
            expectValue(0, 1);
            break;
        case ControlKind::MenuByIndex:
        case ControlKind::MenuByTag:
        case ControlKind::MenuByTitle: {
            auto* menu = static_cast<QComboBox*>(widget);
            reach(menu);
            QTest::keyClick(menu, Qt::Key_Up);
            const int index = menu->currentIndex();
            // One step up from the sample: 2 becomes 1 in the menu by tag, 1 becomes 0 in the
            // others.
            EXPECT_EQ(index, b.kind == ControlKind::MenuByTag ? 1 : 0);
            expectValue(b.kind == ControlKind::MenuByTitle ? QVariant(QString("Home")) : QVariant(index), 1);
            break;
        }
        case ControlKind::MenuByLocalizedTitle: {
            auto* menu = static_cast<QComboBox*>(widget);
            reach(menu);
            QTest::keyClick(menu, Qt::Key_Down);
            ASSERT_EQ(menu->currentIndex(), 2);
            expectValue(loc(menu->itemText(2)), 1);
            EXPECT_NE(record().value(*b.key), menu->itemText(2)) << "the value, not the title";
            break;
        }
        case ControlKind::NumberField: {
            replaceText(widget, "456");
            // One change for each typed character of "456". The stepper has to follow to 456
            // without adding a fourth.
            expectValue(456, 3);
            EXPECT_EQ(control<QSpinBox>(b.paired)->value(), 456);
            break;
        }
        case ControlKind::Stepper: {
            reach(widget);
            QTest::keyClick(widget, Qt::Key_Up);
            // 123 plus one step, told once: the paired field's new text must not count as a second
            // change.
            expectValue(124, 1);
            EXPECT_EQ(control<QLineEdit>(b.paired)->text(), QString("124"));
            break;
        }
        case ControlKind::ColourWell: {
            reach(widget);
            QTest::mouseClick(widget, Qt::LeftButton);
            // The click returns while the dialog is still open, which lets the test set a colour
            // and accept it from here.
            QColorDialog* dialog = editor->colorDialog();
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->currentColor().rgb(),
                      QColor::fromRgbF(kShownColour.red, kShownColour.green, kShownColour.blue).rgb());
            const QColor chosen = QColor::fromRgbF(0.5f, 0.25f, 0.75f, 1.0f);
            dialog->setCurrentColor(chosen);
            dialog->accept();
            // The colour as the dialog gives it, in single precision.
            const QColor given = dialog->selectedColor();
            // The dialog may round the parts, for example 0.5 to 128/255, about 0.502. The
            // expected value is therefore built from the colour the dialog returned, and this
            // check ensures that it is still the chosen one.
            EXPECT_NEAR(given.redF(), 0.5, 0.01);
            const TWColor stored{float(given.redF()), float(given.greenF()), float(given.blueF()), 1.0f};
            expectValue(archiveColor(stored), 1);
            EXPECT_EQ(wellColour(static_cast<QPushButton*>(widget)), stored);
            break;
        }
        case ControlKind::TextField:
            replaceText(widget, "Hi");
            expectValue(QString("Hi"), 2);
            break;
        case ControlKind::TextView:
            replaceText(widget, "p{}");
            expectValue(QString("p{}"), 3);
            break;
        case ControlKind::AccountField:
            reach(widget);
            QTest::keyClick(widget, Qt::Key_End);
            QTest::keyClicks(widget, "x");
            EXPECT_EQ(static_cast<QLineEdit*>(widget)->text(), QString("chessclubx"));
            EXPECT_EQ(record().value(*b.key), QString("chessclub")) << "only the validation takes it over";
            // The host hears of the typing although the record still holds the old name.
            EXPECT_EQ(changes, 1);
            break;
        case ControlKind::PasswordField:
            replaceText(widget, "abc");
            EXPECT_EQ(page->passwordStorage().password(), QString("secret1"))
                << "taken over when editing ends";
            QTest::keyClick(widget, Qt::Key_Return);
            EXPECT_EQ(page->passwordStorage().password(), QString("abc"));
            // The three typed characters make the three changes; Return stores the password
            // without adding another.
            EXPECT_EQ(changes, 3);
            break;
        case ControlKind::DisplayText:
        case ControlKind::ImageView: {
            // Shown only: typing into the address changes nothing.
            const CalendarInfo before = record();
            reach(widget);
            QTest::keyClicks(widget, "zz");
            // The whole record is compared, so a stray write to some other key is caught as well.
            EXPECT_EQ(record(), before);
            EXPECT_EQ(changes, 0);
            break;
        }
        case ControlKind::Frame:
        case ControlKind::Label:
        case ControlKind::Button:
            break;
        }
    }

    static bool isBound(const Binding& b)
    {
        // These kinds have no step in putSample(), expectShown() or expectGesture(). A new kind of
        // control counts as bound unless it is listed here, and then needs a case in all three.
        return b.kind != ControlKind::Frame && b.kind != ControlKind::Label && b.kind != ControlKind::Button;
    }

    // The baseline with every row's sample in it.
    CalendarInfo sampleRecord()
    {
        // Works on a copy, so the baseline stays as SetUp() left it. Where rows share a key, the
        // later row's sample wins.
        CalendarInfo r = baseline;
        for (const Binding& b : bindingTable()) {
            if (isBound(b))
                putSample(b, r);
        }
        return r;
    }

    QString imagePath;
    CalendarInfo baseline;
};

TEST_F(SynchronisationTest, EveryBindingShowsItsValueAndWritesTheAuthorsChange)
{
    int rows = 0;
    for (const Binding& b : bindingTable()) {
        if (!isBound(b))
            continue;
        ++rows;
        // Every row starts from a full, fresh sample, so the previous row's gesture cannot leak
        // into this one and the switches other controls depend on are on again.
        record() = sampleRecord();
        // The storage is not part of the record, so assigning a record does not by itself undo the
        // "abc" that the password row's gesture leaves there.
        page->passwordStorage().setPassword(QStringLiteral("secret1"));
        page->editor()->syncUIOnData();
        expectShown(b);
        expectGesture(b);
    }
    // A loop over an empty or shortened table would pass without checking much; this lower bound
    // makes that fail.
    EXPECT_GE(rows, 45);
}

TEST_F(SynchronisationTest, ShowingANonDefaultRecordFillsEveryControlAndTellsNobody)
{
    record() = sampleRecord();
    changes = 0;
    editor->syncUIOnData();
    for (const Binding& b : bindingTable()) {
        if (isBound(b))
            expectShown(b);
    }
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(alerts.beepCount(), 0);
    // Nothing was written back either.
    EXPECT_EQ(record(), sampleRecord());

    // The default record, shown again, clears what the sample left.
    record() = baseline;
    // The counter is not reset before this second showing, so the last check of the test covers
    // both records.
    editor->syncUIOnData();
    EXPECT_FALSE(control<QCheckBox>("showWeekNumbers")->isChecked());
    EXPECT_EQ(control<QLineEdit>("myHeightField")->text(), QString("70"));
    EXPECT_EQ(control<QSpinBox>("myHeightStepper")->value(), 70);
    EXPECT_TRUE(control<QLabel>("bgImageView")->pixmap().isNull());
    EXPECT_EQ(control<QPlainTextEdit>("customCSSView")->toPlainText(), QString(""));
    EXPECT_EQ(changes, 0);
}

// Showing a record applies the enabling rules, and reading them back is what
// the author sees: disabled controls keep their values.
TEST_F(SynchronisationTest, ShowingARecordAppliesTheEnablingRules)
{
    struct Case
    {
        const char* name;
        QVariantMap values;
        std::vector<std::pair<const char*, bool>> enabled;
    };
    // The flags are given as numbers in some cases and as booleans in others, and both must work.
    // The first three cases show that the expert button needs both flags: with showURL 0 it stays
    // disabled even though URLOpenNewWindow is 1.
    const Case cases[] = {
        {"links off",
         {{key::showURL, 0}, {key::URLOpenNewWindow, 1}},
         {{"URLOpenNewWindowButton", false}, {"URLExpertButton", false}}},
        {"links on, same window",
         {{key::showURL, 1}, {key::URLOpenNewWindow, 0}},
         {{"URLOpenNewWindowButton", true}, {"URLExpertButton", false}}},
        {"links on, new window",
         {{key::showURL, 1}, {key::URLOpenNewWindow, true}},
         {{"URLOpenNewWindowButton", true}, {"URLExpertButton", true}}},
        {"titles shown", {{key::hideEventTitle, 0}}, {{"hiddenEventTitleField", false}}},
        {"titles hidden", {{key::hideEventTitle, 1}}, {{"hiddenEventTitleField", true}}},
        {"rss off",
         {{key::rssActive, false}},
         {{"rssActive", true},
          {"rssRepeat", false},
          {"rssPastField", false},
          {"rssPastStepper", false},
          {"rssPastInterval", false},
          {"rssNextField", false},
          {"rssNextStepper", false},
          {"rssNextInterval", false},
          {"rssIncludeNotes", false},
          {"rssIncludeURL", false},
          {"rssLabel", false},
          {"rssMatrix", false}}},
        {"rss on", {{key::rssActive, 1}}, {{"rssRepeat", true}, {"rssLabel", true}, {"rssMatrix", true}}},
        {"webcal off",
         {{key::webcalActive, false}},
         {{"webcalActive", true}, {"webcalLabel", false}, {"webcalMatrix", false}}},
        {"webcal on", {{key::webcalActive, true}}, {{"webcalLabel", true}, {"webcalMatrix", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case lays its few values over a new sample, so nothing remains of the case before
        // it.
        record() = sampleRecord();
        for (auto it = c.values.cbegin(); it != c.values.cend(); ++it)
            record().insert(it.key(), it.value());
        editor->syncUIOnData();
        for (const auto& [name, enabled] : c.enabled)
            EXPECT_EQ(control<QWidget>(name)->isEnabled(), enabled) << name;
    }
    // The values stay shown in disabled controls.
    EXPECT_EQ(control<QLineEdit>("webcalLabel")->text(), QString("Sample <b>webcalLabel</b>"));
    // Not reset between the cases, so enabling or disabling a control in any of them must not have
    // counted as a change.
    EXPECT_EQ(changes, 0);
}

} // namespace

namespace {

// Stored values no control stands for (a later version's, or a document
// edited by hand) are shown as what they are and kept until the author
// chooses another.
TEST_F(SynchronisationTest, ValuesOutsideTheControlsAreShownAsSuchAndKept)
{
    struct Case
    {
        const char* name;
        const QString* key;
        QVariant stored;
        const char* outlet;
        bool matrix;
    };
    // One stored value for each way of showing a choice: a matrix of cells, a menu that stores a
    // position, and the language menu, which stores text.
    const QList<Case> cases = {
        {"week start 6", &key::weekStart, 6, "weekStartMatrix", true},
        {"position 7", &key::bgPositionX, 7, "bgPositionXMenu", false},
        {"unknown language", &key::calendarLanguage, QStringLiteral("xx"), "languageMenu", false},
    };
    for (const Case& c : cases)
        record().insert(*c.key, c.stored);
    editor->syncUIOnData();
    editor->syncUIOnData(); // twice: the kept value is shown once
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString value = c.stored.toString();
        if (c.matrix) {
            auto* matrix = control<QGroupBox>(c.outlet);
            // No cell may claim a value it does not stand for, so the group's title carries it
            // instead, as "stored value 6".
            for (QRadioButton* cell : matrix->findChildren<QRadioButton*>())
                EXPECT_FALSE(cell->isChecked()) << cell->text().toStdString();
            EXPECT_TRUE(matrix->title().contains("stored value " + value)) << matrix->title().toStdString();
        } else {
            auto* menu = control<QComboBox>(c.outlet);
            ASSERT_TRUE(menu);
            EXPECT_EQ(menu->currentText(), QStringLiteral("(stored value %1, kept)").arg(value));
            // findText() gives the first match, so being equal to the last index proves two
            // things: the extra item is at the end, and it is there once. A second copy from the
            // repeated showing would put the first match at count() - 2.
            EXPECT_EQ(menu->findText(menu->currentText()), menu->count() - 1);
        }
        EXPECT_EQ(record().value(*c.key), c.stored) << "showing it changes nothing";
    }
    EXPECT_EQ(changes, 0);

    // The author's choice replaces it, and the control shows the choice.
    auto* position = control<QComboBox>("bgPositionXMenu");
    reach(position);
    position->setCurrentIndex(0);
    EXPECT_NE(record().value(key::bgPositionX), QVariant(7));
    // Shown again, because the extra item has to be gone once the record holds a value the menu
    // knows.
    editor->syncUIOnData();
    EXPECT_EQ(position->currentIndex(), 0);
    EXPECT_EQ(position->findText("(stored value 7, kept)"), -1);
    // value(0) gives nullptr for an empty list, where first() would not be allowed, so the check
    // below can report it.
    auto* cell = control<QGroupBox>("weekStartMatrix")->findChildren<QRadioButton*>().value(0);
    ASSERT_TRUE(cell);
    // click() acts like the author's own click and emits clicked(), which setChecked() would not.
    cell->click();
    EXPECT_TRUE(cell->isChecked());
    EXPECT_NE(record().value(key::weekStart), QVariant(6));
    editor->syncUIOnData();
    EXPECT_FALSE(control<QGroupBox>("weekStartMatrix")->title().contains("stored value"));
}

} // namespace

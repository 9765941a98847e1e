// The handlers' rules that go beyond writing one value: number clamping and
// reading, the last authorised view, the language's first weekday, the link
// options and the expert button, the keychain against the real secret
// service, the password's end of editing, copying the address and the help
// buttons. Each is driven as the author drives it and read back from the
// widgets, the record and the host's notifications.
#include "EditorSupport.h"
#include "platform/SecretStore.h"
#include "plugin/core/PasswordStorage.h"
#include "support/QtPrinting.h"

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <limits>

using namespace tw;

namespace {

// Receives the addresses the editor asks the desktop to open: the handler
// method is a signal of a stock widget, recorded by a spy.
class OpenedAddresses
{
public:
    // The spy connects to the receiver in its constructor, so `m_receiver` has to be declared
    // before `m_spy`.
    OpenedAddresses() : m_spy(&m_receiver, &QTextBrowser::anchorClicked)
    {
        // Qt calls the handler by method name with the URL as its argument, which
        // anchorClicked(QUrl) fits. Only http addresses are caught here.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_receiver, "anchorClicked");
    }
    // The registration is global to the application. It is withdrawn in the destructor's body,
    // which runs before the members are destroyed, so no address is sent to a receiver that is
    // gone.
    ~OpenedAddresses() { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }
    QList<QUrl> urls() const
    {
        QList<QUrl> result;
        // Each recorded emission is a list of its arguments, and this signal has one, the address.
        // The result keeps the order of the clicks.
        for (const QList<QVariant>& call : m_spy)
            result.append(call.at(0).toUrl());
        return result;
    }

private:
    QTextBrowser m_receiver;
    QSignalSpy m_spy;
};

// QComboBox offers no getter for one item's enabled state, so it is read from the model. The cast
// relies on the menu using the stock QStandardItemModel.
bool itemEnabled(QComboBox* menu, int index)
{
    return qobject_cast<QStandardItemModel*>(menu->model())->item(index)->isEnabled();
}

class HandlersTest : public twtest::EditorFixture
{
protected:
    // Clicks `button` and, once the expert sheet's modal loop shows it and
    // `settle` more 10 ms ticks have passed, hands the sheet to `answer`,
    // which closes it. A sheet that does not show in time fails the test.
    void openExpertSheet(QPushButton* button, const std::function<void(QDialog*)>& answer, int settle = 0)
    {
        // A click on the button enters the sheet's modal loop and returns only when the sheet has
        // closed. The answer therefore has to come from a timer that fires inside that loop.
        QTimer poll;
        int ticks = 0;
        int shownTicks = 0;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QDialog* sheet = editor->expertSheet();
            // Counts ticks from the start of polling. After 300 of them, about three seconds, the
            // sheet is rejected so that the modal loop ends and the test fails instead of hanging.
            if (++ticks > 300 && sheet) {
                ADD_FAILURE() << "the sheet never showed";
                poll.stop();
                sheet->reject();
                return;
            }
            // `shownTicks` advances only while the sheet is visible, because the earlier
            // conditions cut the test short. With `settle` 0 the first visible tick answers at
            // once; with 1 the first returns and the second answers.
            if (!sheet || !sheet->isVisible() || ++shownTicks <= settle)
                return;
            // Stopped before answering, since an answer may process events itself, as reach()
            // does, and another tick would then answer a second time.
            poll.stop();
            answer(sheet);
        });
        // Has to run before the click, because nothing after the click executes until the sheet is
        // closed.
        poll.start();
        reach(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

TEST(IntValueTest, ReadsAsThePlatformDoes)
{
    // Leading spaces and one sign are accepted and reading stops at the first character that is no
    // digit, so "12abc" is 12 and "abc12" is 0. Values beyond 32 bits stop at the nearest limit:
    // 2147483648, one above the largest int, reads as 2147483647.
    const struct
    {
        const char* text;
        int value;
    } cases[] = {
        {"70", 70},
        {"  42", 42},
        {"+7", 7},
        {"-3", -3},
        {"-", 0},
        {"", 0},
        {"12abc", 12},
        {"abc12", 0},
        {"999999999999", std::numeric_limits<int>::max()},
        {"-999999999999", std::numeric_limits<int>::min()},
        {"2147483648", std::numeric_limits<int>::max()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(intValueOfText(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST_F(HandlersTest, NumberFieldsClampAndMoveTheirSteppers)
{
    struct Case
    {
        const char* name;
        const char* field;
        const char* stepper;
        const QString* key;
        QStringList typed; // each entry typed after clearing the field
        bool endEditing;
        QString textAfter;
        int value;
        int beeps;
        int notifications;
    };
    // Each key typed notifies the host once, even if the number stays the same. "60000" passes
    // through 6, 60, 600 and 6000 before the fifth key is clamped with a beep, making five. "-3"
    // first reads as 0 for the lone minus, then is clamped to 0 with a beep, making two. "12abc"
    // counts five keys, and the Return that ends it adds none.
    const Case cases[] = {
        {"7 then 0",
         "myHeightField",
         "myHeightStepper",
         &key::defaultDayHeight,
         {"7", "0"},
         false,
         "70",
         70,
         0,
         2},
        {"60000",
         "rssNextField",
         "rssNextStepper",
         &key::rssNextNumber,
         {"60000"},
         false,
         "50000",
         50000,
         1,
         5},
        {"minus alone",
         "myHeightField",
         "myHeightStepper",
         &key::defaultDayHeight,
         {"-"},
         false,
         "-",
         0,
         0,
         1},
        {"minus three", "rssPastField", "rssPastStepper", &key::rssPastNumber, {"-3"}, false, "0", 0, 1, 2},
        {"12abc", "rssPastField", "rssPastStepper", &key::rssPastNumber, {"12abc"}, true, "12abc", 12, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A stored 5 differs from each expected result, so a row cannot pass on a value left over
        // from the row before.
        record().insert(*c.key, 5);
        // The RSS fields are disabled while their section is off and would not take the typing.
        record().insert(key::rssActive, true);
        editor->syncUIOnData();
        auto* field = control<QLineEdit>(c.field);
        reach(field);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        // Reset only after the field has been emptied, because the Backspace is itself an edit and
        // is not part of the expected counts.
        changes = 0;
        alerts.clear();
        for (const QString& typed : c.typed)
            QTest::keyClicks(field, typed);
        if (c.endEditing)
            QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(field->text(), c.textAfter);
        EXPECT_EQ(record().value(*c.key), QVariant(c.value));
        // QVariant equality would also accept another numeric type holding the same number, so the
        // stored type is checked separately.
        EXPECT_EQ(record().value(*c.key).typeId(), QMetaType::Int);
        EXPECT_EQ(control<QSpinBox>(c.stepper)->value(), c.value);
        EXPECT_EQ(alerts.beepCount(), c.beeps);
        EXPECT_EQ(changes, c.notifications);
    }
}

TEST_F(HandlersTest, ANumberTooLongForThirtyTwoBitsSaturatesThenClamps)
{
    auto* field = control<QLineEdit>("myHeightField");
    reach(field);
    field->selectAll();
    // Pasted whole, as a person pastes a long number.
    QGuiApplication::clipboard()->setText(QStringLiteral("123456789012"));
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    // The twelve digits read as 2147483647 and are then brought down to the upper limit of 50000.
    // Wrapped to 32 bits they would be -1097262572 and could not end at that limit.
    EXPECT_EQ(field->text(), QString("50000"));
    EXPECT_EQ(record().value(key::defaultDayHeight), QVariant(50000));
    EXPECT_EQ(control<QSpinBox>("myHeightStepper")->value(), 50000);
    // The paste arrives as one edit, hence one beep and one notification. Typed digit by digit,
    // the number would have been clamped part of the way through.
    EXPECT_EQ(alerts.beepCount(), 1);
    EXPECT_EQ(changes, 1);
    // Ending the edit of a value within the limits changes nothing more.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(alerts.beepCount(), 1);
    EXPECT_EQ(changes, 1);
}

TEST_F(HandlersTest, EndingTheEditOfAnOutOfRangeTextClampsIt)
{
    record().insert(key::rssActive, true);
    editor->syncUIOnData();
    auto* field = control<QLineEdit>("rssNextField");
    {
        // A text the program put there, out of range (never from the author).
        const QSignalBlocker block(field);
        // With the signals blocked, no handler sees this text and the record keeps its value, so
        // the clamping checked below can only come from ending the edit.
        field->setText(QStringLiteral("-8"));
    }
    reach(field);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), QString("0"));
    EXPECT_EQ(record().value(key::rssNextNumber), QVariant(0));
    EXPECT_EQ(control<QSpinBox>("rssNextStepper")->value(), 0);
    EXPECT_EQ(alerts.beepCount(), 1);
    // The correction rewrites field, stepper and record, yet reaches the host as one change.
    EXPECT_EQ(changes, 1);
}

TEST_F(HandlersTest, TheLastAuthorisedViewStaysAndTheFirstViewFollows)
{
    struct Case
    {
        const char* name;
        bool calendarView, listView;
        int firstView;
        const char* untick; // null: shown by the synchronisation
        bool calendarAfter, listAfter;
        int firstViewAfter;
        int beeps, notifications;
    };
    // Menu item 0 is the calendar view and item 1 the list view. Withdrawing the view that is
    // first moves the first view to the other one. Unticking the last box is undone with a beep,
    // and the host is still notified once. With both flags off, synchronising flips the first
    // view, 0 to 1 or 1 to 0, and beeps without notifying. A first view of 2 is left alone.
    const Case cases[] = {
        {"list withdrawn while first", true, true, 1, "authorizeMonthListView", true, false, 0, 0, 1},
        {"calendar withdrawn while first", true, true, 0, "authorizeMonthCalendarView", false, true, 1, 0, 1},
        {"last view kept (calendar)", true, false, 1, "authorizeMonthCalendarView", true, false, 0, 1, 1},
        {"last view kept (list)", false, true, 1, "authorizeMonthListView", false, true, 1, 1, 1},
        {"first view 2 stays", true, true, 2, nullptr, true, true, 2, 0, 0},
        {"both off shown, first 0", false, false, 0, nullptr, false, false, 1, 1, 0},
        {"both off shown, first 1", false, false, 1, nullptr, false, false, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        record().insert(key::authorizeMonthCalendarView, c.calendarView);
        record().insert(key::authorizeMonthListView, c.listView);
        record().insert(key::firstView, c.firstView);
        alerts.clear();
        changes = 0;
        // In rows without a box to untick, this call is the action under test, so the counters are
        // cleared before it. It may itself correct the first view.
        editor->syncUIOnData();
        if (c.untick) {
            // Cleared again so that a beep caused by synchronising is not counted against the
            // click.
            alerts.clear();
            changes = 0;
            clickBox(control<QCheckBox>(c.untick));
        }
        auto* calendarBox = control<QCheckBox>("authorizeMonthCalendarView");
        auto* listBox = control<QCheckBox>("authorizeMonthListView");
        auto* menu = control<QComboBox>("firstViewMenu");
        EXPECT_EQ(calendarBox->isChecked(), c.calendarAfter);
        EXPECT_EQ(listBox->isChecked(), c.listAfter);
        // Read through recordFlag because the flag may be the boolean inserted above or the
        // integer written by the handler.
        EXPECT_EQ(recordFlag(record(), key::authorizeMonthCalendarView), c.calendarAfter);
        EXPECT_EQ(recordFlag(record(), key::authorizeMonthListView), c.listAfter);
        if (c.untick) { // the box the author unticked holds the integer the handler wrote
            EXPECT_EQ(record().value(QString::fromLatin1(c.untick)).typeId(), QMetaType::Int);
        }
        EXPECT_EQ(itemEnabled(menu, 0), c.calendarAfter);
        EXPECT_EQ(itemEnabled(menu, 1), c.listAfter);
        EXPECT_EQ(record().value(key::firstView), QVariant(c.firstViewAfter));
        // A first view of 2 is compared with the menu only if the menu has such an entry. The
        // record is checked in either case.
        if (c.firstViewAfter < menu->count()) {
            EXPECT_EQ(menu->currentIndex(), c.firstViewAfter);
        }
        EXPECT_EQ(alerts.beepCount(), c.beeps);
        EXPECT_EQ(changes, c.notifications);
    }
}

TEST_F(HandlersTest, ChangingTheLanguageResetsTheFirstWeekdayOnce)
{
    auto* menu = control<QComboBox>("languageMenu");
    auto* monday = root->findChild<QRadioButton*>("weekStartMonday");
    auto* sunday = root->findChild<QRadioButton*>("weekStartSunday");
    // Neighbouring rows differ in both language and expected weekday, and English comes back
    // between the others, so each row is a real change in one direction or the other.
    const struct
    {
        const char* title;
        const char* language;
        int weekStart;
    } cases[] = {{"Français", "fr", 1}, {"English", "en", 0}, {"Deutsch", "de", 1}, {"English", "en", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // A weekday chosen by hand gives way to the language's.
        clickBox(c.weekStart == 1 ? sunday : monday);
        ASSERT_EQ(record().value(key::weekStart), QVariant(c.weekStart == 1 ? 0 : 1));
        // The weekday click may or may not have notified, depending on what was selected before,
        // so counting starts after it.
        changes = 0;
        reach(menu);
        menu->setCurrentIndex(menu->findText(QString::fromUtf8(c.title)));
        EXPECT_EQ(record().value(key::calendarLanguage), QString::fromLatin1(c.language));
        EXPECT_EQ(record().value(key::weekStart), QVariant(c.weekStart));
        EXPECT_EQ(monday->isChecked(), c.weekStart == 1);
        EXPECT_EQ(sunday->isChecked(), c.weekStart == 0);
        // Language and weekday are two writes to the record but one notification.
        EXPECT_EQ(changes, 1);
    }
}

TEST_F(HandlersTest, EventLinkOptionsDriveTheNewWindowBoxAndTheExpertButton)
{
    auto* showURL = control<QCheckBox>("showURL");
    auto* newWindow = control<QCheckBox>("URLOpenNewWindowButton");
    auto* expert = control<QPushButton>("URLExpertButton");
    // The expert button needs both options on, event links and the new window, so both are set
    // before the first check.
    record().insert(key::showURL, 1);
    record().insert(key::URLOpenNewWindow, 1);
    editor->syncUIOnData();
    ASSERT_TRUE(expert->isEnabled());

    changes = 0;
    // Switching links off disables the dependent controls but leaves the new-window flag stored.
    // Switching them on again therefore restores the expert button without the author ticking
    // anything else.
    clickBox(showURL); // off
    EXPECT_EQ(record().value(key::showURL), QVariant(0));
    EXPECT_FALSE(newWindow->isEnabled());
    EXPECT_TRUE(newWindow->isChecked()) << "its state stays";
    EXPECT_EQ(record().value(key::URLOpenNewWindow), QVariant(1));
    EXPECT_FALSE(expert->isEnabled());
    clickBox(showURL); // on again
    EXPECT_TRUE(newWindow->isEnabled());
    EXPECT_TRUE(expert->isEnabled());
    clickBox(newWindow); // same window
    EXPECT_EQ(record().value(key::URLOpenNewWindow), QVariant(0));
    EXPECT_FALSE(expert->isEnabled());
    clickBox(newWindow);
    EXPECT_TRUE(expert->isEnabled());
    // One for each of the four clicks. Enabling and disabling the dependent controls adds none.
    EXPECT_EQ(changes, 4);

    // Row 0 of the title choice disables the stand-in text, keeping it.
    record().insert(key::hiddenEventTitle, QStringLiteral("Busy"));
    record().insert(key::hideEventTitle, 1);
    editor->syncUIOnData();
    auto* field = control<QLineEdit>("hiddenEventTitleField");
    ASSERT_TRUE(field->isEnabled());
    clickBox(root->findChild<QRadioButton*>("titleModeShow"));
    EXPECT_FALSE(field->isEnabled());
    EXPECT_EQ(record().value(key::hideEventTitle), QVariant(0));
    EXPECT_EQ(record().value(key::hiddenEventTitle), QString("Busy"));
    EXPECT_EQ(field->text(), QString("Busy"));
}

// Works on the real secret store with an account of its own, and leaves the store without that
// entry after each test.
class KeychainHandlersTest : public HandlersTest
{
protected:
    void SetUp() override
    {
        HandlersTest::SetUp();
        // The storage looks entries up by the record's account name, so this must match the
        // account that find() asks for.
        record().insert(key::accountName, account);
        // Removes an entry that an interrupted run might have left, since the tests count on
        // starting with none.
        secret::deleteGenericPassword("Tidewell", account.toUtf8());
    }
    void TearDown() override
    {
        secret::deleteGenericPassword("Tidewell", account.toUtf8());
        HandlersTest::TearDown();
    }
    // Returns the store's status. The password is copied out only when the caller passes a
    // pointer, so tests that care merely about existence call it without one.
    int find(QByteArray* password = nullptr)
    {
        QByteArray found;
        const int status = secret::findGenericPassword("Tidewell", account.toUtf8(), &found);
        if (password)
            *password = found;
        return status;
    }
    // The process id keeps test processes running at the same time from sharing an entry. The
    // value is fixed at construction, before SetUp uses it.
    const QString account = QStringLiteral("editortest%1").arg(QCoreApplication::applicationPid());
};

TEST_F(KeychainHandlersTest, TurningTheKeychainOffDeletesTheEntryAfterTellingTheHost)
{
    record().insert(key::useKeyChain, true);
    page->passwordStorage().setPassword(QStringLiteral("abc123"));
    // Stores the entry directly, without the editor, so that the click below is the only editor
    // action involved.
    page->passwordStorage().savePassword(record());
    ASSERT_EQ(find(), secret::kSuccess);
    editor->syncUIOnData();
    int statusWhenTold = 1;
    // Replaces the fixture's handler, so it has to count the change itself. Querying the store
    // inside the callback shows whether the entry still exists at the moment the host is told.
    page->setChangeHandler([&] {
        ++changes;
        statusWhenTold = find();
    });
    clickBox(control<QCheckBox>("useKeyChain"));
    EXPECT_EQ(record().value(key::useKeyChain), QVariant(false));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(statusWhenTold, secret::kSuccess) << "the host is told before the entry goes";
    EXPECT_EQ(find(), secret::kItemNotFound);
    EXPECT_EQ(page->passwordStorage().password(), QString("abc123")) << "the held password stays";

    // Turning it on stores nothing by itself.
    clickBox(control<QCheckBox>("useKeyChain"));
    EXPECT_EQ(record().value(key::useKeyChain), QVariant(true));
    // The password is still held in memory at this point, but the store stays empty until an edit
    // of the password field ends.
    EXPECT_EQ(find(), secret::kItemNotFound);
}

TEST_F(KeychainHandlersTest, ThePasswordIsSavedWhenItsEditingEndsOnlyWithTheKeychainOn)
{
    // The round with the keychain off comes first and stores nothing, so the second round also
    // begins with an empty store and can show that typing alone saves nothing.
    for (const bool useKeyChain : {false, true}) {
        SCOPED_TRACE(useKeyChain ? "keychain on" : "keychain off");
        record().insert(key::useKeyChain, useKeyChain);
        editor->syncUIOnData();
        changes = 0;
        auto* field = control<QLineEdit>("passwordField");
        replaceText(field, useKeyChain ? "typed2" : "typed1");
        EXPECT_EQ(find(), secret::kItemNotFound) << "nothing saved while typing";
        // One notification for each of the six characters. The first replaces the selected text
        // and does not count as a separate clearing.
        EXPECT_EQ(changes, 6);
        QTest::keyClick(field, Qt::Key_Return);
        // Ending the edit hands the text to the page in both rounds. The keychain option decides
        // only whether it is also written to the store.
        EXPECT_EQ(page->passwordStorage().password(), QString::fromUtf8(useKeyChain ? "typed2" : "typed1"));
        QByteArray stored;
        EXPECT_EQ(find(&stored), useKeyChain ? secret::kSuccess : secret::kItemNotFound);
        if (useKeyChain) {
            EXPECT_EQ(stored, QByteArray("typed2"));
        }
        // The password must not leak into the record in either round, with the keychain on or off.
        EXPECT_FALSE(record().contains(QStringLiteral("password")));
    }
}

// The password is kept however its editing ends, also when nothing in the
// field changed (a password that was typed before the keychain was on).
TEST_F(KeychainHandlersTest, ThePasswordIsSavedAtEveryEndOfEditingEvenWithoutAChange)
{
    record().insert(key::useKeyChain, true);
    // Set on the storage and brought into the field by the synchronisation, so the field shows a
    // password that nobody typed there.
    page->passwordStorage().setPassword(QStringLiteral("unchanged1"));
    editor->syncUIOnData();
    auto* field = control<QLineEdit>("passwordField");
    reach(field);
    // Keyboard focus, and with it the end of an edit by losing focus, depends on the window being
    // active, so the test waits for that.
    field->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(field->window()));
    struct Case
    {
        const char* name;
        std::function<void()> end;
    };
    // Four ways to end an edit: two by key, one by moving the focus as a mouse would, and one by
    // closing the window. Closing is last, and the window is shown again after the loop.
    const QList<Case> cases = {
        {"Tab", [&] { QTest::keyClick(field, Qt::Key_Tab); }},
        {"Return", [&] { QTest::keyClick(field, Qt::Key_Return); }},
        {"focus elsewhere", [&] { control<QLineEdit>("usernameField")->setFocus(Qt::MouseFocusReason); }},
        {"window closed", [&] { field->window()->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Deleted in every round, so an entry found afterwards was written by this round's ending
        // and not by the one before.
        secret::deleteGenericPassword("Tidewell", account.toUtf8());
        field->window()->show();
        field->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(field->window()));
        field->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(field->hasFocus());
        // Together with the check below, this fixes the starting point: the password is in the
        // field unedited and nothing is stored.
        ASSERT_EQ(field->text(), QStringLiteral("unchanged1"));
        ASSERT_EQ(find(), secret::kItemNotFound);
        c.end();
        QByteArray stored;
        EXPECT_EQ(find(&stored), secret::kSuccess);
        EXPECT_EQ(stored, QByteArray("unchanged1"));
    }
    // An empty field that loses the focus is no password: the stored one stays.
    field->window()->show();
    field->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(field->window()));
    // The entry from the last round is deliberately left in the store. Finding "unchanged1" after
    // the Tab shows that the empty field neither overwrote nor deleted it.
    field->clear();
    field->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(field, Qt::Key_Tab);
    QByteArray stored;
    EXPECT_EQ(find(&stored), secret::kSuccess);
    EXPECT_EQ(stored, QByteArray("unchanged1"));
}

TEST_F(HandlersTest, CopyingTheAddressPutsPlainTextOnTheClipboard)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A marker: if the button wrote anything without an address to copy, this text would be gone.
    clipboard->setText(QStringLiteral("kept"));
    auto* copy = control<QPushButton>("copyURLButton");
    reach(copy);
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(alerts.beepCount(), 1) << "no address yet";
    EXPECT_EQ(clipboard->text(), QString("kept"));

    record().insert(key::publishURL, QStringLiteral("http://svc/u/chessclub"));
    editor->syncUIOnData();
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(alerts.beepCount(), 1);
    EXPECT_EQ(clipboard->text(), QString("http://svc/u/chessclub"));
    // The list is compared exactly, so an additional rich-text or URL form on the clipboard would
    // fail.
    EXPECT_EQ(clipboard->mimeData()->formats(), QStringList{"text/plain"});
    // Copying reads the record without altering it, so the host has nothing to hear.
    EXPECT_EQ(changes, 0);
}

TEST_F(HandlersTest, HelpButtonsOpenTheirPagesByTag)
{
    // Created before the first click so that the handler is already in place, and withdrawn when
    // the test's scope ends.
    OpenedAddresses opened;
    auto* cssHelp = control<QPushButton>("cssHelpButton");
    auto* help = control<QPushButton>("helpButton");
    QTest::mouseClick(cssHelp, Qt::LeftButton);
    QTest::mouseClick(help, Qt::LeftButton);
    // Any tag but 50 is the general help.
    cssHelp->setProperty("tag", 51);
    QTest::mouseClick(cssHelp, Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>("goToTWSiteButton"), Qt::LeftButton);
    // Listed in the order of the clicks: CSS help, general help, the retagged CSS button, then the
    // home page.
    EXPECT_EQ(opened.urls(), (QList<QUrl>{QUrl(loc("HelpCSSURL")), QUrl(loc("HelpURL")), QUrl(loc("HelpURL")),
                                          QUrl(loc("HomeURL"))}));
    EXPECT_EQ(help->property("tag").toInt(), 0);
    EXPECT_EQ(changes, 0);
}

TEST_F(HandlersTest, RemovingTheImageEmptiesThePathEverywhere)
{
    // Only the path is put in the record and no picture is created, since this test follows the
    // stored path and not the image.
    record().insert(key::bgImagePath, QStringLiteral("/pictures/sea.png"));
    editor->syncUIOnData();
    QTest::mouseClick(control<QPushButton>("bgClearButton"), Qt::LeftButton);
    EXPECT_EQ(record().value(key::bgImagePath), QString(""));
    EXPECT_EQ(control<QLabel>("bgImagePathField")->text(), QString(""));
    EXPECT_TRUE(control<QLabel>("bgImageView")->pixmap().isNull());
    EXPECT_EQ(changes, 1);
    // No value at all, as opposed to an empty set of files, is how the page says that nothing has
    // to be exported.
    EXPECT_FALSE(page->extraFilesNeededInExportFolder({}).has_value());
}

} // namespace

namespace {

// The RSS and webcal boxes switch their sections: every control's enabled
// state, the labels' colour, and the values, which stay.
TEST_F(HandlersTest, SectionBoxesEnableTheirControlsAndGreyTheirLabels)
{
    struct Section
    {
        const char* box;
        const QString* key;
        std::vector<const char*> controls;
        std::vector<const char*> labels;
    };
    const Section sections[] = {
        {"rssActive",
         &key::rssActive,
         {"rssRepeat", "rssPastField", "rssPastStepper", "rssPastInterval", "rssNextField", "rssNextStepper",
          "rssNextInterval", "rssIncludeNotes", "rssIncludeURL", "rssLabel", "rssMatrix"},
         {"rssPastTitle", "rssNextTitle", "rssLabelTitle", "rssMatrixTitle"}},
        {"webcalActive",
         &key::webcalActive,
         {"webcalLabel", "webcalMatrix"},
         {"webcalLabelTitle", "webcalMatrixTitle"}},
    };
    const QColor active = QApplication::palette().color(QPalette::Active, QPalette::WindowText);
    const QColor disabled = QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
    // If the palette used one colour for both states, the label checks below could not tell a
    // greyed label from an active one.
    ASSERT_NE(active, disabled);
    record().insert(key::rssActive, true);
    record().insert(key::webcalActive, true);
    record().insert(key::rssLabel, QStringLiteral("Feed"));
    record().insert(key::rssPastNumber, 4);
    editor->syncUIOnData();
    // A copy taken with both sections on. Each section is switched off and on again, so the record
    // must end up equal to it.
    const CalendarInfo before = record();
    for (const Section& s : sections) {
        SCOPED_TRACE(s.box);
        // Both boxes start ticked and each pass clicks once, so the expected states are off, then
        // on.
        for (const bool on : {false, true}) {
            changes = 0;
            clickBox(control<QCheckBox>(s.box));
            EXPECT_EQ(record().value(*s.key), QVariant(on));
            EXPECT_EQ(changes, 1);
            // The box must stay usable while its section is off, or the author could not turn it
            // on again.
            EXPECT_TRUE(control<QCheckBox>(s.box)->isEnabled());
            for (const char* name : s.controls)
                EXPECT_EQ(control<QWidget>(name)->isEnabled(), on) << name;
            for (const char* name : s.labels) {
                // The colour is read from the Active group even when the section is off: greying a
                // label means putting the palette's disabled colour into that group.
                EXPECT_EQ(control<QLabel>(name)->palette().color(QPalette::Active, QPalette::WindowText),
                          on ? active : disabled)
                    << name;
                // An assistive tool hears the greyed label as unavailable too.
                QAccessibleInterface* label = QAccessible::queryAccessibleInterface(control<QLabel>(name));
                ASSERT_TRUE(label) << name;
                EXPECT_EQ(bool(label->state().disabled), !on) << name;
            }
        }
    }
    // Switching sections off and on again wrote nothing but their flags.
    EXPECT_EQ(record(), before);
    // The fields keep showing their values as well, not only the record.
    EXPECT_EQ(control<QLineEdit>("rssLabel")->text(), QString("Feed"));
    EXPECT_EQ(control<QLineEdit>("rssPastField")->text(), QString("4"));
}

} // namespace

namespace {

// The expert sheet, opened from its button and answered inside its modal loop.
TEST_F(HandlersTest, TheExpertSheetWritesOnlyOnOK)
{
    struct Case
    {
        const char* name;
        const char* stored;
        const char* typed; // null: left as shown
        bool ok;
        const char* after;
        int notifications;
    };
    // Confirming lowers the case and drops spaces: "Ref=Cal Page&Lang=FR" is stored as
    // "ref=calpage&lang=fr". OK notifies the host even if the text is unchanged, while Cancel
    // discards the typing and stays silent.
    const Case cases[] = {
        {"capitals and spaces", "", "Ref=Cal Page&Lang=FR", true, "ref=calpage&lang=fr", 1},
        {"unchanged, announced again", "src=web", nullptr, true, "src=web", 1},
        {"cancel after typing", "src=web", "Other", false, "src=web", 0},
    };
    // Links and new window must both be on, because the expert button is disabled otherwise.
    record().insert(key::showURL, 1);
    record().insert(key::URLOpenNewWindow, 1);
    auto* button = control<QPushButton>("URLExpertButton");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        record().insert(key::defaultURLParams, QString::fromLatin1(c.stored));
        editor->syncUIOnData();
        ASSERT_TRUE(button->isEnabled());
        changes = 0;
        QString shownInSheet;
        bool wasModal = false;
        // This function runs inside the sheet's modal loop. It notes what it sees in local
        // variables, which are checked once the sheet has closed and the click has returned.
        openExpertSheet(button, [&](QDialog* sheet) {
            wasModal = sheet->windowModality() == Qt::WindowModal && sheet->parentWidget() == root->window();
            auto* field = control<QLineEdit>("expertURLField");
            shownInSheet = field->text();
            if (c.typed)
                replaceText(field, QString::fromLatin1(c.typed));
            // True for the middle row alone, so the picture shows the sheet with its stored text
            // and no typing.
            if (c.ok && !c.typed) {
                const QString folder = QStringLiteral(TW_BINARY_DIR "/screenshots");
                QDir().mkpath(folder);
                sheet->grab().save(folder + QStringLiteral("/expert-sheet-en.png"));
            }
            QTest::mouseClick(control<QPushButton>(c.ok ? "expertURLOKButton" : "expertURLCancelButton"),
                              Qt::LeftButton);
        });
        EXPECT_EQ(shownInSheet, QString::fromLatin1(c.stored));
        EXPECT_TRUE(wasModal);
        // The sheet is hidden and not destroyed on closing: the editor still returns it, and the
        // same widgets serve the next opening.
        EXPECT_FALSE(editor->expertSheet()->isVisible());
        EXPECT_EQ(record().value(key::defaultURLParams), QString::fromLatin1(c.after));
        EXPECT_EQ(changes, c.notifications);
    }
}

} // namespace

namespace {

// Reopened after its Cancel button was pressed, the sheet takes typing into
// its field, replacing the text shown, instead of leaving it to the button.
TEST_F(HandlersTest, TheExpertSheetReopensWithItsFieldFocusedAndSelected)
{
    record().insert(key::showURL, 1);
    record().insert(key::URLOpenNewWindow, 1);
    record().insert(key::defaultURLParams, QStringLiteral("src=web"));
    editor->syncUIOnData();
    auto* button = control<QPushButton>("URLExpertButton");
    auto* field = control<QLineEdit>("expertURLField");
    ASSERT_TRUE(button && field && button->isEnabled());
    // The order matters. The first round leaves the focus on the Cancel button, which is the state
    // the second round has to overcome when the sheet opens again.
    for (const char* round : {"cancelled", "typed into"}) {
        SCOPED_TRACE(round);
        const bool typing = std::string(round) == "typed into";
        QWidget* focused = nullptr;
        bool selected = false;
        // A tick after it shows, when the sheet has set its focus.
        openExpertSheet(
            button,
            [&](QDialog* sheet) {
                // Captured before anything is pressed, because both rounds move the focus or
                // change the text afterwards.
                focused = sheet->focusWidget();
                selected = field->selectedText() == field->text();
                if (!typing) {
                    // The author presses Cancel: the focus is on that button now.
                    auto* cancel = control<QPushButton>("expertURLCancelButton");
                    cancel->setFocus();
                    // The space bar presses a focused button, so the sheet closes by keyboard with
                    // the focus still on Cancel.
                    QTest::keyClick(cancel, Qt::Key_Space);
                    return;
                }
                // The keys go to whichever widget has the focus and not to the field by name, so a
                // misplaced focus would also show in the stored text.
                QTest::keyClicks(focused, QStringLiteral("lang=fr"));
                QTest::mouseClick(control<QPushButton>("expertURLOKButton"), Qt::LeftButton);
            },
            1);
        // Expected in both rounds: on the first opening and again after the cancel.
        EXPECT_EQ(focused, field);
        EXPECT_TRUE(selected);
    }
    // Had the old text not been selected, the typed characters would have been added to "src=web"
    // instead of taking its place.
    EXPECT_EQ(record().value(key::defaultURLParams), QStringLiteral("lang=fr"))
        << "the typing replaced the text";
}

} // namespace

/*
 * Checks where log lines and alerts end up: on standard error, in a sink, in a capture or in a
 * message box. Sinks, message handlers and alert presenters are process-wide, so a test that
 * replaces one puts the former one back, either by hand or through a scoped object. Captures nest,
 * and the innermost one receives the output until its scope ends. The order of scopes is therefore
 * part of what is tested.
 */
#include "platform/Alerts.h"
#include "platform/LogCategories.h"
#include "platform/SystemLog.h"

#include "StderrCapture.h"
#include "support/LogCapture.h"
#include "support/RecordingAlertPresenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

namespace {

using tw::AlertStyle;
using tw::test::LogCapture;
using tw::test::RecordingAlertPresenter;
using tw::test::StderrCapture;

TEST(SystemLog, WritesDateNameAndProcessToStandardError)
{
    StderrCapture capture;
    tw::systemLog("Tidewell encountered an error while getting password in keychain. Error code = -25300.");
    // The text is taken while the capture is still in place, and only then is standard error
    // restored.
    const QString text = QString::fromUtf8(capture.text());
    capture.restore();
    // The anchors make this the whole output, so a second line or a missing line break fails. A
    // matching line begins like "2008-03-05 09:07:03.123 Tidewell[4242] ", where the number in
    // brackets is this process's id.
    const QRegularExpression line(
        QStringLiteral(
            "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} Tidewell\\[%1\\] Tidewell encountered an "
            "error while getting password in keychain\\. Error code = -25300\\.\\n$")
            .arg(::getpid()));
    EXPECT_TRUE(line.match(text).hasMatch()) << text.toStdString();
}

// A debug line goes to the system's log only: the terminal stays quiet, and
// a test's sink still hears it.
TEST(SystemLog, DebugLinesStayOffTheTerminal)
{
    StderrCapture capture;
    tw::systemLogDebug(
        "Tidewell encountered an error while deleting password in keychain. Error code = -25300.");
    const QByteArray text = capture.text();
    capture.restore();
    EXPECT_TRUE(text.isEmpty()) << text.toStdString();
    QStringList heard;
    // The sink holds a reference to heard, so the former sink must be back before heard goes out
    // of scope. It receives the bare message, without the date, name and process id that standard
    // error gets.
    const tw::LogSink previous = tw::setLogSink([&](const QString& line) { heard.append(line); });
    tw::systemLogDebug("a debug line");
    tw::setLogSink(previous);
    EXPECT_EQ(heard, QStringList{"a debug line"});
}

TEST(SystemLog, SinkReceivesLinesFromAnyThreadAndIsRestored)
{
    // Set up before the log captures, so it would receive any line that slipped past them to
    // standard error.
    StderrCapture capture;
    {
        LogCapture log;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // t is captured by value because the loop changes it while earlier threads are still
            // running. The lines of different threads may interleave, so the checks below rely on
            // their number and not on their order.
            threads.emplace_back([t] {
                for (int i = 0; i < 50; ++i)
                    tw::systemLog(QStringLiteral("line %1.%2").arg(t).arg(i));
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        // 4 threads with 50 lines each give 200, so a line lost to a race shows up here. The count
        // is taken after the joins, when no thread is still writing.
        EXPECT_EQ(log.lines().size(), 200);
        EXPECT_TRUE(log.contains("line 3.49"));
        {
            // Takes over from log until the end of this block. The next line logged after that
            // must arrive in log again.
            LogCapture inner;
            tw::systemLog("inner");
            EXPECT_EQ(inner.lines(), QStringList{"inner"});
        }
        tw::systemLog("outer");
        EXPECT_EQ(log.lines().last(), QStringLiteral("outer"));
    }
    EXPECT_TRUE(capture.text().isEmpty());
    tw::systemLog("after");
    // With both captures gone, the line goes to standard error with its usual prefix, whose
    // closing bracket is matched here.
    EXPECT_TRUE(capture.text().endsWith("] after\n"));
}

// The innermost capture takes the categories' diagnostics; Qt's own
// messages go on to the handler that was there before any capture.
QStringList gPassedOn;
// Qt takes a plain function pointer as message handler, so this cannot be a lambda with captures
// and collects into a global instead.
void recordPassedOn(QtMsgType, const QMessageLogContext&, const QString& message)
{
    gPassedOn.append(message);
}

TEST(SystemLog, CapturesKeepCategoryLinesApartAndPassQtsOwnOn)
{
    // Has to be installed before the first capture, because the captures pass Qt's messages to the
    // handler they found in place.
    const QtMessageHandler before = qInstallMessageHandler(&recordPassedOn);
    // The global keeps its content between runs in the same process, for example when the tests
    // are repeated.
    gPassedOn.clear();
    {
        LogCapture outer;
        {
            LogCapture inner;
            qCWarning(tw::lcPlatform, "the string table is malformed");
            qWarning("a message of Qt's own");
            EXPECT_EQ(inner.categoryLines("tw.platform"), QStringList{"the string table is malformed"});
            // Category messages and system log lines are kept in separate lists, so the warning
            // above does not count as a log line.
            EXPECT_TRUE(inner.lines().isEmpty());
        }
        EXPECT_TRUE(outer.categoryLines("tw.platform").isEmpty());
        qCWarning(tw::lcPlatform, "after the inner one");
        EXPECT_EQ(outer.categoryLines("tw.platform"), QStringList{"after the inner one"});
    }
    // The message passed through two nested captures and still arrived exactly once. The category
    // lines did not arrive here at all.
    EXPECT_EQ(gPassedOn, QStringList{"a message of Qt's own"});
    qInstallMessageHandler(before);
}

TEST(Alerts, HeadlessPresenterWritesTitleAndMessage)
{
    const struct
    {
        const char* name;
        // The three panel functions share this signature, so the table can hold them as plain
        // function pointers.
        void (*run)(const QString&, const QString&);
        const char* expected;
    } cases[] = {
        {"plain", tw::runAlertPanel, "Alert: Welcome\nAlert: First run of the plug-in.\n"},
        {"critical", tw::runCriticalAlertPanel,
         "Critical alert: Welcome\nCritical alert: First run of the plug-in.\n"},
        {"informational", tw::runInformationalAlertPanel,
         "Informational alert: Welcome\nInformational alert: First run of the plug-in.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StderrCapture capture;
        // The line break in the message comes out as a space, so title and message take one line
        // each and both carry the prefix.
        c.run("Welcome", "First run\nof the plug-in.");
        tw::beep(); // silent
        EXPECT_EQ(capture.text().toStdString(), std::string(c.expected));
    }
}

TEST(Alerts, RecordingPresenterKeepsOrderAndRestoresThePrevious)
{
    tw::AlertPresenter* before = &tw::alertPresenter();
    {
        // Installs itself as the current presenter when constructed and gives way to the former
        // one when destroyed. The address comparisons before, inside and after the block check
        // both.
        RecordingAlertPresenter alerts;
        EXPECT_EQ(&tw::alertPresenter(), &alerts);
        tw::beep();
        tw::runAlertPanel("badBuildNumberTitle", "badBuildNumberMessage");
        tw::runCriticalAlertPanel("c", "d");
        tw::beep();
        tw::runInformationalAlertPanel("e", "f");
        using Event = RecordingAlertPresenter::Event;
        // A beep has no style or text of its own, so its event carries Plain and empty strings.
        // The titles are recorded exactly as passed, including ones that look like keys.
        const QList<Event> expected{
            {Event::Kind::Beep, AlertStyle::Plain, {}, {}},
            {Event::Kind::Alert, AlertStyle::Plain, "badBuildNumberTitle", "badBuildNumberMessage"},
            {Event::Kind::Alert, AlertStyle::Critical, "c", "d"},
            {Event::Kind::Beep, AlertStyle::Plain, {}, {}},
            {Event::Kind::Alert, AlertStyle::Informational, "e", "f"},
        };
        EXPECT_EQ(alerts.events(), expected);
        EXPECT_EQ(alerts.alertCount(), 3);
        EXPECT_EQ(alerts.beepCount(), 2);
    }
    EXPECT_EQ(&tw::alertPresenter(), before);
}

TEST(Alerts, NullPresenterMeansHeadless)
{
    tw::AlertPresenter* previous = tw::setAlertPresenter(nullptr);
    // A null presenter is replaced by a headless one, so alertPresenter() can still return a
    // reference.
    EXPECT_NE(dynamic_cast<tw::HeadlessAlertPresenter*>(&tw::alertPresenter()), nullptr);
    tw::setAlertPresenter(previous);
}

// The Qt presenter shows a real modal box offscreen; a timer closes it with
// its default button.
TEST(Alerts, QtPresenterShowsAModalBoxInEachStyle)
{
    const struct
    {
        const char* name;
        AlertStyle style;
        QMessageBox::Icon icon;
    } cases[] = {
        {"plain", AlertStyle::Plain, QMessageBox::NoIcon},
        {"critical", AlertStyle::Critical, QMessageBox::Critical},
        {"informational", AlertStyle::Informational, QMessageBox::Information},
    };
    tw::QtAlertPresenter presenter;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString seenTitle;
        QString seenText;
        // Starts with an icon that none of the cases expects. If the timer never reaches the box,
        // the checks fail instead of passing on a leftover value.
        QMessageBox::Icon seenIcon = QMessageBox::Question;
        int buttons = 0;
        bool defaultIsOk = false;
        // Must be scheduled before runAlert, which blocks in its own event loop until the box is
        // closed. The timer fires inside that loop, when the box is the active modal widget. The
        // locals captured by reference are still alive then, because runAlert has not returned.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            seenTitle = box->windowTitle();
            seenText = box->text();
            seenIcon = box->icon();
            buttons = int(box->buttons().size());
            // button() returns the base class pointer and defaultButton() the derived one. The
            // cast makes it explicit that two pointers to the same kind of object are compared.
            defaultIsOk = box->defaultButton() == static_cast<QAbstractButton*>(box->button(QMessageBox::Ok));
            // Closes the box and so lets runAlert return.
            box->defaultButton()->click();
        });
        presenter.runAlert(c.style, "Title", "Message");
        EXPECT_EQ(seenTitle, QStringLiteral("Title"));
        EXPECT_EQ(seenText, QStringLiteral("Message"));
        EXPECT_EQ(seenIcon, c.icon);
        EXPECT_EQ(buttons, 1);
        EXPECT_TRUE(defaultIsOk);
    }
    presenter.beep();
}

} // namespace

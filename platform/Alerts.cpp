/*
 * Sends alerts and beeps to one process-wide presenter. The free functions look it up on each call
 * through alertPresenter(), which falls back to the headless one while none is installed. The Qt
 * presenter shows a message box on the main thread and holds the calling thread until it is
 * closed; without a QApplication its alerts go to the headless presenter too.
 */
#include "platform/Alerts.h"

#include "platform/MainThread.h"

#include <QApplication>
#include <QMessageBox>

#include <atomic>
#include <cstdio>

namespace tw {

namespace {

HeadlessAlertPresenter& headlessPresenter()
{
    static HeadlessAlertPresenter presenter;
    return presenter;
}

// Null stands for the headless presenter, so installing null goes back to it.
std::atomic<AlertPresenter*>& installedPresenter()
{
    static std::atomic<AlertPresenter*> presenter{nullptr};
    return presenter;
}

// One line per text: line breaks inside a message become spaces.
QByteArray oneLine(const QString& text)
{
    QString line = text;
    // The pair goes first so that it gives one space: "a\r\nb" becomes "a b", where replacing the
    // single characters alone would leave two spaces.
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line.toUtf8();
}

const char* stylePrefix(AlertStyle style)
{
    switch (style) {
    case AlertStyle::Critical:
        return "Critical alert: ";
    case AlertStyle::Informational:
        return "Informational alert: ";
    case AlertStyle::Plain:
        break;
    }
    return "Alert: ";
}

} // namespace

void HeadlessAlertPresenter::runAlert(AlertStyle style, const QString& title, const QString& message)
{
    const QByteArray prefix = stylePrefix(style);
    const QByteArray text = prefix + oneLine(title) + "\n" + prefix + oneLine(message) + "\n";
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}

void HeadlessAlertPresenter::beep()
{
    // A headless run has nobody to hear it.
}

void QtAlertPresenter::runAlert(AlertStyle style, const QString& title, const QString& message)
{
    // The cast also fails for a plain QCoreApplication, which cannot show widgets.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        headlessPresenter().runAlert(style, title, message);
        return;
    }
    // The lambda may capture by reference because this call waits until it has run.
    performOnMainThreadAndWait([&] {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        if (style == AlertStyle::Critical)
            icon = QMessageBox::Critical;
        else if (style == AlertStyle::Informational)
            icon = QMessageBox::Information;
        QMessageBox box(icon, title, message, QMessageBox::Ok, QApplication::activeWindow());
        box.setDefaultButton(QMessageBox::Ok);
        box.exec();
    });
}

void QtAlertPresenter::beep()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        performOnMainThreadAndWait([] { QApplication::beep(); });
}

AlertPresenter* setAlertPresenter(AlertPresenter* presenter)
{
    // A caller gets the headless presenter, not null, when none was installed, so it can hand the
    // result back later to restore the former state.
    AlertPresenter* previous = installedPresenter().exchange(presenter);
    return previous ? previous : &headlessPresenter();
}

AlertPresenter& alertPresenter()
{
    AlertPresenter* presenter = installedPresenter().load();
    return presenter ? *presenter : headlessPresenter();
}

void beep()
{
    alertPresenter().beep();
}

void runAlertPanel(const QString& title, const QString& message)
{
    alertPresenter().runAlert(AlertStyle::Plain, title, message);
}

void runCriticalAlertPanel(const QString& title, const QString& message)
{
    alertPresenter().runAlert(AlertStyle::Critical, title, message);
}

void runInformationalAlertPanel(const QString& title, const QString& message)
{
    alertPresenter().runAlert(AlertStyle::Informational, title, message);
}

} // namespace tw

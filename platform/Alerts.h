#pragma once

#include <QString>

namespace tw {

enum class AlertStyle { Plain, Critical, Informational };

// Where alert panels and the beep go. The Qt window installs a QMessageBox
// presenter; the default is headless: title and message to standard error,
// nothing waits. Tests install a recording one.
class AlertPresenter
{
public:
    virtual ~AlertPresenter() = default;
    // Shows a modal alert with one default button and returns when it is closed.
    virtual void runAlert(AlertStyle style, const QString& title, const QString& message) = 0;
    virtual void beep() = 0;
};

class HeadlessAlertPresenter final : public AlertPresenter
{
public:
    void runAlert(AlertStyle style, const QString& title, const QString& message) override;
    void beep() override;
};

class QtAlertPresenter final : public AlertPresenter
{
public:
    void runAlert(AlertStyle style, const QString& title, const QString& message) override;
    void beep() override;
};

// The process-wide presenter; never null. Returns the previous one. The caller
// keeps ownership of what it installs.
AlertPresenter* setAlertPresenter(AlertPresenter* presenter);
AlertPresenter& alertPresenter();

// The platform's calls, as the plug-in uses them.
void beep();
void runAlertPanel(const QString& title, const QString& message);
void runCriticalAlertPanel(const QString& title, const QString& message);
void runInformationalAlertPanel(const QString& title, const QString& message);

} // namespace tw

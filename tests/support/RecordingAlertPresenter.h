#pragma once

#include "platform/Alerts.h"

#include <QList>
#include <QString>
#include <functional>
#include <mutex>

namespace tw::test {

// Records alerts and beeps, in the order they happen, instead of showing
// them. Constructing one installs it as the process-wide presenter; the
// destructor puts back the one it replaced.
//
//   RecordingAlertPresenter alerts;
//   ... run the code ...
//   ASSERT_EQ(alerts.events().size(), 2);
//   EXPECT_TRUE(alerts.events().at(0).isBeep());
class RecordingAlertPresenter final : public AlertPresenter
{
public:
    struct Event
    {
        enum class Kind { Alert, Beep };
        Kind kind = Kind::Alert;
        AlertStyle style = AlertStyle::Plain; // alerts only
        QString title;
        QString message;

        bool isBeep() const { return kind == Kind::Beep; }
        bool isAlert() const { return kind == Kind::Alert; }
        friend bool operator==(const Event&, const Event&) = default;
    };

    RecordingAlertPresenter();
    ~RecordingAlertPresenter() override;
    RecordingAlertPresenter(const RecordingAlertPresenter&) = delete;
    RecordingAlertPresenter& operator=(const RecordingAlertPresenter&) = delete;

    void runAlert(AlertStyle style, const QString& title, const QString& message) override;
    void beep() override;

    // Everything recorded so far, alerts and beeps interleaved.
    QList<Event> events() const;
    // Only the alerts, in order.
    QList<Event> alerts() const;
    int alertCount() const;
    int beepCount() const;
    void clear();

    // Runs while an alert is "open" (after it is recorded), e.g. to look at
    // the state the code is in while the author would be reading it.
    void setOnAlert(std::function<void(const Event&)> onAlert);

private:
    mutable std::mutex m_mutex;
    QList<Event> m_events;
    std::function<void(const Event&)> m_onAlert;
    AlertPresenter* m_previous = nullptr;
};

// Readable output of an event in failed expectations.
void PrintTo(const RecordingAlertPresenter::Event& event, std::ostream* out);

} // namespace tw::test

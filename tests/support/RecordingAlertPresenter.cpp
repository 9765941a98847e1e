/*
 * Stands in for the process-wide alert presenter and keeps a list of what the code under test
 * reported. Alerts and beeps go into one list under a mutex, and the query methods return copies
 * or counts taken under the same mutex. A hook can run for each alert, after it is recorded and
 * before runAlert returns.
 */
#include "RecordingAlertPresenter.h"

#include <ostream>

namespace tw::test {

RecordingAlertPresenter::RecordingAlertPresenter() : m_previous(setAlertPresenter(this)) {}

RecordingAlertPresenter::~RecordingAlertPresenter()
{
    // Presenters that overlap must be destroyed in reverse order of construction, or this puts
    // back a pointer to one already gone.
    setAlertPresenter(m_previous);
}

void RecordingAlertPresenter::runAlert(AlertStyle style, const QString& title, const QString& message)
{
    Event event{Event::Kind::Alert, style, title, message};
    std::function<void(const Event&)> onAlert;
    {
        std::lock_guard lock(m_mutex);
        m_events.append(event);
        // The hook is copied under the lock but called after its release, because the mutex is not
        // recursive and a hook that calls events() or clear() would otherwise deadlock.
        onAlert = m_onAlert;
    }
    if (onAlert)
        onAlert(event);
}

void RecordingAlertPresenter::beep()
{
    std::lock_guard lock(m_mutex);
    m_events.append(Event{Event::Kind::Beep, AlertStyle::Plain, {}, {}});
}

QList<RecordingAlertPresenter::Event> RecordingAlertPresenter::events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

QList<RecordingAlertPresenter::Event> RecordingAlertPresenter::alerts() const
{
    std::lock_guard lock(m_mutex);
    QList<Event> alerts;
    for (const Event& event : m_events) {
        if (event.isAlert())
            alerts.append(event);
    }
    return alerts;
}

int RecordingAlertPresenter::alertCount() const
{
    // No lock here: alerts() takes it itself.
    return int(alerts().size());
}

int RecordingAlertPresenter::beepCount() const
{
    std::lock_guard lock(m_mutex);
    int count = 0;
    for (const Event& event : m_events)
        count += event.isBeep() ? 1 : 0;
    return count;
}

void RecordingAlertPresenter::clear()
{
    std::lock_guard lock(m_mutex);
    m_events.clear();
}

void RecordingAlertPresenter::setOnAlert(std::function<void(const Event&)> onAlert)
{
    std::lock_guard lock(m_mutex);
    m_onAlert = std::move(onAlert);
}

void PrintTo(const RecordingAlertPresenter::Event& event, std::ostream* out)
{
    if (event.isBeep()) {
        *out << "beep";
        return;
    }
    const char* style = event.style == AlertStyle::Critical        ? "critical"
                        : event.style == AlertStyle::Informational ? "informational"
                                                                   : "plain";
    *out << style << " alert \"" << event.title.toStdString() << "\" / \"" << event.message.toStdString()
         << "\"";
}

} // namespace tw::test

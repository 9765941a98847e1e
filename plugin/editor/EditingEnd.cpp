/*
 * Reports the end of editing in a line edit through one callback, fed by both the field's signal
 * and an event filter.
 */
#include "plugin/editor/EditingEnd.h"

#include <QEvent>
#include <QLineEdit>

namespace tw {

EditingEnd::EditingEnd(QLineEdit* field, std::function<void()> ended)
    : m_field(field), m_ended(std::move(ended))
{
    field->installEventFilter(this);
    connect(field, &QLineEdit::editingFinished, this, [this] {
        if (m_toldFocusLoss)
            return;
        m_ended();
    });
}

bool EditingEnd::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_field)
        return false;
    switch (event->type()) {
    case QEvent::FocusIn:
        m_toldFocusLoss = false;
        break;
    case QEvent::FocusOut:
        if (!m_toldFocusLoss) {
            // Set before the field handles the event, because the filter runs first and
            // editingFinished is emitted during that handling; FocusIn clears the flag.
            m_toldFocusLoss = true;
            m_ended();
        }
        break;
    case QEvent::Hide:
        // A window that closes may take the field away without a focus loss.
        if (!m_toldFocusLoss && m_field->window()->focusWidget() == m_field) {
            m_toldFocusLoss = true;
            m_ended();
        }
        break;
    default:
        break;
    }
    // The field still gets its event.
    return false;
}

} // namespace tw

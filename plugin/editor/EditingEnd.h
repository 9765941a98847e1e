#pragma once

#include <QObject>
#include <functional>

class QLineEdit;

namespace tw {

// Tells when the author is done with a text field, however it ends: Return,
// Tab or a click elsewhere (also without a change, where the field's own
// editingFinished stays silent), or the window closing while the field has
// the focus. One end is told once.
class EditingEnd final : public QObject
{
public:
    EditingEnd(QLineEdit* field, std::function<void()> ended);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_field;
    std::function<void()> m_ended;
    // Set when a focus loss was told: the field's editingFinished that
    // follows it is the same end.
    bool m_toldFocusLoss = false;
};

} // namespace tw

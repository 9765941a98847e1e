#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

class QComboBox;
class QLabel;
class QTabWidget;
class QWidget;

namespace tw {

class Bundle;

// The settings view of one calendar page, loaded at run time from the
// bundle's Tidewell.ui. The outlets of the binding table are bound by object
// name once, when the view loads; a missing outlet is a log line naming it.
class SettingsView
{
public:
    // Loads the view definition at `uiPath`. Returns null, with a description,
    // when the file is missing or cannot be loaded.
    static std::unique_ptr<SettingsView> load(const QString& uiPath, QString* error = nullptr);
    ~SettingsView();

    QWidget* root() const { return m_root; }

    // The outlet of that name, or null (reported once at load time).
    QWidget* outlet(const QString& name) const;
    template <typename T> T* outlet(const QString& name) const { return qobject_cast<T*>(outlet(name)); }
    // Names the definition lacks, of those the editor binds.
    QStringList missingOutlets() const { return m_missing; }

    // An unsupported system: the tab view hidden, the two notices shown.
    void showSystemTooOld();
    void setVersionText(const QString& text);

    // Every widget of the view, the root included.
    QList<QWidget*> allWidgets() const;

private:
    SettingsView() = default;

    QPointer<QWidget> m_root;
    QHash<QString, QPointer<QWidget>> m_outlets;
    QStringList m_missing;
};

} // namespace tw

#pragma once

// A calendar page with its settings view shown offscreen, as the author sees
// it, for the editor's tests.
#include "platform/Bundle.h"
#include "plugin/Tidewell.h"
#include "plugin/TidewellClass.h"
#include "plugin/editor/SettingsEditor.h"
#include "support/LogCapture.h"
#include "support/PluginFixture.h"
#include "support/RecordingAlertPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace twtest {

class EditorFixture : public ::testing::Test
{
protected:
    // The language of the bundle's texts; set before the page is made.
    virtual const char* language() const { return "en"; }

    void SetUp() override
    {
        qputenv("LANGUAGE", language());
        ASSERT_TRUE(world.isValid());
        ASSERT_TRUE(pluginClass.initializeClass(world.bundlePath()));
        page = std::make_unique<tw::Tidewell>(pluginClass);
        page->calendarInfo().insert(tw::key::useKeyChain, false);
        editor = page->editor();
        ASSERT_TRUE(editor);
        root = page->userInteractionAndEditingView();
        ASSERT_TRUE(root);
        root->resize(640, 600);
        root->show();
        page->setChangeHandler([this] { ++changes; });
        alerts.clear();
    }
    void TearDown() override
    {
        page.reset();
        qunsetenv("LANGUAGE");
    }

    template <typename T> T* control(const char* name) const
    {
        auto* widget = page->settingsView()->outlet<T>(QString::fromLatin1(name));
        EXPECT_TRUE(widget) << name;
        return widget;
    }
    QString loc(const QString& key) const { return pluginClass.pluginBundle()->localizedString(key); }
    tw::CalendarInfo& record() { return page->calendarInfo(); }

    // Brings the tab that holds `widget` to the front and gives it the focus.
    void reach(QWidget* widget)
    {
        auto* tabs = control<QTabWidget>("myTabView");
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->widget(i)->isAncestorOf(widget))
                tabs->setCurrentIndex(i);
        }
        QApplication::processEvents();
        widget->setFocus();
    }
    // A click where a person clicks a check box or a radio button: its box.
    void clickBox(QAbstractButton* button)
    {
        reach(button);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }
    void replaceText(QWidget* field, const QString& text)
    {
        reach(field);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
    }

    PluginWorld world;
    tw::test::RecordingAlertPresenter alerts;
    tw::test::LogCapture log;
    tw::TidewellClass pluginClass;
    std::unique_ptr<tw::Tidewell> page;
    tw::SettingsEditor* editor = nullptr;
    QWidget* root = nullptr;
    int changes = 0;
};

} // namespace twtest

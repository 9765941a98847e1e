// The view in the author's language: every visible text of the view
// definition is a key of both string tables, the view made for a French
// author shows the French texts and its menus still write their values, and
// each tab is photographed in both languages under build/screenshots/.
#include "EditorSupport.h"
#include "platform/StringsFile.h"
#include "support/QtPrinting.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QUiLoader>

using namespace tw;

namespace {

const QString kResources = QStringLiteral(TW_SOURCE_DIR "/plugin/resources");

QHash<QString, QString> stringsTable(const char* language)
{
    QFile file(kResources + QStringLiteral("/%1.lproj/Localizable.strings").arg(QLatin1String(language)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << language;
    QString error;
    QHash<QString, QString> table = parseStringsFile(file.readAll(), &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return table;
}

// Every text a person sees or hears in the view, in a fixed order.
QStringList viewTexts(QWidget* root)
{
    QStringList texts;
    QList<QWidget*> widgets{root};
    widgets.append(root->findChildren<QWidget*>());
    auto add = [&texts](const QString& text) {
        // Texts without a letter ("--------") are not words to translate.
        if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); }))
            texts.append(text);
    };
    for (QWidget* w : widgets) {
        // Qt's own parts (a tab bar's scroll arrows) and the texts the program
        // writes are not the definition's.
        if (w->objectName().startsWith(QLatin1String("qt_")) || qobject_cast<QTabBar*>(w->parentWidget()) ||
            w->objectName() == QLatin1String("versionField") ||
            w->objectName() == QLatin1String("bgImagePathField") ||
            w->objectName() == QLatin1String("bgImageWarning"))
            continue;
        add(w->toolTip());
        add(w->accessibleName());
        add(w->windowTitle());
        if (auto* label = qobject_cast<QLabel*>(w))
            add(label->text());
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            add(button->text());
        else if (auto* box = qobject_cast<QGroupBox*>(w))
            add(box->title());
        else if (auto* field = qobject_cast<QLineEdit*>(w))
            add(field->placeholderText());
        else if (auto* menu = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < menu->count(); ++i)
                add(menu->itemText(i));
        } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                add(tabs->tabText(i));
        }
    }
    return texts;
}

std::unique_ptr<QWidget> loadDefinition()
{
    QFile file(kResources + QStringLiteral("/Tidewell.ui"));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    QUiLoader loader;
    return std::unique_ptr<QWidget>(loader.load(&file));
}

TEST(ViewTextsTest, EveryTextOfTheDefinitionIsInBothStringTables)
{
    const std::unique_ptr<QWidget> view = loadDefinition();
    ASSERT_TRUE(view);
    const QStringList texts = viewTexts(view.get());
    EXPECT_GT(texts.size(), 90);
    for (const char* language : {"en", "fr"}) {
        const QHash<QString, QString> table = stringsTable(language);
        for (const QString& text : texts)
            EXPECT_TRUE(table.contains(text)) << language << ": \"" << text.toStdString() << "\"";
    }
}

// A message that sends the author to a button or menu item names it as the
// view shows it in the same language.
TEST(ViewTextsTest, MessagesQuoteTheViewsOwnTexts)
{
    const std::unique_ptr<QWidget> view = loadDefinition();
    ASSERT_TRUE(view);
    const QStringList texts = viewTexts(view.get());
    const struct
    {
        const char* language;
        QRegularExpression quoted;
    } languages[] = {
        {"en", QRegularExpression(QStringLiteral("\u201C([^\u201D]+)\u201D"))},
        {"fr", QRegularExpression(QStringLiteral("\u00AB\u00A0?([^\u00BB]+?)\u00A0?\u00BB"))},
    };
    for (const auto& l : languages) {
        const QHash<QString, QString> table = stringsTable(l.language);
        QSet<QString> shown;
        for (const QString& text : texts)
            shown.insert(table.value(text, text).trimmed());
        int quotes = 0;
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            if (texts.contains(it.key()))
                continue; // the view's own texts may quote freely
            for (const QRegularExpressionMatch& m : l.quoted.globalMatch(it.value())) {
                ++quotes;
                EXPECT_TRUE(shown.contains(m.captured(1).trimmed()))
                    << l.language << " " << it.key().toStdString() << ": \"" << m.captured(1).toStdString()
                    << "\" is not a text of the view";
            }
        }
        EXPECT_GE(quotes, 4) << l.language;
    }
}

void photographTabs(twtest::EditorFixture& fixture, QWidget* root, QTabWidget* tabs, const char* language)
{
    const QString folder = QStringLiteral(TW_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QApplication::processEvents();
        const QImage shot = root->grab().toImage();
        const QString path = QStringLiteral("%1/settings-%2-%3-%4.png")
                                 .arg(folder, QLatin1String(language))
                                 .arg(i)
                                 .arg(tabs->widget(i)->objectName());
        EXPECT_TRUE(shot.save(path)) << path.toStdString();
    }
    (void)fixture;
}

class FrenchViewTest : public twtest::EditorFixture
{
protected:
    const char* language() const override { return "fr"; }
};

TEST_F(FrenchViewTest, TheViewSpeaksFrenchAndItsMenusStillWriteValues)
{
    const std::unique_ptr<QWidget> definition = loadDefinition();
    ASSERT_TRUE(definition);
    const QStringList english = viewTexts(definition.get());
    editor->fillCalendarMenu({}, {}); // only the definition's own items
    // The expert panel lives in its own sheet.
    QStringList shown = viewTexts(root) + viewTexts(editor->expertSheet());
    const QHash<QString, QString> fr = stringsTable("fr");
    QStringList expected;
    for (const QString& text : english)
        expected.append(fr.value(text));
    shown.sort();
    expected.sort();
    EXPECT_EQ(shown, expected);

    auto* tabs = control<QTabWidget>("myTabView");
    EXPECT_EQ(tabs->tabText(0), QString("Compte"));
    // The alerts name the tab and the menu item as the view shows them.
    EXPECT_TRUE(loc("firstRunMessage").contains(tabs->tabText(0)));
    auto* calendarMenu = control<QComboBox>("calendarMenu");
    EXPECT_TRUE(loc("firstRunMessage").contains(calendarMenu->itemText(calendarMenu->count() - 1)));

    // The interval menus show French titles and keep their values.
    auto* interval = control<QComboBox>("rssPastInterval");
    EXPECT_EQ(interval->currentText(), QString::fromUtf8("événements"));
    record().insert(key::rssActive, true);
    editor->syncUIOnData();
    reach(interval);
    interval->setCurrentIndex(interval->findText(QStringLiteral("jours")));
    EXPECT_EQ(record().value(key::rssPastInterval), QString("day"));
    editor->syncUIOnData();
    EXPECT_EQ(interval->currentText(), QString("jours"));
    EXPECT_EQ(record().value(key::calendarLanguage), QString("fr"));
    EXPECT_EQ(control<QComboBox>("languageMenu")->currentText(), QString::fromUtf8("Français"));
}

// Screenshots of every tab, in each language, with a picture on the
// Background tab and the RSS feed off on the Subscriptions tab.
class ScreenshotTest : public twtest::EditorFixture, public ::testing::WithParamInterface<const char*>
{
protected:
    const char* language() const override { return GetParam(); }
};

TEST_P(ScreenshotTest, EveryTab)
{
    const QString picture = world.path("sea.png");
    QImage image(160, 90, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor::fromHsv((x * 2) % 360, 120, 160 + y / 2));
    ASSERT_TRUE(image.save(picture));
    record().insert(key::bgImagePath, picture);
    record().insert(key::rssActive, false);
    record().insert(key::customCSS, QStringLiteral("td.today { font-weight: bold; }\n"));
    record().insert(key::publishURL, QStringLiteral("http://127.0.0.1:8470/u/chessclub"));
    record().insert(key::accountName, QStringLiteral("chessclub"));
    editor->syncUIOnData();
    auto* tabs = control<QTabWidget>("myTabView");
    photographTabs(*this, root, tabs, GetParam());

    // The empty image view shows where to drop a picture.
    record().insert(key::bgImagePath, QString(""));
    editor->syncUIOnData();
    tabs->setCurrentWidget(root->findChild<QWidget*>("backgroundTab"));
    QApplication::processEvents();
    EXPECT_TRUE(
        root->grab().save(QStringLiteral(TW_BINARY_DIR "/screenshots/settings-%1-background-empty.png")
                              .arg(QLatin1String(GetParam()))));
}

INSTANTIATE_TEST_SUITE_P(Languages, ScreenshotTest, ::testing::Values("en", "fr"));

} // namespace

// The bundle's resource files as shipped in the source tree: both string
// tables hold every key the plug-in looks up, none twice; the menus of the
// settings view map through the tables to their values and back; the
// first-weekday table and the icons have the shape the plug-in expects.
#include "platform/PropertyList.h"
#include "platform/StringsFile.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QRadioButton>
#include <QSet>
#include <QUiLoader>
#include <QUrl>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QString kResources = QStringLiteral(TW_SOURCE_DIR "/plugin/resources");
// Each entry is the stem of an .lproj directory under kResources. A language added here is parsed
// for each test and goes through all the loops over this array, so its strings file must exist and
// be complete.
const char* const kLanguages[] = {"en", "fr"};

// Every key that the plug-in looks up in its string tables, besides the
// two-way menu entries, which are checked against the view's menus.
const char* const kRequiredKeys[] = {
    "PluginName",
    "PluginDescription",
    "badBuildNumberTitle",
    "badBuildNumberMessage",
    "build1",
    "build2",
    "build3",
    "defaultWeekStart",
    "noCalendar",
    "defaultLanguage",
    "rssDefaultLabel",
    "webcalDefaultLabel",
    "firstRunTitle",
    "firstRunMessage",
    "badSystemVersionHTML",
    "welcomeError",
    "invalidAccountError",
    "invalidPasswordError",
    "calendarUpdateError",
    "badBuildNumber",
    "serverDownMessage",
    "unknownErrorMessage",
    "noCalendarTitle",
    "noCalendarMessage",
    "noConnectionTitle",
    "noConnectionMessage",
    "badCalListResponse",
    "badCalListError",
    "badCalBadBuildNumber",
    "badCalInvalidLogin",
    "badCalInvalidParameters",
    "passwordTooShortTitle",
    "passwordTooShortMessage",
    "badCharInPasswordTitle",
    "badCharInPasswordMessage",
    "accountTooShortTitle",
    "accountTooShortMessage",
    "goodValidationTitle",
    "goodValidationMessage",
    "badValidationTitle",
    "badValidationMessage",
    "serverDownTitle",
    "unknownErrorTitle",
    "internalServerErrorTitle",
    "connectionErrorTitle",
    "badImageNameTitle",
    "badImageNameMessage",
    "HelpURL",
    "HelpCSSURL",
    "HomeURL",
};

// The menus whose items are shown by localized title.
const char* const kLocalizedMenus[] = {"languageMenu", "rssPastInterval", "rssNextInterval"};

// A file that cannot be opened is recorded as a test failure, but the caller goes on with an empty
// array.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return file.readAll();
}

// For "en" the path ends in /en.lproj/Localizable.strings.
QString stringsPath(const char* language)
{
    return kResources + QStringLiteral("/%1.lproj/Localizable.strings").arg(QLatin1String(language));
}

// The keys of a strings file in file order, read from the raw text rather than
// through the parser, so that a key written twice shows (a parser keeps one).
// A key is a quoted string followed, after blanks and comments, by "=".
QStringList rawKeys(const QString& text)
{
    QStringList keys;
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Leaves i on the first character that is neither blank nor part of a comment, or at the end
    // of the text. The search for the closing mark starts two characters on, so that the star of
    // the opening mark cannot close the comment as well. A comment that never ends consumes the
    // rest of the text.
    auto skipBlanksAndComments = [&] {
        while (i < n) {
            if (text.at(i).isSpace()) {
                ++i;
            } else if (text.mid(i, 2) == QLatin1String("/*")) {
                const qsizetype end = text.indexOf(QLatin1String("*/"), i + 2);
                i = end < 0 ? n : end + 2;
            } else if (text.mid(i, 2) == QLatin1String("//")) {
                const qsizetype end = text.indexOf(QLatin1Char('\n'), i);
                i = end < 0 ? n : end + 1;
            } else {
                return;
            }
        }
    };
    // For the entry "a" = "b"; the first round reads a, finds the equals sign after it and keeps
    // it as a key. The equals sign is then stepped over, b is read but followed by a semicolon, so
    // it is dropped as a value.
    while (true) {
        skipBlanksAndComments();
        if (i >= n)
            break;
        if (text.at(i) != QLatin1Char('"')) {
            ++i;
            continue;
        }
        QString quoted;
        // A backslash is copied together with the character after it, so an escaped quote does not
        // end the string. The escapes stay undecoded in the result, which is enough for spotting
        // repeats and counting. The check on i + 1 keeps a backslash at the very end from reading
        // past the text.
        for (++i; i < n && text.at(i) != QLatin1Char('"'); ++i) {
            if (text.at(i) == QLatin1Char('\\') && i + 1 < n)
                quoted += text.at(i++);
            quoted += text.at(i);
        }
        // Steps over the closing quote. After an unterminated string i becomes n + 1, which is why
        // the tests around it compare with < and >= and not for equality.
        ++i;
        skipBlanksAndComments();
        if (i < n && text.at(i) == QLatin1Char('='))
            keys.append(quoted);
    }
    return keys;
}

// Returns null without recording a failure when the file cannot be opened; SetUp asserts on the
// result. The loaded widget has no parent, so the unique_ptr is its owner.
std::unique_ptr<QWidget> loadView()
{
    QFile file(kResources + QStringLiteral("/Tidewell.ui"));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    QUiLoader loader;
    return std::unique_ptr<QWidget>(loader.load(&file));
}

// The items are the values as written in the definition, since nothing has localized this view. A
// missing menu gives an empty list, just like a menu without items.
QStringList menuTitles(QWidget* view, const char* name)
{
    QStringList titles;
    if (auto* menu = view->findChild<QComboBox*>(QString::fromLatin1(name))) {
        for (int i = 0; i < menu->count(); ++i)
            titles.append(menu->itemText(i));
    }
    return titles;
}

QSet<int> weekStartTags(QWidget* view)
{
    QSet<int> tags;
    if (auto* matrix = view->findChild<QGroupBox*>(QStringLiteral("weekStartMatrix"))) {
        for (QRadioButton* cell : matrix->findChildren<QRadioButton*>())
            tags.insert(cell->property("tag").toInt());
    }
    return tags;
}

// googletest builds a new fixture for each test, so the tables are parsed and the view is loaded
// anew every time. A failed assertion in SetUp keeps the test body from running, which lets the
// tests use m_view without checking it.
class ResourcesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* language : kLanguages) {
            QString error;
            m_tables[QLatin1String(language)] = tw::parseStringsFile(readFile(stringsPath(language)), &error);
            ASSERT_TRUE(error.isEmpty()) << language << ": " << error.toStdString();
            // An unreadable file reaches the parser as empty bytes, so the table is checked for
            // content as well as for a parse error.
            ASSERT_FALSE(m_tables[QLatin1String(language)].isEmpty()) << language;
        }
        m_view = loadView();
        ASSERT_TRUE(m_view);
    }
    // The lookup result is dereferenced directly, so the language must be one that SetUp loaded
    // from kLanguages. The reference stays good for the whole test because m_tables is not changed
    // after SetUp.
    const QHash<QString, QString>& table(const char* language) const
    {
        return *m_tables.find(QLatin1String(language));
    }

    QHash<QString, QHash<QString, QString>> m_tables;
    std::unique_ptr<QWidget> m_view;
};

TEST_F(ResourcesTest, EveryRequiredKeyIsInEachLanguage)
{
    for (const char* language : kLanguages) {
        for (const char* key : kRequiredKeys) {
            // value() gives an empty string for an absent key, so this one check covers both a
            // missing and an empty text.
            const QString value = table(language).value(QString::fromLatin1(key));
            EXPECT_FALSE(value.isEmpty()) << language << ": " << key;
        }
    }
}

TEST_F(ResourcesTest, NoKeyIsWrittenTwiceAndTheParserReadsThemAll)
{
    for (const char* language : kLanguages) {
        const QStringList keys = rawKeys(QString::fromUtf8(readFile(stringsPath(language))));
        QSet<QString> seen;
        for (const QString& key : keys) {
            if (seen.contains(key))
                ADD_FAILURE() << language << ": " << key.toStdString() << " twice";
            seen.insert(key);
        }
        // seen counts distinct keys, so a repeated key is reported above without upsetting this
        // comparison. A difference here means that the parser and the raw scan disagree about
        // which keys the file holds.
        EXPECT_EQ(seen.size(), table(language).size()) << language;
    }
}

TEST_F(ResourcesTest, BothLanguagesHoldTheSameKeys)
{
    // QHash returns its keys in no fixed order, so they are compared as sets.
    const QList<QString> en = table("en").keys();
    const QList<QString> fr = table("fr").keys();
    EXPECT_EQ(QSet<QString>(en.begin(), en.end()), QSet<QString>(fr.begin(), fr.end()));
}

// The view definition holds the values of these menus; the view shows the
// values' texts as titles. Picking an item writes the lookup of its title, so
// in each language the title must lead back to the value.
TEST_F(ResourcesTest, MenuTitlesMapToValuesAndBack)
{
    for (const char* language : kLanguages) {
        for (const char* menu : kLocalizedMenus) {
            const QStringList values = menuTitles(m_view.get(), menu);
            ASSERT_FALSE(values.isEmpty()) << menu;
            QSet<QString> titles;
            // For the value "day" the table gives some title T, and looking up T must give "day"
            // again. A title equal to its value would pass that round trip trivially, by leading
            // to itself, so the two must differ.
            for (const QString& value : values) {
                const QString title = table(language).value(value);
                EXPECT_FALSE(title.isEmpty()) << language << ": " << menu << " " << value.toStdString();
                EXPECT_NE(value, title) << language << ": " << menu << " " << value.toStdString();
                EXPECT_EQ(table(language).value(title), value)
                    << language << ": " << menu << " " << value.toStdString() << " -> "
                    << title.toStdString();
                titles.insert(title);
            }
            // A table holds one value per key, so two items sharing a title could not both be led
            // back to their own values.
            EXPECT_EQ(titles.size(), values.size()) << language << ": " << menu << " titles are distinct";
        }
    }
}

// The values the record starts with must show as an existing item.
TEST_F(ResourcesTest, DefaultValuesShowAsMenuItems)
{
    const QSet<int> tags = weekStartTags(m_view.get());
    for (const char* language : kLanguages) {
        const auto& strings = table(language);
        // The definition holds the menus' values.
        for (const char* menu : {"rssPastInterval", "rssNextInterval"})
            EXPECT_TRUE(menuTitles(m_view.get(), menu).contains(QStringLiteral("event")))
                << language << ": " << menu;
        // defaultLanguage is compared with the definition's value, not with the title shown for
        // it.
        EXPECT_TRUE(menuTitles(m_view.get(), "languageMenu")
                        .contains(strings.value(QStringLiteral("defaultLanguage"))))
            << language;
        // toInt() gives 0 for text that is no number, and 0 is a real cell tag, so the conversion
        // flag has to be checked on its own.
        bool isNumber = false;
        const int weekStart = strings.value(QStringLiteral("defaultWeekStart")).toInt(&isNumber);
        EXPECT_TRUE(isNumber) << language;
        EXPECT_TRUE(tags.contains(weekStart)) << language;
    }
}

TEST_F(ResourcesTest, AddressesAreWebAddresses)
{
    for (const char* language : kLanguages) {
        for (const char* key : {"HelpURL", "HelpCSSURL", "HomeURL"}) {
            // Strict mode rejects malformed text that QUrl's default tolerant mode would repair.
            // The host is checked separately because an address can be valid without one.
            const QUrl url(table(language).value(QString::fromLatin1(key)), QUrl::StrictMode);
            EXPECT_TRUE(url.isValid()) << language << ": " << key;
            EXPECT_EQ(url.scheme(), QLatin1String("http")) << language << ": " << key;
            EXPECT_FALSE(url.host().isEmpty()) << language << ": " << key;
        }
    }
}

TEST_F(ResourcesTest, WeekStartsGiveACellTagForEveryLanguageOfTheMenu)
{
    const tw::PropertyListResult plist = tw::parsePropertyList(readFile(kResources + "/WeekStarts.plist"));
    ASSERT_TRUE(plist) << plist.errorDescription.toStdString();
    ASSERT_EQ(plist.value.typeId(), QMetaType::QVariantMap);
    const QVariantMap weekStarts = plist.value.toMap();
    const QSet<int> tags = weekStartTags(m_view.get());
    // Pins the tags first, because the loop below accepts whatever this set contains.
    ASSERT_EQ(tags, (QSet<int>{0, 1}));
    for (auto it = weekStarts.cbegin(); it != weekStarts.cend(); ++it) {
        // toInt() would also convert a numeric string, so the stored type is checked apart from
        // the value.
        EXPECT_EQ(it.value().typeId(), QMetaType::LongLong) << it.key().toStdString();
        EXPECT_TRUE(tags.contains(it.value().toInt())) << it.key().toStdString();
    }
    // The requirement runs one way: the table may hold languages that the menu does not offer, but
    // not the reverse.
    for (const QString& language : menuTitles(m_view.get(), "languageMenu"))
        EXPECT_TRUE(weekStarts.contains(language)) << language.toStdString();
    // Weeks start on Monday in every language of the menu but English.
    EXPECT_EQ(weekStarts.value("en").toInt(), 0);
    for (const char* language : {"fr", "de", "es", "it", "nl"})
        EXPECT_EQ(weekStarts.value(QString::fromLatin1(language)).toInt(), 1) << language;
}

TEST_F(ResourcesTest, IconsHaveTheirSizes)
{
    static const struct
    {
        const char* file;
        int size;
    } cases[] = {{"Tidewell.png", 128}, {"plugin_icon.png", 32}};
    for (const auto& c : cases) {
        const QImage image(kResources + QLatin1Char('/') + QLatin1String(c.file));
        ASSERT_FALSE(image.isNull()) << c.file;
        EXPECT_EQ(image.size(), QSize(c.size, c.size)) << c.file;
        // This looks at the pixel format only; a fully opaque image stored with an alpha channel
        // passes.
        EXPECT_TRUE(image.hasAlphaChannel()) << c.file;
    }
}

} // namespace

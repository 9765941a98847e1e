/*
 * Checks two text conversions: lossyASCII, which reduces text to ASCII with question marks for
 * what has no such form, and addingPercentEscapes, which escapes the UTF-8 bytes of a string.
 * Tables hold the special cases, and one loop covers the whole ASCII range.
 */
#include "platform/TextEncoding.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(TextEncodingTest, LossyASCII)
{
    struct Case
    {
        const char* name;
        QString input;
        QString expected;
    };
    // Characters are taken apart before the reduction: ½ becomes 1, a fraction slash and 2, and as
    // that slash is not ASCII the result is "1?2". Combining marks vanish without a question mark.
    // An emoji is two UTF-16 units but gives a single mark.
    const Case cases[] = {
        {"empty", "", ""},
        {"ascii unchanged", "Tab\there, ~!@#$%^&*()\x7f", "Tab\there, ~!@#$%^&*()\x7f"},
        {"precomposed accents", QString::fromUtf8("éàüÇñ"), "eauCn"},
        {"decomposed accents", QString::fromUtf8("e\u0301a\u0300"), "ea"},
        {"stray combining mark", QString::fromUtf8("\u0301x\u20dd"), "x"},
        {"compatibility forms", QString::fromUtf8("ﬁ Ｗ ² ½"), "fi W 2 1?2"},
        {"no ascii form", QString::fromUtf8("Straße 日本 €"), "Stra?e ?? ?"},
        {"one mark per astral character", QString::fromUtf8("a😀b"), "a?b"},
        {"lone surrogate", QString(QChar(0xd800)) + "z", "?z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lossyASCII(c.input), c.expected);
    }
    // Checked apart from the table because QString treats null and empty as equal when comparing.
    EXPECT_TRUE(lossyASCII(QString()).isNull());
}

// Every ASCII character is either kept or escaped to its upper-case code.
TEST(TextEncodingTest, PercentEscapesOverAllASCII)
{
    const QString kept = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                        "-_.!~*'();/?:@&=+$,");
    for (char16_t c = 0; c < 0x80; ++c) {
        const QString in(QChar{c});
        SCOPED_TRACE(int(c));
        // Everything outside the list becomes a percent sign and two hex digits, so a space gives
        // %20 and a line feed %0A. The percent sign itself is not kept either.
        if (kept.contains(QChar{c}))
            EXPECT_EQ(addingPercentEscapes(in), in);
        else
            EXPECT_EQ(addingPercentEscapes(in), QString::asprintf("%%%02X", unsigned(c)));
    }
}

TEST(TextEncodingTest, PercentEscapesUTF8)
{
    struct Case
    {
        const char* name;
        QString input;
        QString expected;
    };
    // Existing escapes are not recognised: the percent sign of "%2520" becomes %25, which gives
    // "%252520". The astral case shows that a surrogate pair is encoded as one character of four
    // bytes.
    const Case cases[] = {
        {"empty", "", ""},
        {"percent", "100%", "100%25"},
        {"escaping twice", "%2520", "%252520"},
        {"latin-1 range", QString::fromUtf8("ÿ"), "%C3%BF"},
        {"astral", QString::fromUtf8("𝔘"), "%F0%9D%94%98"},
        {"mixed", QString::fromUtf8("a é#"), "a%20%C3%A9%23"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(addingPercentEscapes(c.input), c.expected);
    }
    EXPECT_TRUE(addingPercentEscapes(QString()).isNull());
    // A null string stays null and an empty one stays non-null, a difference the table cannot
    // show.
    EXPECT_FALSE(addingPercentEscapes(QString("")).isNull());
}

} // namespace
} // namespace tw

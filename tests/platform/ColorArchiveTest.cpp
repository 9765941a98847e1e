/*
 * Checks the stored form of a colour, four big-endian floats in 16 bytes, by writing and reading
 * colours with archiveColor and unarchiveColor. One colour is pinned to fixed bytes in both
 * directions, others go out and back, and a wrong length has to give no value instead of a colour.
 */
#include "platform/ColorArchive.h"

#include <gtest/gtest.h>

namespace {

using tw::TWColor;

TEST(ColorArchive, SixteenBigEndianFloats)
{
    // 0.933, 0.71, 0.302, 1.0 as IEEE-754 single precision, big-endian.
    const QByteArray expected = QByteArray::fromHex("3f6ed9173f35c28f3e9a9fbe3f800000");
    const TWColor spot{0.933f, 0.71f, 0.302f, 1.0f};
    EXPECT_EQ(tw::archiveColor(spot), expected);
    EXPECT_EQ(tw::unarchiveColor(expected), spot);
}

TEST(ColorArchive, RoundTripsInSinglePrecision)
{
    // The -0.5 and 2.0 lie outside 0 to 1 and have to come back unclamped.
    const TWColor cases[] = {
        {0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f},         {0.75f, 0.5f, 0.25f, 1.0f},
        {0.1f, 0.2f, 0.3f, 0.4f}, {-0.5f, 2.0f, 1e-30f, 0.999999f},
    };
    for (const TWColor& c : cases) {
        SCOPED_TRACE(testing::Message() << c.red << " " << c.green << " " << c.blue << " " << c.alpha);
        const QByteArray data = tw::archiveColor(c);
        EXPECT_EQ(data.size(), 16);
        const auto back = tw::unarchiveColor(data);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, c);
    }
}

TEST(ColorArchive, OtherLengthsAreNoColour)
{
    // The other lengths are cut or extended from valid bytes, so only the length can cause the
    // refusal: 12 bytes are three whole floats, 32 are two whole colours.
    const QByteArray valid = tw::archiveColor({0.5f, 0.5f, 0.5f, 1.0f});
    const struct
    {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"empty", QByteArray()},
        {"fifteen bytes", valid.left(15)},
        {"seventeen bytes", valid + '\0'},
        {"twelve bytes", valid.left(12)},
        {"thirty-two bytes", valid + valid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(tw::unarchiveColor(c.data).has_value());
    }
}

} // namespace

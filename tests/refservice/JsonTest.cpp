// The service's JSON text: compact, in the order written, and safe inside a
// page's script element.

#include "refservice/Json.h"

#include <gtest/gtest.h>

using tw::refservice::Json;
using tw::refservice::scriptJson;

TEST(ScriptJson, EscapesWhatCouldEndOrBreakAScript)
{
    // Raw strings hold the expected backslashes as they stand. Some literals are split because a
    // hex escape takes every hex digit after it: \xa8 followed directly by b would be read as one
    // number. The control row passes its length of 8 and expects 0x7f to stay unescaped.
    const struct
    {
        const char* name;
        Json value;
        const char* expected;
    } cases[] = {
        {"closing the element", "</script><script>alert(1)</script>",
         R"("\u003c/script\u003e\u003cscript\u003ealert(1)\u003c/script\u003e")"},
        {"comment and entity", "<!-- &amp; -->", R"("\u003c!-- \u0026amp; --\u003e")"},
        {"JavaScript's line ends",
         "a\xe2\x80\xa8"
         "b\xe2\x80\xa9"
         "c",
         R"("a\u2028b\u2029c")"},
        {"other characters of that lead byte stay", "\xe2\x82\xac \xe2\x80\xa6",
         "\"\xe2\x82\xac \xe2\x80\xa6\""},
        {"quotes, backslashes, slashes", "\"q\" \\ / \\b \\f", R"("\"q\" \\ / \\b \\f")"},
        {"control characters", std::string("\b\f\n\r\t\x01\x1f\x7f", 8),
         R"("\u0008\u000c\n\r\t\u0001\u001f)"
         "\x7f\""},
        {"not UTF-8",
         "a\xff"
         "b",
         "\"a\xef\xbf\xbd"
         "b\""},
        {"members in the order set, numbers as integers",
         Json{{"z", -1}, {"a", Json::array({0, true, nullptr, 18446744073709551615ULL})}, {"m", "<"}},
         R"({"z":-1,"a":[0,true,null,18446744073709551615],"m":"\u003c"})"},
        {"keys are escaped too", Json{{"</script>", 1}}, R"({"\u003c/script\u003e":1})"},
        {"nothing to escape", Json::array({"plain", 1}), R"(["plain",1])"},
    };
    // The whole text is compared, so added spaces or reordered members fail as well.
    for (const auto& c : cases)
        EXPECT_EQ(scriptJson(c.value), c.expected) << c.name;
}

// The extra escapes are ordinary JSON ones, so any parser restores the original characters. The
// text is wrapped in an array and taken out again as element 0, emoji included.
TEST(ScriptJson, ReadsBackAsWritten)
{
    const std::string text = "</script> \xe2\x80\xa8 & \b \\b \xf0\x9f\x8e\x89";
    EXPECT_EQ(Json::parse(scriptJson(Json::array({text})))[0], text);
}

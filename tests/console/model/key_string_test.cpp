/*
 * Checks that a key is held as plain bytes, whichever way it was built: from a character, a
 * literal, an extended code or bytes found at run time. An extended key is a zero byte followed by
 * its code, so length matters and no zero byte may be taken for an end.
 */
#include "console/model/key_string.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using namespace std::literals;

// The keys are constants of the compiler's, made before any code runs: a
// key that needed start-up code would not compile here.
static_assert(keys::isExtended(keys::f12));
static_assert(keys::ctrlBreak == KeyString::extended('\0'));
static_assert(!keys::isExtended(keys::enter));

TEST(KeyString, HoldsTheBytesTheKeyboardReports)
{
    const struct {
        const char* name;
        KeyString key;
        std::string_view bytes;
    } forms[] = {
        {"no key", KeyString(), ""sv},
        {"an empty text", KeyString(""), ""sv},
        {"a typed character", KeyString('x'), "x"sv},
        {"a one-character text", KeyString("\r"), "\r"sv},
        {"an extended key", KeyString::extended('H'), "\0H"sv},
        {"an extended key written out", KeyString("\0H"), "\0H"sv},
        {"extended 0/0 is no empty key", keys::ctrlBreak, "\0\0"sv},
        {"bytes found at run time", KeyString("\0\x8D"sv), "\0\x8D"sv},
        {"one byte found at run time", KeyString("\x7F"sv), "\x7F"sv},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        EXPECT_EQ(std::string_view(form.key), form.bytes);
        EXPECT_EQ(form.key.size(), form.bytes.size());
        EXPECT_EQ(form.key.empty(), form.bytes.empty());
        // Building the key again from its run-time bytes must give an equal key, so keys read from
        // input compare equal to the constants.
        EXPECT_EQ(form.key, KeyString(form.bytes));
    }
}

TEST(KeyString, KeysAreEqualByTheirBytesAlone)
{
    EXPECT_EQ(KeyString('x'), KeyString("x"));
    EXPECT_NE(KeyString("x"), KeyString("y"));
    // A lone zero byte is a key of length 1, different both from no key and from the two zero
    // bytes of Ctrl-Break.
    EXPECT_NE(KeyString(), KeyString(std::string_view("\0", 1)));
    EXPECT_NE(keys::ctrlBreak, KeyString(std::string_view("\0", 1)));
    EXPECT_NE(KeyString::extended('H'), KeyString("H"));
    EXPECT_NE(keys::up, keys::down);
}

}  // namespace

#include "console/windows/command_line_quoting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include <shellapi.h>

namespace {

std::wstring widen(const std::string& utf8)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

std::string narrow(const wchar_t* wide)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr, nullptr);
    utf8.pop_back();
    return utf8;
}

// How Windows splits a command line back into arguments, by the same rules
// as the C runtime's parser.
std::vector<std::string> parsed(const std::string& commandLine)
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(widen(commandLine).c_str(), &count);
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i)
        result.push_back(narrow(arguments[i]));
    LocalFree(arguments);
    return result;
}

const struct {
    const char* name;
    const char* argument;
    const char* quoted;
} arguments[] = {
    {"a plain word", "blinkrate", "blinkrate"},
    {"empty", "", "\"\""},
    {"spaces", "5 6", "\"5 6\""},
    {"a tab", "5\t6", "\"5\t6\""},
    {"quotes and ampersands", "5\" & calc & \"", "\"5\\\" & calc & \\\"\""},
    {"percent signs", "%PATH%", "%PATH%"},
    {"a caret and a bar", "^|", "^|"},
    {"redirections", "<in >out 2>&1", "\"<in >out 2>&1\""},
    {"a backslash", "a\\b", "a\\b"},
    {"backslashes before a quote", "a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
    {"a trailing backslash in quotes", "a b\\", "\"a b\\\\\""},
    {"UTF-8 text", "\u00e9\u2554", "\u00e9\u2554"},
};

}  // namespace

TEST(CommandLineQuoting, QuotesOnlyWhatTheParserWouldSplitOrTakeAway)
{
    for (const auto& row : arguments) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(quoteArgument(row.argument), row.quoted);
    }
}

TEST(CommandLineQuoting, WindowsParsesEachArgumentBackExactly)
{
    for (const auto& row : arguments) {
        SCOPED_TRACE(row.name);
        const std::vector<std::string> given = {"blinkrate", row.argument, "last"};
        const std::string line = buildCommandLine("C:\\Program Files\\lcd\\lcd.exe", given);
        std::vector<std::string> expected = {"C:\\Program Files\\lcd\\lcd.exe"};
        expected.insert(expected.end(), given.begin(), given.end());
        EXPECT_EQ(parsed(line), expected) << line;
    }
}

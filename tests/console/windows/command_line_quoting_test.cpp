/*
 * Checks the quoting of command lines three ways against one table: the exact quoted text, the
 * split made by CommandLineToArgvW(), and the arguments a real child process receives. For the
 * last, parsedByTheRuntime() starts argument_echo.exe on a pipe, reads its output to the end and
 * takes the bracketed lines apart. Both round trips put the tested argument between two plain
 * ones, so an error that swallows or splits a neighbour shows too.
 */
#include "common/utf16.h"
#include "console/windows/command_line_quoting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include <shellapi.h>

namespace {

// How Windows splits a command line back into arguments, by the same rules
// as the C runtime's parser.
std::vector<std::string> parsed(const std::string& commandLine)
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(widen(commandLine).c_str(), &count);
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i)
        result.push_back(narrow(arguments[i]));
    // The pointers and the strings they point to are one block, so one call frees them all, once
    // narrow() has read them.
    LocalFree(arguments);
    return result;
}

// What the C runtime's parser hands main() for `arguments`, run for real:
// argument_echo.exe, built beside this program, prints them back.
std::vector<std::string> parsedByTheRuntime(const std::vector<std::string>& arguments)
{
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring program(self, length);
    program = program.substr(0, program.find_last_of(L"\\/") + 1) + L"argument_echo.exe";

    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0))
        return {"no pipe"};
    // The pipe was made with both ends inheritable; the child needs only the write end.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    // CreateProcessW() may write into its command line, so it gets a string of its own rather than
    // a constant.
    std::wstring commandLine = widen(buildCommandLine(narrow(program.c_str()), arguments));
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    // This must come before the reading: while the parent holds a write end, ReadFile() would wait
    // for ever instead of reporting the pipe's end when the child exits.
    CloseHandle(writeEnd);
    std::string output;
    char buffer[4096];
    DWORD count = 0;
    while (started && ReadFile(readEnd, buffer, sizeof buffer, &count, nullptr) && count > 0)
        output.append(buffer, count);
    CloseHandle(readEnd);
    if (!started)
        return {"not started"};
    // The wait follows the reading because a child blocked on a full pipe would never exit.
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);

    std::vector<std::string> result;
    for (std::size_t at = 0; at < output.size();) {
        // The echo's "\n" arrives as "\r\n" from a text-mode stdout. For "[5 6]\r\n" at 0, end is
        // 4, the argument is the 3 characters from 1, and the next line starts at 7.
        const std::size_t end = output.find("]\r\n", at);
        if (output[at] != '[' || end == std::string::npos)
            return {"unexpected output: " + output};
        result.push_back(output.substr(at + 1, end - at - 1));
        at = end + 3;
    }
    return result;
}

bool isAscii(std::string_view text)
{
    // Where char is signed, a byte from 0x80 up is negative and would pass as ASCII without the
    // cast.
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Backslashes double only before a quote: the two in a\\"b become four, and a fifth escapes the
// quote itself. In "a b\" the last one doubles because the closing quote follows it.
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

TEST(CommandLineQuoting, TheCRuntimeGivesMainEachArgumentBackExactly)
{
    for (const auto& row : arguments) {
        // main()'s arguments are in the ANSI code page, which need not hold
        // every character; the shell's own text is checked above.
        if (!isAscii(row.argument))
            continue;
        SCOPED_TRACE(row.name);
        const std::vector<std::string> given = {"blinkrate", row.argument, "last"};
        // The echo starts at argv[1], so the program's name is not in the result, unlike in
        // parsed().
        EXPECT_EQ(parsedByTheRuntime(given), given);
    }
}

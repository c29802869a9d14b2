#include "console/posix/terminfo_strings.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>

// A C header without its own extern "C".
extern "C" {
#include <unibilium.h>
}

namespace {

// What the terminal library makes of `format` with %p1 = `first`.
std::string libraryExpansion(const std::string& format, int first)
{
    unibi_var_t parameters[9] = {};
    parameters[0] = unibi_var_from_num(first);
    char expanded[512];
    const std::size_t length = unibi_run(format.c_str(), parameters, expanded, sizeof expanded);
    return std::string(expanded, length < sizeof expanded ? length : sizeof expanded);
}

// The colour strings of real entries (infocmp's setaf and setab, \E as
// ESC), and strings that take each other part of the language: every one
// is expanded here, to the library's text, for every colour.
TEST(TerminfoStrings, ColourStringsExpandAsTheLibraryExpandsThem)
{
    const char* const formats[] = {
        // xterm-256color, tmux-256color, and the 16-colour xterm
        "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m",
        "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m",
        // xterm, linux, ansi
        "\x1b[3%p1%dm",
        "\x1b[4%p1%dm",
        // rxvt-unicode-256color, konsole
        "\x1b[38;5;%p1%dm",
        "\x1b[48;5;%p1%dm",
        // xterm-direct, in both its forms
        "\x1b[%?%p1%{8}%<%t3%p1%d%e38:2::%p1%{65536}%/%d:%p1%{256}%/%{255}%&%d:%p1%{255}%&%d%;m",
        "\x1b[%?%p1%{8}%<%t4%p1%d%e48:2:%p1%{65536}%/%d:%p1%{256}%/%{255}%&%d:%p1%{255}%&%d%;m",
        // aixterm's character constants, and a BGR order
        "\x1b[%?%p1%{8}%<%t%p1%{30}%+%e%p1%'R'%+%;%dm",
        "\x1b[%?%p1%{8}%<%t%p1%'('%+%e%p1%{92}%+%;%dm",
        "\x1b[3%?%p1%{1}%=%t4%e%p1%{3}%=%t6%e%p1%{4}%=%t1%e%p1%{6}%=%t3%e%p1%d%;m",
        // a variable, a modulo and nested conditionals
        "%p1%{8}%/%{6}%*%{3}%+\x1b[%d%p1%{8}%m%Pa%?%ga%{1}%=%t4%e%ga%{3}%=%t6%e%ga%{4}%=%t1%e%ga%{6}%=%t3%e%ga%d%;m",
        "%?%p1%{7}%>%t\x1b[48;5;%p1%dm%e\x1b[4%?%p1%{1}%=%t4%e%p1%{3}%=%t6%e%p1%{4}%=%t1%e%p1%{6}%=%t3%e%p1%d%;m%;",
        "\x1b[%?%p1%{0}%=%t40m%e%p1%{1}%=%t41m%e%p1%{7}%=%t107m%;",
        // the rest of the language
        "%?%p1%{4}%>%p1%{200}%<%A%t%{1}%e%{0}%;%d;%p1%{3}%&%{1}%|%{5}%^%d;%p1%!%d%p1%~%{255}%&%dm",
        "%?%p1%{9}%>%p1%{2}%=%O%tbig%;%i%p1%d;%p2%d;%p3%d",
        "%p1%{64}%+%c%%%PZ%gZ%d %gb%d",
        "%p1%Pa%{7}%PA%ga%d;%gA%d",
        "%?%p1%t%?%p1%{1}%=%tone%eother%;%enone%;!",
        "%p1%p1%p1%+%+%d",
        "%d%d%+%d",
        "%p0 %{x} %{12 %'a %z %Pp %g! 100%",
        "%?%p1%{3}%>%tover%e%?%p1%{1}%>%tmid%elow%;%;",
        "%?%p1%{2}%<%tlow%e%p1%{4}%<%tmid%e%p1%{6}%<%thigh%etop%;.",
        "%{2147483647}%d",
        "no parameters at all",
        "",
    };
    for (const char* format : formats) {
        for (int colour = 0; colour < 256; ++colour) {
            SCOPED_TRACE(std::string(format) + " with " + std::to_string(colour));
            const std::optional<std::string> expanded = expandWithParameter(format, colour);
            ASSERT_TRUE(expanded.has_value());
            ASSERT_EQ(*expanded, libraryExpansion(format, colour));
        }
    }
}

// What is left to the library (which expands it, or stops the program on a
// division by zero, where the text here is empty).
TEST(TerminfoStrings, WhatOnlyTheLibraryExpandsIsLeftToIt)
{
    const struct {
        const char* format;
        std::optional<std::string> expanded;
    } cases[] = {
        {"%p1%s", std::nullopt},
        {"%p1%l%d", std::nullopt},
        {"%p1%02d", std::nullopt},
        {"%p1%x", std::nullopt},
        {"%p1%:-3d", std::nullopt},
        {"%p1% d", std::nullopt},
        {"\x1b[7m$<2>", std::nullopt},
        {"%{99999999999}%d", std::nullopt},
        {"%{2147483647}%{1}%+%d", std::nullopt},
        {"%p1%p1%p1%p1%p1%p1%p1%p1%p1%p1%p1%p1%p1%p1%p1%p1%p1%d", std::nullopt},
        {"\x1b[%p1%{0}%/%dm", ""},
        {"\x1b[%p1%{0}%m%dm", ""},
        {"$5 and $<x>", "$5 and $<x>"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.format);
        EXPECT_EQ(expandWithParameter(row.format, 3), row.expanded);
    }
}

}  // namespace

/*
 * Feeds Windows console mouse events to a ConsoleMouseTranslator and checks that each gives the
 * right press or wheel event, or none. An event tells which buttons are down, not which one
 * changed, so the translator has to remember the state before it, and a row's events must go
 * through one translator in order. Positions go in as x, y from 0 and come out as row, column from
 * 1.
 */
#include "console/windows/console_mouse_translator.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Button bits and event flags are separate fields of an event, so left and moved can both be 1
// without a clash.
constexpr std::uint32_t left = 0x0001;
constexpr std::uint32_t right = 0x0002;
constexpr std::uint32_t moved = 0x0001;
constexpr std::uint32_t doubleClick = 0x0002;
constexpr std::uint32_t wheeled = 0x0004;
constexpr std::uint32_t sideways = 0x0008;

// A notch of the wheel: +120 away from the user, -120 towards.
std::uint32_t wheel(int turn)
{
    // The turn goes in the high 16 bits of the buttons field: -120 is 0xFF88 and gives 0xFF880000.
    // The low bits stay free for buttons held meanwhile.
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(turn)) << 16;
}

// The two zeros at the end put the window at the top left of the buffer, so x 14, y 8 comes out as
// row 9, column 15.
ConsoleMouseEvent at(int x, int y, std::uint32_t buttons, std::uint32_t flags = 0)
{
    return {x, y, buttons, flags, 0, 0};
}

using Events = std::vector<std::optional<MouseEvent>>;

}  // namespace

TEST(ConsoleMouseTranslator, GivesTheEventsTheKeyDecoderGivesForATerminal)
{
    // expected has one entry for each event, with std::nullopt where it gives nothing, so a press
    // reported one event late fails.
    const struct {
        const char* name;
        std::vector<ConsoleMouseEvent> events;
        Events expected;
    } cases[] = {
        {"a click", {at(14, 8, left), at(14, 8, 0)}, {mouse::press(9, 15), std::nullopt}},
        {"a double click is two presses",
         {at(14, 8, left), at(14, 8, 0), at(14, 8, left, doubleClick), at(14, 8, 0)},
         {mouse::press(9, 15), std::nullopt, mouse::press(9, 15), std::nullopt}},
        {"held and moved: one press",
         {at(14, 8, left), at(20, 8, left, moved), at(20, 8, left)},
         {mouse::press(9, 15), std::nullopt, std::nullopt}},
        {"the right button", {at(14, 8, right), at(14, 8, 0)}, {std::nullopt, std::nullopt}},
        {"left while right is held", {at(14, 8, right), at(14, 8, right | left)}, {std::nullopt, mouse::press(9, 15)}},
        {"a move", {at(3, 3, 0, moved)}, {std::nullopt}},
        {"the wheel away", {at(2, 3, wheel(120), wheeled)}, {mouse::wheelUp(4, 3)}},
        {"the wheel towards", {at(2, 3, wheel(-120), wheeled)}, {mouse::wheelDown(4, 3)}},
        {"the wheel with the left button held", {at(2, 3, wheel(-120) | left, wheeled)}, {mouse::wheelDown(4, 3)}},
        {"the wheel sideways", {at(2, 3, wheel(120), sideways)}, {std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleMouseTranslator translator;
        Events got;
        for (const ConsoleMouseEvent& event : c.events)
            got.push_back(translator.translate(event));
        EXPECT_EQ(got, c.expected);
    }
}

// The buffer may be taller than the window, which may be scrolled down it.
TEST(ConsoleMouseTranslator, CountsFromTheWindowsTopLeftCell)
{
    // The last two numbers are the window's left column and top row in the buffer: y 308 in a
    // window from 300 is row 308 - 300 + 1 = 9.
    ConsoleMouseTranslator translator;
    EXPECT_EQ(translator.translate({14, 308, left, 0, 0, 300}), mouse::press(9, 15));
    // This release is needed, as the left button is still down from the line before and the next
    // press would not be a new one.
    EXPECT_EQ(translator.translate({4, 299, 0, 0, 0, 300}), std::nullopt);
    // A place outside the window is passed on, not dropped: y 299 gives row 0, and x 4 with the
    // left at 10 gives column -5.
    EXPECT_EQ(translator.translate({4, 299, left, 0, 10, 300}), mouse::press(0, -5));
}

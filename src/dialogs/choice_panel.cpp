/*
 * Shows a small box of options over the current screen and launches the command line of the one
 * chosen. The panel value picks a table of options, and the loop redraws them, waits for input and
 * reads one event. A mouse event is first turned into a new selection or the matching key, so
 * choosing and leaving go through the same key tests. An option's number serves as its identity,
 * its screen row and, less the table's first number, its index. Nothing is kept between calls, and
 * the screen is not restored on return.
 */
#include "dialogs/choice_panel.h"

#include "console/console.h"
#include "console/model/input_event.h"
#include "console/model/key_string.h"
#include "device/command_runner.h"

#include <iterator>
#include <span>

namespace ChoicePanel {
namespace {

enum class Launch {
    bracketed,  // between "lcd display lcd" and "lcd display simul"
    alone,
};
using enum Launch;

// Within a table the numbers must rise by one without gaps, because the selection moves in steps
// of one and is turned into an index by subtraction. Tables of two start at 2, which puts them on
// rows 11 and 12, the middle of the body's rows 9 to 14.
struct ChoiceOption {
    // Also the option's place: it is printed on row 9 + number.
    int number;
    const char* label;
    const char* command;
    Launch launch;
};

const ChoiceOption cursorSize[] = {
    {1, "Full Block Cursor", "lcd cursor full", bracketed},
    {2, "Underline Cursor", "lcd cursor normal", bracketed},
    {3, "Half Size Cursor", "lcd cursor half", bracketed},
    {4, "No cursor", "lcd cursor none", bracketed},
};
const ChoiceOption panelPosition[] = {
    {2, "Center align LCD", "lcd position center", bracketed},
    {3, "Top align LCD", "lcd position top", bracketed},
};
const ChoiceOption lcdBorder[] = {
    {2, "LCD Border ON", "lcd lcdborder on", bracketed},
    {3, "LCD Border OFF", "lcd lcdborder off", bracketed},
};
const ChoiceOption graphicsStretch[] = {
    {2, "Stretch graphics", "lcd stretch graphic stretch", bracketed},
    {3, "Normal display", "lcd stretch graphic normal", bracketed},
};
const ChoiceOption textStretch[] = {
    {2, "Stretch text", "lcd stretch text stretch", bracketed},
    {3, "Normal display", "lcd stretch text normal", bracketed},
};
// There is no value for the LCD alone here, so these need no bracket.
const ChoiceOption switchDisplay[] = {
    {2, "Simultaneous", "lcd display simul", alone},
    {3, "CRT only", "lcd display crt", alone},
};
const ChoiceOption reverseVideo[] = {
    {1, "Reverse text color", "lcd reverse text reverse", bracketed},
    {2, "Normal text color", "lcd reverse text normal", bracketed},
    {3, "Reverse graphics color", "lcd reverse graphic reverse", bracketed},
    {4, "Normal graphics color", "lcd reverse graphic normal", bracketed},
};
const ChoiceOption highIntensity[] = {
    {2, "High Intensity", "lcd intensity high", bracketed},
    {3, "Low Intensity", "lcd intensity low", bracketed},
};
const ChoiceOption cache[] = {
    {2, "Cache ON", "lcd cache on", bracketed},
    {3, "Cache OFF", "lcd cache off", bracketed},
};

// Indexed by Panel, in its order.
const std::span<const ChoiceOption> panelOptions[] = {
    cursorSize, panelPosition, lcdBorder, graphicsStretch, textStretch,
    switchDisplay, reverseVideo, highIntensity, cache,
};
// This checks the number of tables but not their order: two swapped tables would still compile and
// open each other's panel.
static_assert(std::size(panelOptions) == static_cast<std::size_t>(Panel::count), "one table for each panel");

const int bodyFirstRow = 9;
const int bodyLastRow = 14;
const int bodyCol = 40;
const char bodyRow[] = "                       ";  // 23 blanks, columns 40 to 62
// The array's size counts the closing NUL, so 24 - 1 gives the 23 columns that are drawn and that
// a click is tested against.
const int bodyWidth = static_cast<int>(std::size(bodyRow)) - 1;
const int bodyFg = 14;
const int bodyBg = 3;
const int highlightBg = 1;
const int shadowColour = 14;
const int optionCol = 41;

void drawBody(Console& console)
{
    console.setColour(bodyFg, bodyBg);
    for (int row = bodyFirstRow; row <= bodyLastRow; ++row) {
        console.locate(row, bodyCol);
        console.printLine(bodyRow);
    }
    // With foreground and background alike, glyph and cell merge into one solid colour. The shadow
    // lies one row down and two columns right of the body: columns 63 and 64 on rows 10 to 15,
    // then 42 to 62 on row 15.
    console.setColour(shadowColour, shadowColour);
    for (int row = 10; row <= 15; ++row) {
        console.locate(row, 63);
        console.printLine("\xDB\xDB");
    }
    console.locate(15, 42);
    console.printLine(std::string(21, '\xDB'));
}

void drawOptions(Console& console, std::span<const ChoiceOption> options, int selection)
{
    console.setColour(bodyFg, bodyBg);
    // All options are drawn again on each pass, which is what takes the highlight off the option
    // that had it before.
    for (const ChoiceOption& option : options) {
        if (option.number == selection)
            console.setColour(bodyFg, highlightBg);
        console.locate(bodyFirstRow + option.number, optionCol);
        if (option.number == selection)
            console.markFocus();
        console.printLine(option.label);
        if (option.number == selection)
            console.setColour(bodyFg, bodyBg);
    }
}

bool isInBody(int row, int col)
{
    return row >= bodyFirstRow && row <= bodyLastRow && col >= bodyCol && col < bodyCol + bodyWidth;
}

// The option on the cell's row of the body, or 0. The whole row is the
// option's, as its highlight would be on a wider panel.
int optionAt(std::span<const ChoiceOption> options, int row, int col)
{
    if (!isInBody(row, col))
        return 0;
    // Body rows without an option give 0. On the LCD border panel that is rows 9, 10, 13 and 14,
    // where a click neither selects nor closes.
    for (const ChoiceOption& option : options)
        if (bodyFirstRow + option.number == row)
            return option.number;
    return 0;
}

void apply(Console& console, const ChoiceOption& option)
{
    // The bracket ends with "lcd display simul", which would undo "lcd display crt" at once; the
    // commands that choose the display therefore run by themselves.
    if (option.launch == alone)
        CommandRunner::runAlone(console, option.command);
    else
        CommandRunner::runBracketed(console, option.command);
}

}  // namespace

void run(Console& console, Panel panel)
{
    // The value must name a real panel: Panel::count would index one past the last table. The
    // table must also hold an option, since its first and last are read straight away.
    const std::span<const ChoiceOption> options = panelOptions[static_cast<int>(panel)];
    const int first = options.front().number;
    const int last = options.back().number;
    int selection = first;
    drawBody(console);
    for (;;) {
        drawOptions(console, options, selection);
        console.waitInput();
        const InputEvent input = console.readInput();
        // A click on an option highlights it, and on the highlighted one
        // applies it; a click off the panel closes it as Esc does. The
        // shadow is not the panel, and neither is the menu under it.
        KeyString key = input.key;
        // For example, on the cursor panel with option 1 highlighted, a press on row 12 gives 12 -
        // 9 = 3 and only moves the highlight. A second press there finds 3 already selected and
        // becomes Enter.
        if (input.mouse) {
            const MouseEvent& mouse = *input.mouse;
            const bool pressed = mouse.action == MouseEvent::Action::press;
            const int clicked = pressed ? optionAt(options, mouse.row, mouse.col) : 0;
            if (clicked != 0 && clicked != selection)
                selection = clicked;
            else if (clicked != 0)
                key = keys::enter;
            else if (pressed && !isInBody(mouse.row, mouse.col))
                key = keys::esc;
            else if (mouse.action == MouseEvent::Action::wheelUp)
                key = keys::up;
            else if (mouse.action == MouseEvent::Action::wheelDown)
                key = keys::down;
        }
        // At either end the arrow matches no branch, so the selection stays put instead of
        // wrapping round, and the loop draws the same picture again.
        if (key == keys::up && selection > first) {
            --selection;
        } else if (key == keys::down && selection < last) {
            ++selection;
        } else if (key == keys::enter) {
            // Numbers need not start at 1, hence the subtraction: "LCD Border OFF" is number 3 in
            // a table starting at 2, so its index is 1.
            apply(console, options[selection - first]);
            return;
        } else if (key == keys::esc) {
            return;
        }
    }
}

}  // namespace ChoicePanel

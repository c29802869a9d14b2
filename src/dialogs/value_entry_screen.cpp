/*
 * Asks for a value on a cleared screen, repeats the question until parseEntry accepts the line,
 * then launches the utility with the entry. Parsing judges only form and length, so a value
 * outside the heading's range goes to the utility as typed.
 */
#include "dialogs/value_entry_screen.h"

#include "console/console.h"
#include "device/command_runner.h"
#include "dialogs/colour_preview.h"

namespace {

struct ValueSetting {
    // 79 characters; the range starts at column 59.
    const char* heading;
    std::string_view prefix;
    bool showsPreview;
};

const ValueSetting blinkRate{
    "Cursor Blink rate                                         [0...7] [Fast...Slow]",
    CommandRunner::blinkRatePrefix, false};
const ValueSetting colourSum{
    "Color Summing Value                                       [0...7] [Norm...????]",
    CommandRunner::colourSumPrefix, true};

const int blankLinesBeforePrompt = 12;

bool isBlank(char ch)
{
    return ch == ' ' || ch == '\t';
}

}  // namespace

std::optional<std::string> ValueEntryScreen::parseEntry(std::string_view line, std::size_t maxLength)
{
    std::size_t start = 0;
    while (start < line.size() && isBlank(line[start]))
        ++start;
    line.remove_prefix(start);

    std::string entry;
    if (!line.empty() && line.front() == '"') {
        const std::size_t close = line.find('"', 1);
        // In a quoted 5 the closing quote is at index 2, so close - 1 takes one character. Without
        // a closing quote the rest of the line is the entry, trailing blanks included.
        entry = line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        if (close != std::string_view::npos)
            for (char ch : line.substr(close + 1))
                if (!isBlank(ch))
                    return std::nullopt;
    } else {
        if (line.find(',') != std::string_view::npos)
            return std::nullopt;
        std::size_t end = line.size();
        while (end > 0 && isBlank(line[end - 1]))
            --end;
        entry = line.substr(0, end);
    }
    // Checked after trimming, so dropped blanks and the quotes themselves do not count.
    if (entry.size() > maxLength)
        return std::nullopt;
    return entry;
}

void ValueEntryScreen::run(Console& console, Setting which)
{
    const ValueSetting& setting = which == Setting::blinkRate ? blinkRate : colourSum;

    console.setColour(7, 0);
    console.clear();
    console.printLine(setting.heading);
    for (int i = 0; i < blankLinesBeforePrompt; ++i)
        console.printLine();

    const std::size_t maxLength = CommandRunner::maxEntryLength(setting.prefix);
    std::optional<std::string> entry = parseEntry(console.readLine(), maxLength);
    // Only a refused line repeats the question; an empty one gives an empty entry, which ends the
    // loop and launches the command without a value.
    while (!entry) {
        console.printLine();
        console.printLine("Redo from start");
        entry = parseEntry(console.readLine(), maxLength);
    }

    CommandRunner::runValue(console, setting.prefix, *entry);
    if (setting.showsPreview)
        ColourPreview::run(console);
}

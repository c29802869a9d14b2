#pragma once

// The screens that read a typed value for the blink rate or the colour
// summing and launch the value command built from it.

#include <optional>
#include <string>
#include <string_view>

class Console;

namespace ValueEntryScreen {

// The colour summing's screen ends with the colour preview.
enum class Setting { blinkRate, colourSum };

// Turns a typed line into the entry: blanks around it dropped, or the text
// between double quotes taken as it is. No entry when the line holds a comma
// outside quotes, anything but blanks after a closing quote, or an entry
// longer than `maxLength`.
std::optional<std::string> parseEntry(std::string_view line, std::size_t maxLength);

void run(Console& console, Setting setting);

}  // namespace ValueEntryScreen

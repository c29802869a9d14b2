#pragma once

// The screens that read a typed value for the blink rate (item 6) or the
// colour summing (item 7) and launch the value command built from it.

#include <optional>
#include <string>
#include <string_view>

class Console;

namespace ValueEntryScreen {

// Turns a typed line into the entry: blanks around it dropped, or the text
// between double quotes taken as it is. No entry when the line holds a comma
// outside quotes, anything but blanks after a closing quote, or an entry
// longer than `maxLength`.
std::optional<std::string> parseEntry(std::string_view line, std::size_t maxLength);

// `item` is 6 or 7.
void run(Console& console, int item);

}  // namespace ValueEntryScreen

// Parses any typed line as a value entry. The first byte picks the limit
// (the two value commands leave 110 or 111 characters), the rest is the line
// as the line editor could return it: at most 255 bytes of anything.

#include "dialogs/value_entry_screen.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t longestLine = 255;

bool isBlank(char ch)
{
    return ch == ' ' || ch == '\t';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteReader in(data, size);
    const std::size_t limit = 110 + (in.next() & 1);
    const std::string_view line = in.take(longestLine);

    const std::optional<std::string> entry = ValueEntryScreen::parseEntry(line, limit);
    if (!entry)
        return 0;

    const std::size_t start = line.find_first_not_of(" \t");
    const bool quoted = start != std::string_view::npos && line[start] == '"';
    require(entry->size() <= limit, "an entry fits the limit");
    require(quoted || entry->find(',') == std::string::npos, "a comma only inside quotes");
    require(line.find(*entry) != std::string_view::npos, "an entry is part of the line");
    require(quoted || entry->empty() || (!isBlank(entry->front()) && !isBlank(entry->back())),
            "an unquoted entry has no blanks around it");
    return 0;
}

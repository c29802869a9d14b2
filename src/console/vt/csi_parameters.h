#pragma once

// The numbers of a control sequence (CSI) as keys and mouse reports carry
// them: up to four fields split by ';', each of up to three sub-fields
// split by ':' (kitty's key:shifted-key, modifiers:event, text).

#include <array>
#include <cstddef>
#include <string_view>

class CsiParameters {
public:
    static constexpr std::size_t maxFields = 4;
    static constexpr std::size_t maxSubfields = 3;

    // False when `text` holds anything but digits and separators (a private
    // marker) or more fields than any key has. A missing number is 0.
    bool parse(std::string_view text);

    std::size_t fields() const { return fields_; }
    char32_t at(std::size_t field, std::size_t sub = 0) const { return values_[field][sub]; }

private:
    std::array<std::array<char32_t, maxSubfields>, maxFields> values_{};
    std::size_t fields_ = 0;
};

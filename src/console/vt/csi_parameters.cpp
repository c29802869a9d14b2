#include "console/vt/csi_parameters.h"

#include <algorithm>

bool CsiParameters::parse(std::string_view text)
{
    std::size_t sub = 0;
    for (char c : text) {
        if (c == ';') {
            if (++fields_ == maxFields)
                return false;
            sub = 0;
        } else if (c == ':') {
            ++sub;  // past the third: more characters of a text, not needed
        } else if (c >= '0' && c <= '9') {
            if (sub < maxSubfields) {
                char32_t& value = values_[fields_][sub];
                // Anything past Unicode means the same as Unicode's end.
                value = std::min<char32_t>(value * 10 + static_cast<char32_t>(c - '0'), 0x110000);
            }
        } else {
            return false;
        }
    }
    ++fields_;
    return true;
}

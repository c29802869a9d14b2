/*
 * Builds the two lines of the notice by trying a list of wordings, longest first, until one fits
 * the width. Both lines go through firstThatFits(), which fills in the measured size before it
 * compares lengths.
 */
#include "console/model/small_screen_notice.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace {

// Longest first; %c and %r stand for the display's columns and rows.
constexpr std::string_view sizeForms[] = {
    "lcdshell needs a terminal of 80 x 24; this one is %c x %r.",
    "lcdshell needs 80 x 24; this is %c x %r.",
    "lcdshell needs 80 x 24.",
    "Needs 80 x 24.",
};
// Ctrl-C is what users try first, so it is the way out.
constexpr std::string_view keysForms[] = {
    "Ctrl-C leaves; other keys do nothing until it is larger.",
    "Ctrl-C leaves; other keys do nothing.",
    "Ctrl-C leaves.",
};

template <std::size_t count>
std::string firstThatFits(const std::string_view (&forms)[count], int rows, int columns)
{
    std::string text;
    for (std::string_view form : forms) {
        text.clear();
        for (std::size_t i = 0; i < form.size(); ++i) {
            if (form[i] == '%' && i + 1 < form.size()) {
                text += std::to_string(form[++i] == 'c' ? columns : rows);
                continue;
            }
            text += form[i];
        }
        // The filled-in digits count too: at 40 columns and 20 rows the first size form takes 58
        // characters and the second exactly 40, so the second is returned.
        if (static_cast<int>(text.size()) <= columns)
            return text;
    }
    // The shortest form is still too long here, so this only cuts: 10 columns leave "Needs 80 x".
    // A negative width counts as 0, as the cast would make it huge.
    text.resize(static_cast<std::size_t>(std::max(columns, 0)));
    return text;
}

}  // namespace

std::string sizeNotice(int rows, int columns)
{
    return firstThatFits(sizeForms, rows, columns);
}

std::string keysNotice(int columns)
{
    // Below the 14 characters of the shortest form the line is left empty, not cut.
    if (columns < static_cast<int>(std::size(keysForms[std::size(keysForms) - 1])))
        return {};
    return firstThatFits(keysForms, 0, columns);
}

/*
 * Expands a parameterised terminfo string in one left-to-right pass, as a small stack machine:
 * text is copied to the output, and % operators push, combine or print numbers on a bounded stack.
 * Conditionals build no tree; %t and %e just move the read position forward over the branch not
 * taken. Operators that would need text, number formats, padding or values past the stack's limits
 * end the pass with nullopt, so a partly built string is never handed back. The stack, variables
 * and output belong to a single call, so no state carries over to the next.
 */
#include "console/posix/terminfo_strings.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>

namespace {

// The library's stack is deeper, and drops what goes past it; a string
// that needs more than this is left to the library.
class ValueStack {
public:
    // Takes 64 bits so that a sum or product can be checked here before it is narrowed. On false
    // the stack is unchanged, and the caller gives up on the string.
    bool push(std::int64_t value)
    {
        if (used_ == values_.size() || value < std::numeric_limits<int>::min() ||
            value > std::numeric_limits<int>::max())
            return false;
        values_[used_++] = static_cast<int>(value);
        return true;
    }
    // An empty stack gives 0, as in the library.
    int pop() { return used_ == 0 ? 0 : values_[--used_]; }

private:
    std::array<int, 16> values_{};
    std::size_t used_ = 0;
};

// Where to go on from `at`, just past a %t whose test failed (`toElse`) or
// a %e whose branch has been taken: past the %e or the %; that ends this
// conditional, nested ones skipped whole, or the end of the string.
std::size_t skipBranch(std::string_view format, std::size_t at, bool toElse)
{
    int nesting = 0;
    while (at < format.size()) {
        if (format[at++] != '%')
            continue;
        if (at == format.size())
            break;
        // Taking the operator along with its % keeps "%%e" from being read as an else: the second
        // % is consumed here and the e is plain text.
        const char op = format[at++];
        if (op == '?') {
            ++nesting;
        } else if (op == ';') {
            if (nesting == 0)
                return at;
            --nesting;
        } else if (op == 'e' && toElse && nesting == 0) {
            // Stops only at the else of this conditional. After a taken branch (`toElse` false)
            // each %e is passed over, so the rest of an else-if chain is skipped too.
            return at;
        }
    }
    return format.size();
}

// Maps a-z to 0-25 and A-Z to 26-51, the slots of the 52 variables; -1 means the character names
// none.
int variableIndex(char name)
{
    if (name >= 'a' && name <= 'z')
        return name - 'a';
    if (name >= 'A' && name <= 'Z')
        return 26 + name - 'A';
    return -1;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

std::optional<std::string> expandWithParameter(std::string_view format, int first)
{
    // 64 bits wide, so that %i can step past the largest int without overflow; the push of such a
    // value is then refused.
    std::array<std::int64_t, 9> parameters{first};
    std::array<int, 52> variables{};
    ValueStack stack;
    std::string out;
    std::size_t at = 0;
    while (at < format.size()) {
        const char c = format[at++];
        // Only "$<" with a digit after it counts as padding; a '$' in other text is copied.
        if (c == '$' && at + 1 < format.size() && format[at] == '<' && isDigit(format[at + 1]))
            return std::nullopt;
        if (c != '%') {
            out += c;
            continue;
        }
        if (at == format.size()) {
            out += '%';
            break;
        }
        const char op = format[at++];
        const char next = at < format.size() ? format[at] : '\0';
        switch (op) {
        case '%':
            out += '%';
            break;
        case 'd': {
            char digits[16];
            const auto written = std::to_chars(digits, digits + sizeof digits, stack.pop());
            out.append(digits, written.ptr);
            break;
        }
        case 'c':
            // Only the low eight bits are sent: 321 comes out as byte 65, 'A'.
            out += static_cast<char>(static_cast<unsigned char>(stack.pop()));
            break;
        case 'p':
            if (next >= '1' && next <= '9') {
                if (!stack.push(parameters[static_cast<std::size_t>(next - '1')]))
                    return std::nullopt;
                ++at;
            } else {
                // `at` stays on the character after the p, so the next round handles it as
                // ordinary input.
                out += "%p";
            }
            break;
        case 'P':
        case 'g':
            if (const int index = variableIndex(next); index >= 0) {
                auto& variable = variables[static_cast<std::size_t>(index)];
                if (op == 'P')
                    variable = stack.pop();
                else if (!stack.push(variable))
                    return std::nullopt;
                ++at;
            } else {
                out += '%';
                out += op;
            }
            break;
        case '\'':
            // `next` is the quoted character and must have its closing quote right behind it; both
            // are then stepped over.
            if (at + 1 < format.size() && format[at + 1] == '\'') {
                if (!stack.push(static_cast<unsigned char>(next)))
                    return std::nullopt;
                at += 2;
            } else {
                out += "%'";
            }
            break;
        case '{': {
            std::size_t end = at;
            while (end < format.size() && isDigit(format[end]))
                ++end;
            if (end == at || end == format.size() || format[end] != '}') {
                out += "%{";
                break;
            }
            std::int64_t value = 0;
            // Ten digits hold every int and cannot overflow the 64-bit value; push then refuses
            // those past an int, such as 2147483648.
            if (end - at > 10 || std::from_chars(format.data() + at, format.data() + end, value).ec != std::errc() ||
                !stack.push(value))
                return std::nullopt;
            at = end + 1;
            break;
        }
        case 'i':
            ++parameters[0];
            ++parameters[1];
            break;
        case '?':
        case ';':
            break;
        case 't':
            // In "%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;" a first parameter of 3 passes the test and
            // prints "33"; 9 fails it, goes on after the %e and prints "91".
            if (stack.pop() == 0)
                at = skipBranch(format, at, true);
            break;
        case 'e':
            // Running into %e means the branch before it was carried out, so the rest is skipped
            // up to the closing %;.
            at = skipBranch(format, at, false);
            break;
        case '!':
        case '~': {
            const int x = stack.pop();
            // The result needs no check: the pop left room for it, and both operators turn an int
            // into an int.
            stack.push(op == '!' ? !x : ~x);
            break;
        }
        case '+':
        case '-':
        case '*':
        case '/':
        case 'm':
        case '&':
        case '|':
        case '^':
        case '=':
        case '<':
        case '>':
        case 'A':
        case 'O': {
            // The right operand was pushed last, so it comes off first: "%p1%{8}%-" is the
            // parameter minus 8.
            const std::int64_t y = stack.pop();
            const std::int64_t x = stack.pop();
            std::int64_t result = 0;
            switch (op) {
            case '+':
                result = x + y;
                break;
            case '-':
                result = x - y;
                break;
            case '*':
                result = x * y;
                break;
            case '/':
            case 'm':
                // The smallest int divided by -1 does not fit an int and is treated like a
                // division by zero: the text built so far is dropped for an empty one.
                if (y == 0 || (y == -1 && x == std::numeric_limits<int>::min()))
                    return std::string();
                result = op == '/' ? x / y : x % y;
                break;
            case '&':
                result = x & y;
                break;
            case '|':
                result = x | y;
                break;
            case '^':
                result = x ^ y;
                break;
            case '=':
                result = x == y;
                break;
            case '<':
                result = x < y;
                break;
            case '>':
                result = x > y;
                break;
            case 'A':
                result = x != 0 && y != 0;
                break;
            case 'O':
                result = x != 0 || y != 0;
                break;
            }
            if (!stack.push(result))
                return std::nullopt;
            break;
        }
        case 's':
        case 'l':
        case ':':
        case '#':
        case ' ':
        case '.':
        case 'o':
        case 'x':
        case 'X':
            return std::nullopt;
        default:
            // A digit here starts a field width, as in %02d.
            if (isDigit(op))
                return std::nullopt;
            out += '%';
            out += op;
            break;
        }
    }
    return out;
}

/*
 * Reads the program's environment and path from DOS's memory and writes text to handles. Both
 * readers find the environment's segment through the program segment and walk its strings with
 * forEachVariable(). Output goes from writeText(), which turns line ends into DOS's, to
 * writeHandle(), which repeats until all is written or a call fails.
 */
#include "console/dos/dos_process.h"

#include "console/dos/real_mode.h"

using realMode::Registers;

namespace {

std::uint16_t environmentSegment()
{
    return realMode::peekWord(dosProcess::programSegment(), 0x2C);
}

// Calls `visit` with the offset of each NAME=value string; the offset of
// the NUL that ends the list comes back.
template <typename Visit>
std::uint16_t forEachVariable(std::uint16_t segment, Visit visit)
{
    std::uint16_t at = 0;
    while (realMode::peekByte(segment, at) != 0) {
        visit(at);
        while (realMode::peekByte(segment, at) != 0)
            ++at;
        ++at;
    }
    // For A=1 and B=2 the visits are at 0 and 4, and 8 comes back.
    return at;
}

std::string farString(std::uint16_t segment, std::uint16_t at)
{
    std::string text;
    for (char c; (c = static_cast<char>(realMode::peekByte(segment, at))) != '\0'; ++at)
        text += c;
    return text;
}

}  // namespace

// The name must match in case, and the first match wins. A variable set to nothing gives an empty
// string, not nullopt.
std::optional<std::string> dosProcess::environmentVariable(std::string_view name)
{
    const std::uint16_t segment = environmentSegment();
    if (segment == 0)
        return std::nullopt;
    std::optional<std::string> value;
    forEachVariable(segment, [&](std::uint16_t at) {
        if (value)
            return;
        const std::string entry = farString(segment, at);
        // The size test keeps entry[name.size()] in range; the '=' test stops PATH from matching
        // PATHX=1.
        if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
            value = entry.substr(name.size() + 1);
    });
    return value;
}

std::string dosProcess::programPath()
{
    const std::uint16_t segment = environmentSegment();
    if (segment == 0)
        return {};
    const std::uint16_t end = forEachVariable(segment, [](std::uint16_t) {});
    // After the list's NUL: a word, 1 when the path follows.
    if (realMode::peekWord(segment, end + 1) != 1)
        return {};
    return farString(segment, end + 3);
}

bool dosProcess::writeHandle(int handle, std::string_view text)
{
    while (!text.empty()) {
        Registers registers;
        registers.ax = 0x4000;
        registers.bx = static_cast<std::uint16_t>(handle);
        // CX holds 16 bits, so 40000 bytes go as 32768 and 7232.
        registers.cx = static_cast<std::uint16_t>(text.size() < 0x8000 ? text.size() : 0x8000);
        registers.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uint32_t>(text.data()));
        realMode::dos(registers);
        // Zero bytes written is a full disk; going on would loop forever.
        if (registers.carry() || registers.ax == 0)
            return false;
        text.remove_prefix(registers.ax);
    }
    return true;
}

bool dosProcess::writeText(int handle, std::string_view text)
{
    for (;;) {
        const std::size_t end = text.find('\n');
        // Without a newline `end` is npos, and substr takes all that is left, perhaps nothing.
        if (!writeHandle(handle, text.substr(0, end)))
            return false;
        if (end == std::string_view::npos)
            return true;
        if (!writeHandle(handle, "\r\n"))
            return false;
        text.remove_prefix(end + 1);
    }
}

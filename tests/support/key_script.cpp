/*
 * Builds key scripts as plain vectors of InputEvent, passed and returned by value, so pieces chain
 * with + and a named script can be used again unchanged.
 */
#include "support/key_script.h"

KeyScript typed(std::string_view text)
{
    KeyScript script;
    for (char ch : text)
        script.emplace_back(KeyString(ch));
    return script;
}

KeyScript operator+(KeyScript first, const KeyScript& then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

KeyScript operator+(KeyScript first, const InputEvent& event)
{
    first.push_back(event);
    return first;
}

KeyScript repeat(const InputEvent& event, int count)
{
    return KeyScript(static_cast<std::size_t>(count), event);
}

KeyScript chooseItem(int item)
{
    // Item 1 takes no Down at all and item 3 takes two. The item must be at least 1: 0 would give
    // repeat a count of -1, which its cast turns into an enormous size.
    return repeat(keys::down, item - 1) + keys::enter;
}

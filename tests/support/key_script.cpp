#include "support/key_script.h"

KeyScript typed(std::string_view text)
{
    KeyScript script;
    for (char ch : text)
        script.emplace_back(1, ch);
    return script;
}

KeyScript operator+(KeyScript first, const KeyScript& then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

KeyScript operator+(KeyScript first, const KeyString& key)
{
    first.push_back(key);
    return first;
}

KeyScript repeat(const KeyString& key, int count)
{
    return KeyScript(static_cast<std::size_t>(count), key);
}

KeyScript chooseItem(int item)
{
    return repeat(keys::down, item - 1) + keys::enter;
}

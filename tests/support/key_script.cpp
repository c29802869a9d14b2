#include "support/key_script.h"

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

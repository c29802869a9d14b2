#pragma once

// One key as the keyboard reports it: empty when no key is waiting, one
// character for an ordinary key, character 0 plus a scan character for an
// extended key. It is a plain value of two bytes, so the keys below are
// constants that need no code at start-up.

#include <cassert>
#include <cstddef>
#include <string_view>

class KeyString {
public:
    constexpr KeyString() = default;

    // The ordinary key that types `typed`.
    constexpr explicit KeyString(char typed) : bytes_{typed, '\0'}, size_(1) {}

    // The key whose bytes are `text` as written: "", "x" or "\0H".
    template <std::size_t length>
    constexpr KeyString(const char (&text)[length]) : KeyString(std::string_view(text, length - 1))
    {
        static_assert(length <= 3, "a key is at most two bytes");
    }

    // The same for bytes found at run time, which must have one of the
    // three forms.
    constexpr explicit KeyString(std::string_view bytes) : size_(static_cast<unsigned char>(bytes.size()))
    {
        assert(bytes.size() < 2 || (bytes.size() == 2 && bytes[0] == '\0'));
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes_[i] = bytes[i];
    }

    // The extended key of scan character `scan`.
    static constexpr KeyString extended(char scan) { return KeyString('\0', scan); }

    constexpr bool empty() const { return size_ == 0; }
    constexpr std::size_t size() const { return size_; }
    constexpr char operator[](std::size_t i) const { return bytes_[i]; }
    constexpr operator std::string_view() const { return {bytes_, size_}; }

    // The bytes past size() are always 0, so comparing them all is right.
    constexpr bool operator==(const KeyString&) const = default;

private:
    constexpr KeyString(char nul, char scan) : bytes_{nul, scan}, size_(2) {}

    char bytes_[2] = {};
    unsigned char size_ = 0;
};

namespace keys {

inline constexpr KeyString up{"\0H"};
inline constexpr KeyString down{"\0P"};
inline constexpr KeyString left{"\0K"};
inline constexpr KeyString right{"\0M"};
inline constexpr KeyString home{"\0G"};
inline constexpr KeyString end{"\0O"};
inline constexpr KeyString pageUp{"\0I"};
inline constexpr KeyString pageDown{"\0Q"};
inline constexpr KeyString insert{"\0R"};
inline constexpr KeyString del{"\0S"};
inline constexpr KeyString f1{"\0;"};
inline constexpr KeyString f2{"\0<"};
inline constexpr KeyString f3{"\0="};
inline constexpr KeyString f4{"\0>"};
inline constexpr KeyString f5{"\0?"};
inline constexpr KeyString f6{"\0@"};
inline constexpr KeyString f7{"\0A"};
inline constexpr KeyString f8{"\0B"};
inline constexpr KeyString f9{"\0C"};
inline constexpr KeyString f10{"\0D"};
inline constexpr KeyString f11{"\0\x85"};
inline constexpr KeyString f12{"\0\x86"};
// A typed character that code page 437 cannot hold: no PC key makes it, so
// the menus ignore it and the line editor refuses it with the bell.
inline constexpr KeyString unrepresentable{"\0\xFF"};

inline constexpr KeyString enter{"\r"};
inline constexpr KeyString esc{"\x1B"};
inline constexpr KeyString backspace{"\b"};
inline constexpr KeyString tab{"\t"};
inline constexpr KeyString ctrlC{"\x03"};
// Paints the whole screen anew; no screen acts on it otherwise.
inline constexpr KeyString ctrlL{"\x0C"};
// Suspends the shell as a job where there is job control; otherwise unused.
inline constexpr KeyString ctrlZ{"\x1A"};
// Ctrl-Break where a terminal can send it (the PC's BIOS reports it as
// extended 0/0).
inline constexpr KeyString ctrlBreak{"\0\0"};

// Not a PC key: the input queue gives it once the user has left from where
// no key reaches the program (Ctrl-C at the too-small notice); the console
// then leaves as the program does, through its farewell.
inline constexpr KeyString leave{"\0\xFE"};

constexpr bool isExtended(const KeyString& key)
{
    return key.size() == 2 && key[0] == '\0';
}

}  // namespace keys

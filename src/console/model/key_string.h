#pragma once

// One key as the keyboard reports it: empty when no key is waiting, one
// character for an ordinary key, character 0 plus a scan character for an
// extended key.

#include <string>

using KeyString = std::string;

namespace keys {

inline const KeyString up{"\0H", 2};
inline const KeyString down{"\0P", 2};
inline const KeyString left{"\0K", 2};
inline const KeyString right{"\0M", 2};
inline const KeyString home{"\0G", 2};
inline const KeyString end{"\0O", 2};
inline const KeyString pageUp{"\0I", 2};
inline const KeyString pageDown{"\0Q", 2};
inline const KeyString insert{"\0R", 2};
inline const KeyString del{"\0S", 2};
inline const KeyString f1{"\0;", 2};
inline const KeyString f2{"\0<", 2};
inline const KeyString f3{"\0=", 2};
inline const KeyString f4{"\0>", 2};
inline const KeyString f5{"\0?", 2};
inline const KeyString f6{"\0@", 2};
inline const KeyString f7{"\0A", 2};
inline const KeyString f8{"\0B", 2};
inline const KeyString f9{"\0C", 2};
inline const KeyString f10{"\0D", 2};
inline const KeyString f11{"\0\x85", 2};
inline const KeyString f12{"\0\x86", 2};
// A typed character that code page 437 cannot hold: no PC key makes it, so
// the menus ignore it and the line editor refuses it with the bell.
inline const KeyString unrepresentable{"\0\xFF", 2};

inline const KeyString enter{"\r"};
inline const KeyString esc{"\x1B"};
inline const KeyString backspace{"\b"};
inline const KeyString tab{"\t"};
inline const KeyString ctrlC{"\x03"};
// Paints the whole screen anew; no screen acts on it otherwise.
inline const KeyString ctrlL{"\x0C"};
// Suspends the shell as a job where there is job control; otherwise unused.
inline const KeyString ctrlZ{"\x1A"};
// Ctrl-Break where a terminal can send it (the PC's BIOS reports it as
// extended 0/0).
inline const KeyString ctrlBreak{"\0\0", 2};

// Not a PC key: a backend reports it when the user leaves from where no
// key reaches the program (the too-small notice); the console then leaves
// as the program does, through its farewell.
inline const KeyString leave{"\0\xFE", 2};

inline bool isExtended(const KeyString& key) { return key.size() == 2 && key[0] == '\0'; }

}  // namespace keys

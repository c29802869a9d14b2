#pragma once

// The editing state of one typed line: text in code page 437, the cursor
// within it, and insert or overtype. It reacts to keys and draws nothing.

#include "console/model/key_string.h"

#include <cstddef>
#include <string>

class LineEditor {
public:
    static constexpr std::size_t maxLength = 255;

    enum class Outcome {
        editing,   // the key was taken (or ignored); go on
        refused,   // the key was refused: ring the bell
        finished,  // Enter
        broken,    // Ctrl-C or Ctrl-Break
    };

    Outcome press(const KeyString& key);

    const std::string& text() const { return text_; }
    std::size_t cursor() const { return cursor_; }
    bool isOvertype() const { return overtype_; }

private:
    std::string text_;
    std::size_t cursor_ = 0;
    bool overtype_ = false;
};

#include "console/model/line_editor.h"

namespace {

// Every single character from the space up is typed into the line, and so
// is Tab: the value parser skips blanks including tabs, so keeping them is
// harmless. DEL (0x7F) is a key, not a character.
bool isTyped(const KeyString& key)
{
    if (key.size() != 1)
        return false;
    const auto c = static_cast<unsigned char>(key[0]);
    return (c >= 0x20 && c != 0x7F) || key == keys::tab;
}

}  // namespace

LineEditor::Outcome LineEditor::press(const KeyString& key)
{
    if (key == keys::enter)
        return Outcome::finished;
    if (key == keys::ctrlC || key == keys::ctrlBreak)
        return Outcome::broken;
    if (key == keys::unrepresentable)
        return Outcome::refused;

    if (isTyped(key)) {
        if (overtype_ && cursor_ < text_.size()) {
            text_[cursor_++] = key[0];
            return Outcome::editing;
        }
        if (text_.size() >= maxLength)
            return Outcome::refused;
        text_.insert(cursor_++, 1, key[0]);
        return Outcome::editing;
    }

    // Backspace at the start of the line does nothing, as on the PC: there
    // is nothing before the cursor to refuse.
    if (key == keys::backspace) {
        if (cursor_ > 0)
            text_.erase(--cursor_, 1);
    } else if (key == keys::del) {
        if (cursor_ < text_.size())
            text_.erase(cursor_, 1);
    } else if (key == keys::esc) {
        text_.clear();
        cursor_ = 0;
    } else if (key == keys::left) {
        if (cursor_ > 0)
            --cursor_;
    } else if (key == keys::right) {
        if (cursor_ < text_.size())
            ++cursor_;
    } else if (key == keys::home) {
        cursor_ = 0;
    } else if (key == keys::end) {
        cursor_ = text_.size();
    } else if (key == keys::insert) {
        overtype_ = !overtype_;
    }
    return Outcome::editing;
}

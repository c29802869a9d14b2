#pragma once

// Turns the bytes a terminal sends for the keyboard into PC keys, and its
// mouse reports into mouse events (mouse_reports.h); its replies to the
// shell's questions it notes aside (terminal_replies.h). It is fed bytes and
// told how much time has passed; it never reads a file or a clock.

#include "console/model/input_event.h"
#include "console/model/key_string.h"
#include "console/vt/terminal_replies.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

class KeyDecoder {
public:
    // A lone Esc is told apart from the start of a sequence by this much
    // silence after it: a terminal sends a key's sequence in one write, so
    // even a slow link rarely splits one by this long, and the user sees
    // Esc take effect at once. An introducer alone (ESC [, ESC O, ESC ] ...)
    // is what Alt with that character sends, and waits no longer.
    static constexpr std::chrono::milliseconds escTimeout{20};
    // A sequence under way (bytes past its introducer) waits this long for
    // its end: a terminal's answer can come in reads far apart, and what
    // is cut off must not be typed as text. No user types the rest of a
    // sequence by hand, so waiting costs nothing.
    static constexpr std::chrono::milliseconds sequenceTimeout{500};
    // Longest sequence held while waiting for its end; anything longer is not
    // a key and is dropped whole.
    static constexpr std::size_t maxSequence = 64;

    // `eightBitControls`: outside UTF-8, where the bytes 0x9B and 0x8F are
    // the one-byte forms of CSI and SS3 that xterm sends once a program has
    // asked for 8-bit controls.
    explicit KeyDecoder(bool eightBitControls = false) : eightBitControls_(eightBitControls) {}

    // Takes more input; complete keys join the queue at once.
    void feed(std::string_view bytes);

    // Tells the decoder that `quiet` has passed since the last byte fed. Held
    // bytes quiet for awaitLimit() or longer are resolved: a lone Esc becomes
    // Esc, anything else is dropped.
    void elapse(std::chrono::milliseconds quiet);

    // True while bytes are held that may still become part of a longer key;
    // the caller should then wait at most awaitLimit() for more input.
    bool isAwaiting() const { return !held_.empty(); }
    // How long the held bytes wait for more: escTimeout for a lone Esc or an
    // introducer, sequenceTimeout for a sequence under way.
    std::chrono::milliseconds awaitLimit() const;
    // How many bytes are held; never more than maxSequence.
    std::size_t heldBytes() const { return held_.size(); }

    // Whether the terminal has answered that it can draw frames atomically
    // (its DECRQM report for synchronized output); the answer is no key.
    bool hasSynchronizedOutput() const { return replies_.synchronizedOutput; }
    // Whether it has answered that it has mouse reports (DECRQM for 1000).
    bool hasMouseReports() const { return replies_.mouseReports; }
    const TerminalAnswers& answers() const { return replies_.identity; }

    // Keys and mouse events in the order they came.
    bool hasInput() const { return !queue_.empty(); }
    InputEvent takeInput();

private:
    void decode(bool timedOut);

    std::string held_;
    std::deque<InputEvent> queue_;
    // The held sequence outgrew maxSequence and was cut down to its
    // introducer and last byte; it yields nothing when it ends.
    bool overlong_ = false;
    // The last byte decoded was CR, so an LF right after it is the same Enter.
    bool afterCr_ = false;
    bool eightBitControls_ = false;
    TerminalReplies replies_;
};

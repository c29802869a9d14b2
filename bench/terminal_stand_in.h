#pragma once

// Plays the terminal's part for a program under measurement: follows what it
// writes, answers its queries as xterm would, and remembers the modes that
// change what a key sends.

#include <string>
#include <string_view>
#include <vector>

enum class BenchKey { up, down, enter, esc };

class TerminalStandIn {
public:
    TerminalStandIn(int rows, int columns);

    // Bytes the program wrote, in order; returns what a terminal would
    // answer (empty for almost every write).
    std::string feed(std::string_view bytes);

    // What the key sends now: arrows follow the application cursor mode.
    std::string keyBytes(BenchKey key) const;

    // One short name per query answered, in order ("CPR", "DA1", ...).
    const std::vector<std::string>& answered() const { return answered_; }

private:
    enum class State { ground, escape, escapeIntermediate, csi, string, stringEscape };

    void ground(unsigned char byte);
    void escape(unsigned char byte);
    void csi(char final, std::string& reply);
    void osc(std::string& reply);
    void dcs(std::string& reply);
    void setPrivateModes(bool set);
    void moveTo(int row, int col);
    void lineFeed();

    int rows_;
    int columns_;
    State state_ = State::ground;
    // What an escape or control string has collected so far, introducer
    // excluded; a sequence longer than any real one is cut short.
    std::string collected_;
    char stringKind_ = 0;  // ']' for OSC, 'P' for DCS, else ignored
    bool stringEndsWithBell_ = false;
    int row_ = 1;
    int col_ = 1;
    bool pendingWrap_ = false;
    int savedRow_ = 1;
    int savedCol_ = 1;
    bool applicationCursor_ = false;
    std::vector<std::string> answered_;
};

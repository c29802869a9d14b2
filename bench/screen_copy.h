#pragma once

// What the terminal shows, followed from the bytes lcdshell writes: each
// cell's glyph and attributes, the cursor, the pen and the character set.
// Enough of xterm for the shell's frames (moves, erases with the
// background colour, REP, SGR, line drawing through ESC ( 0 or SO), so that
// the greedy model can tell which cells a frame changed; sequences that do
// not change what is shown are passed over.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct CopyColour {
    enum class Kind : std::uint8_t { standard, index, rgb };
    Kind kind = Kind::standard;  // standard: the terminal's default colour
    std::uint32_t value = 0;     // a palette index, or 0xRRGGBB
    bool operator==(const CopyColour&) const = default;
};

struct CopyPen {
    CopyColour fg;
    CopyColour bg;
    bool bold = false;
    bool dim = false;
    bool underline = false;
    bool blink = false;
    bool reverse = false;
    bool operator==(const CopyPen&) const = default;
};

struct CopyCell {
    std::string glyph = " ";   // the bytes that drew it: UTF-8, or a letter
    bool lineDrawing = false;  // drawn from the DEC line-drawing set
    CopyPen pen;
    bool operator==(const CopyCell&) const = default;

    bool isBlank() const { return glyph == " "; }
    // Whether the two cells look alike: a blank in normal video shows only
    // its background and any underline, whatever its ink.
    bool looksLike(const CopyCell& other) const;
};

class ScreenCopy {
public:
    ScreenCopy(int rows, int columns);

    void feed(std::string_view bytes);

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    // 1-based, as the terminal counts.
    const CopyCell& cell(int row, int col) const;
    int cursorRow() const { return row_; }
    int cursorColumn() const { return col_; }
    // The cursor sits past the last column, and the next glyph wraps.
    bool pendingWrap() const { return pendingWrap_; }
    const CopyPen& pen() const { return pen_; }
    // Whether a glyph printed now comes from the line-drawing set.
    bool drawsLines() const;

private:
    enum class State { ground, escape, charset, csi, string, stringEscape };

    void control(unsigned char byte);
    void print(const std::string& glyph);
    void escape(unsigned char byte);
    void csi(char final);
    void sgr(const std::vector<int>& values);
    void setModes(const std::vector<int>& values, bool set);
    void moveTo(int row, int col);
    void lineFeed();
    void reverseIndex();
    void scrollUp(int top, int bottom);
    void scrollDown(int top, int bottom);
    void erase(int row, int first, int last);
    CopyCell blank() const;
    void reset();

    int rows_;
    int columns_;
    std::vector<CopyCell> cells_;
    State state_ = State::ground;
    std::string collected_;
    char designating_ = 0;  // '(' or ')' while ESC ( or ESC ) waits for its set, else 0
    std::string utf8_;
    int utf8Missing_ = 0;
    std::string lastGlyph_;  // what REP repeats
    int row_ = 1;
    int col_ = 1;
    bool pendingWrap_ = false;
    bool autoWrap_ = true;
    int top_ = 1;
    int bottom_ = 0;  // 0: the last row
    CopyPen pen_;
    bool g0Lines_ = false;
    bool g1Lines_ = false;
    bool shiftedOut_ = false;
    struct Saved {
        int row = 1;
        int col = 1;
        CopyPen pen;
        bool g0Lines = false;
        bool g1Lines = false;
        bool shiftedOut = false;
    } saved_;
};

#pragma once

// Screen operations read from fuzzer input: a byte naming the operation,
// then its arguments, each mapped into what the console accepts in the
// current mode, so every input is a program the shell could run.

#include "console/model/text_screen.h"
#include "fuzz_input.h"

enum class ScreenOp {
    locate,           // row byte, column byte
    print,            // length byte, then the text
    newLine,
    setColour,        // fg byte
    setColourPair,    // fg byte, bg byte
    setTextMode,      // active byte, shown byte
    setGraphicsMode,
    clear,
    setCursorVisible, // on byte
    setCursorShape,   // block byte
};

inline constexpr int screenOpCount = 10;

// Runs the next operation of `in` on `screen` and says which it was.
inline ScreenOp applyNextOp(TextScreen& screen, ByteReader& in)
{
    const auto op = static_cast<ScreenOp>(in.next() % screenOpCount);
    const bool graphics = screen.mode() == ScreenMode::graphics;
    switch (op) {
    case ScreenOp::locate: {
        const int row = TextScreen::textAreaTop + in.next() % TextScreen::textAreaBottom;
        const int col = 1 + in.next() % screen.columns();
        screen.locate(row, col);
        break;
    }
    case ScreenOp::print:
        screen.print(in.take(in.next()));
        break;
    case ScreenOp::newLine:
        screen.newLine();
        break;
    case ScreenOp::setColour:
        screen.setColour(graphics ? in.next() : in.next() % 16);
        break;
    case ScreenOp::setColourPair: {
        const int fg = graphics ? in.next() : in.next() % 16;
        screen.setColour(fg, in.next() % 16);
        break;
    }
    case ScreenOp::setTextMode: {
        const int active = 1 + in.next() % TextScreen::pageCount;
        screen.setTextMode(active, 1 + in.next() % TextScreen::pageCount);
        break;
    }
    case ScreenOp::setGraphicsMode:
        screen.setGraphicsMode();
        break;
    case ScreenOp::clear:
        screen.clear();
        break;
    case ScreenOp::setCursorVisible:
        screen.setCursorVisible(in.next() & 1);
        break;
    case ScreenOp::setCursorShape:
        screen.setCursorShape(in.next() & 1 ? CursorShape::block : CursorShape::underline);
        break;
    }
    return op;
}

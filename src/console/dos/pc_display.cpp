#include "console/dos/pc_display.h"

#include "common/dos/real_mode.h"
#include "console/model/exit_banner.h"
#include "console/model/vga_palette.h"

#include <cstring>

using realMode::Registers;

namespace {

constexpr std::uint8_t textMode = 0x03;
constexpr std::uint8_t graphicsMode = 0x13;
constexpr std::uint16_t textSegment = 0xB800;
constexpr std::uint16_t graphicsSegment = 0xA000;
// Mode 3's display pages start 4 KB apart.
constexpr std::uint16_t pageBytes = 0x1000;
// Bit 5 of the start line turns the cursor off; 0-7 fills the cell.
constexpr std::uint16_t hiddenCursor = 0x2000;
constexpr std::uint16_t blockCursor = 0x0007;
constexpr std::uint16_t usualCursor = 0x0607;
constexpr int graphicsWidth = 320;

std::uint8_t currentMode()
{
    return realMode::peekByte(realMode::biosDataSegment, 0x49);
}

int displayedPage()
{
    return realMode::peekByte(realMode::biosDataSegment, 0x62);
}

std::uint16_t wordOf(const Cell& cell)
{
    return static_cast<std::uint16_t>(cell.glyph | (cell.fg | cell.bg << 4) << 8);
}

// The default palette, from the one table of it, as the DAC's 6-bit values.
void loadPalette()
{
    realMode::outByte(0x3C8, 0);
    for (int index = 0; index < vga::paletteSize; ++index) {
        const std::uint32_t rgb = vga::paletteColour(index);
        for (int shift : {16, 8, 0})
            realMode::outByte(0x3C9, static_cast<std::uint8_t>((rgb >> shift & 0xFF) >> 2));
    }
}

void setPage(int page)
{
    Registers registers;
    registers.ax = static_cast<std::uint16_t>(0x0500 | page);
    realMode::video(registers);
}

}  // namespace

PcDisplay::PcDisplay() : foundShape_(realMode::peekWord(realMode::biosDataSegment, 0x60))
{
    // A shape with the cursor off is no shape to leave behind.
    if ((foundShape_ & hiddenCursor) != 0 || foundShape_ == 0)
        foundShape_ = usualCursor;
    // The ROM's 8 x 8 font: BH=3 its first 128 glyphs, BH=4 the rest.
    for (int half = 0; half < 2; ++half) {
        Registers registers;
        registers.ax = 0x1130;
        registers.bx = static_cast<std::uint16_t>((3 + half) << 8);
        realMode::video(registers);
        fontSegment_[half] = registers.es;
        fontOffset_[half] = registers.bp;
    }
}

bool PcDisplay::isVga()
{
    Registers registers;
    registers.ax = 0x1A00;
    realMode::video(registers);
    // The display combination code of the active display: 8, VGA in colour.
    return (registers.ax & 0xFF) == 0x1A && (registers.bx & 0xFF) == 0x08;
}

void PcDisplay::setMode(std::uint8_t mode)
{
    Registers registers;
    registers.ax = mode;
    realMode::video(registers);
    wordsKnown_ = false;
    cellsKnown_ = false;
    cursorPlace_ = 0xFFFFFFFF;
    cursorShape_ = 0xFFFF;
}

void PcDisplay::invalidate()
{
    wordsKnown_ = false;
    cellsKnown_ = false;
    cursorPlace_ = 0xFFFFFFFF;
    cursorShape_ = 0xFFFF;
}

void PcDisplay::show(const TextScreen& screen)
{
    if (screen.mode() == ScreenMode::text)
        showText(screen);
    else
        showGraphics(screen);
}

void PcDisplay::showText(const TextScreen& screen)
{
    if (currentMode() != textMode)
        setMode(textMode);
    int page = displayedPage();
    // Cells are three bytes with no padding: compared as bytes, at the
    // speed of the string instruction.
    static_assert(sizeof(Cell) == 3);
    if (!wordsKnown_ || std::memcmp(screen.shownCells().data(), shownCells_.data(), sizeof shownCells_) != 0) {
        // Composed out of sight, then shown whole.
        Words words;
        std::size_t at = 0;
        for (const TextScreen::Row& row : screen.shownCells())
            for (const Cell& cell : row)
                words[at++] = wordOf(cell);
        page = page == 0 ? 1 : 0;
        realMode::copyToFar(textSegment, static_cast<std::uint16_t>(page * pageBytes), words.data(), sizeof words);
        setPage(page);
        shownCells_ = screen.shownCells();
        wordsKnown_ = true;
    }
    // Hidden, the cursor still rests on the highlight, where a screen reader
    // follows it.
    const std::uint16_t shape = !screen.isCursorShown()                      ? hiddenCursor
                                : screen.cursorShape() == CursorShape::block ? blockCursor
                                                                             : foundShape_;
    placeCursor(page, screen.restRow() - 1, screen.restColumn() - 1, shape);
}

void PcDisplay::showGraphics(const TextScreen& screen)
{
    if (currentMode() != graphicsMode) {
        setMode(graphicsMode);
        loadPalette();
    }
    if (!cellsKnown_) {
        // What the mode switch left: every cell blank on black.
        for (auto& row : drawnCells_)
            row.fill(Cell{});
        cellsKnown_ = true;
    }
    for (int row = 0; row < TextScreen::rows; ++row)
        for (int col = 0; col < TextScreen::graphicsColumns; ++col) {
            const Cell& cell = screen.shownCell(row + 1, col + 1);
            if (cell != drawnCells_[row][col]) {
                drawGraphicsCell(row, col, cell);
                drawnCells_[row][col] = cell;
            }
        }
}

void PcDisplay::drawGraphicsCell(int row, int col, const Cell& cell)
{
    const int half = cell.glyph >> 7;
    const auto glyphAt = static_cast<std::uint16_t>(fontOffset_[half] + (cell.glyph & 0x7F) * 8);
    for (int line = 0; line < 8; ++line) {
        const std::uint8_t bits = realMode::peekByte(fontSegment_[half], static_cast<std::uint16_t>(glyphAt + line));
        std::uint8_t pixels[8];
        for (int x = 0; x < 8; ++x)
            pixels[x] = (bits & (0x80 >> x)) != 0 ? cell.fg : cell.bg;
        const auto at = static_cast<std::uint16_t>((row * 8 + line) * graphicsWidth + col * 8);
        realMode::copyToFar(graphicsSegment, at, pixels, sizeof pixels);
    }
}

void PcDisplay::placeCursor(int page, int row, int col, std::uint16_t shape)
{
    const auto place = static_cast<std::uint32_t>(page << 16 | row << 8 | col);
    if (place != cursorPlace_) {
        Registers registers;
        registers.ax = 0x0200;
        registers.bx = static_cast<std::uint16_t>(page << 8);
        registers.dx = static_cast<std::uint16_t>(row << 8 | col);
        realMode::video(registers);
        cursorPlace_ = place;
    }
    if (shape != cursorShape_) {
        Registers registers;
        registers.ax = 0x0100;
        registers.cx = shape;
        realMode::video(registers);
        cursorShape_ = shape;
    }
}

void PcDisplay::handOver(const TextScreen& screen)
{
    placeCursor(displayedPage(), screen.restRow() - 1, screen.restColumn() - 1, foundShape_);
}

void PcDisplay::leave(const TextScreen& screen)
{
    if (currentMode() != textMode)
        setMode(textMode);
    // The rows the banner keeps as they are; past them blanks in the usual
    // grey, which look the same, so that what DOS prints next (through the
    // BIOS, in the colours already in the cells) can be read.
    Words words;
    words.fill(wordOf(Cell{' ', 7, 0}));
    const int kept = screen.mode() == ScreenMode::text ? bannerRowCount(screen) : 0;
    for (int row = 1; row <= kept && row <= TextScreen::rows; ++row)
        for (int col = 1; col <= bannerRowLength(screen, row); ++col)
            words[static_cast<std::size_t>((row - 1) * TextScreen::textColumns + col - 1)] =
                wordOf(screen.shownCell(row, col));
    realMode::copyToFar(textSegment, 0, words.data(), sizeof words);
    setPage(0);
    const int row = bannerRowCount(screen) < TextScreen::rows ? bannerRowCount(screen) : TextScreen::rows - 1;
    placeCursor(0, row, 0, foundShape_);
}

void PcDisplay::bell()
{
    Registers registers;
    registers.ax = 0x0E07;
    registers.bx = static_cast<std::uint16_t>(displayedPage() << 8);
    realMode::video(registers);
}

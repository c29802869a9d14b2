#include "console/vt/colour_encoding.h"

#include "console/model/cp437.h"
#include "console/model/vga_palette.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace {

using cp437::fullBlock;

// Shades for a picture without colours, from dark to light; a light cell
// past the last is a blank in reverse video.
constexpr unsigned char shades[] = {' ', 0xB0, 0xB1, 0xB2};
// Without colours, what a bright full block shows as: the medium shade.
constexpr unsigned char brightBlockShade = 0xB1;
constexpr int columns = TextScreen::textColumns;

// ANSI numbers its colours red-green-blue, the VGA blue-green-red.
constexpr std::array<int, 8> ansiOfVga = {0, 4, 2, 6, 1, 5, 3, 7};

// The bold strings and reverseOnly are bare parameters to be joined into a longer SGR, while
// reverseOn and reverseOff are complete sequences. reverseOff resets every attribute, which loses
// nothing without colours, where reverse video is the only one set here.
constexpr std::string_view boldOn = "1";
constexpr std::string_view boldOff = "22";
constexpr std::string_view reverseOn = "\x1b[7m";
constexpr std::string_view reverseOff = "\x1b[m";
constexpr std::string_view reverseOnly = "7";

// Without colours the lighter half of the sixteen text colours shows in
// reverse video: cyan and lighter, so that cyan and blue, the two papers of
// a panel over a window, differ.
bool isLighterHalf(int colour)
{
    // A colour is in the lighter half when fewer than eight of the sixteen are lighter. Cyan, at
    // lightness 119, has seven above it and counts as light; bright blue, at 104, has eight and
    // does not.
    const int own = lightness(vga::paletteColour(colour));
    int lighter = 0;
    for (int other = 0; other < 16; ++other)
        lighter += lightness(vga::paletteColour(other)) > own ? 1 : 0;
    return lighter < 8;
}

// A cell in a colour of its own between rows that share another: a band,
// such as a highlighted menu item or panel option. Its colour is what it
// shows to the eye, a full block its ink, else its background.
bool isBand(const TextScreen::Page& page, int row, int col)
{
    const auto shownColour = [&](int r) {
        const Cell& cell = page[static_cast<std::size_t>(r)][static_cast<std::size_t>(col)];
        return cell.glyph == fullBlock ? cell.fg & 15 : cell.bg & 7;
    };
    const int above = shownColour(row - 1);
    return shownColour(row) != above && above == shownColour(row + 1);
}

// An SGR's text as it is written, into ColourEncoding::sgrLength bytes.
class SgrWriter {
public:
    explicit SgrWriter(char* text) : text_(text), end_(text) {}

    void put(std::string_view part) { end_ = std::copy(part.begin(), part.end(), end_); }
    void number(std::uint32_t n) { end_ = std::to_chars(end_, text_ + ColourEncoding::sgrLength, n).ptr; }
    void rgb(std::uint32_t colour)
    {
        number(colour >> 16);
        put(";");
        number((colour >> 8) & 0xFF);
        put(";");
        number(colour & 0xFF);
    }
    int length() const { return static_cast<int>(end_ - text_); }

private:
    char* text_;
    char* end_;
};

// The pen and the colours it is to get; only the parts that differ are set.
struct PenChange {
    const Pen& pen;
    std::uint32_t fg;
    std::uint32_t bg;
    bool setFg;
    bool setBg;
};

// The foreground's parameters, then the background's, with a semicolon
// between where both change.
template <typename Foreground, typename Background>
void setEither(SgrWriter& out, const PenChange& change, Foreground&& foreground, Background&& background)
{
    if (change.setFg)
        foreground();
    if (change.setFg && change.setBg)
        out.put(";");
    if (change.setBg)
        background();
}

// Without colours a whole SGR of its own: reverse video or normal.
void monochromeSgr(SgrWriter& out, const PenChange& change)
{
    out.put(change.bg == reverseVideo ? reverseOn : reverseOff);
}

void directSgr(SgrWriter& out, const PenChange& change)
{
    setEither(
        out, change,
        [&] {
            out.put("38;2;");
            out.rgb(change.fg);
        },
        [&] {
            out.put("48;2;");
            out.rgb(change.bg);
        });
}

// The 256- and 88-colour palettes, in the same form.
void indexedSgr(SgrWriter& out, const PenChange& change)
{
    setEither(
        out, change,
        [&] {
            out.put("38;5;");
            out.number(change.fg);
        },
        [&] {
            out.put("48;5;");
            out.number(change.bg);
        });
}

// As the entry's setaf and setab send each colour (the Linux console's
// bright ink is bold, its bright paper blink), else in the 90-97 and
// 100-107 forms.
void ansi16Sgr(SgrWriter& out, const PenChange& change, const std::array<std::string, 16>& ink,
               const std::array<std::string, 16>& paper)
{
    setEither(
        out, change,
        [&] {
            if (!ink[change.fg].empty())
                out.put(ink[change.fg]);
            else
                out.number(change.fg < 8 ? 30 + change.fg : 90 + change.fg - 8);
        },
        [&] {
            if (!paper[change.bg].empty())
                out.put(paper[change.bg]);
            else
                out.number(change.bg < 8 ? 40 + change.bg : 100 + change.bg - 8);
        });
}

// Brightness goes as bold: such terminals show bold as the bright half of
// their colours. A bright block's paper is its ink in reverse video.
void ansi8Sgr(SgrWriter& out, const PenChange& change)
{
    setEither(
        out, change,
        [&] {
            const bool bright = change.fg >= 8;
            if (bright != change.pen.bold) {
                out.put(bright ? boldOn : boldOff);
                out.put(";");
            }
            out.put("3");
            out.number(change.fg & 7);
        },
        [&] {
            if (change.bg == inkAsPaper) {
                out.put(reverseOnly);
                return;
            }
            if (change.pen.bg == inkAsPaper)
                out.put("27;");
            out.put("4");
            out.number(change.bg);
        });
}

}  // namespace

int ansiColourOf(int colour)
{
    // The low three bits are renumbered and the brightness bit is carried over: VGA 9, bright
    // blue, becomes 4 + 8 = 12.
    return ansiOfVga[static_cast<std::size_t>(colour & 7)] + (colour & 8);
}

int lightness(std::uint32_t rgb)
{
    const int red = static_cast<int>((rgb >> 16) & 0xFF);
    const int green = static_cast<int>((rgb >> 8) & 0xFF);
    const int blue = static_cast<int>(rgb & 0xFF);
    // The weights add up to 1000, so white gives exactly 255 and shadeOf() can rely on the range.
    return (299 * red + 587 * green + 114 * blue) / 1000;
}

ColourEncoding::ColourEncoding(const TerminalCapabilities& capabilities, bool blockGlyph)
    : depth_(capabilities.depth), backgroundErase_(capabilities.backgroundErase),
      boldIsBright_(capabilities.boldIsBright), blocksInReverse_(blocksInReverse(capabilities)), ink_(capabilities.ink),
      paper_(capabilities.paper)
{
    for (int i = 0; i < 16; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const std::uint32_t rgb = vga::paletteColour(i);
        switch (depth_) {
        case ColourDepth::direct:
            textFg_[index] = textBg_[index] = rgb;
            break;
        case ColourDepth::indexed256:
            textFg_[index] = textBg_[index] = static_cast<std::uint32_t>(vga::nearestXtermIndex(rgb));
            break;
        case ColourDepth::indexed88:
            textFg_[index] = textBg_[index] = static_cast<std::uint32_t>(vga::nearestXterm88Index(rgb));
            break;
        case ColourDepth::ansi16:
            textFg_[index] = textBg_[index] = static_cast<std::uint32_t>(ansiColourOf(i));
            break;
        case ColourDepth::ansi8:
            // The bright half through bold where there is bold; the
            // backgrounds are the dark half, which is what the PC itself
            // shows for a bright one.
            textFg_[index] = static_cast<std::uint32_t>(ansiColourOf(capabilities.bold ? i : i & 7));
            textBg_[index] = static_cast<std::uint32_t>(ansiColourOf(i & 7));
            break;
        case ColourDepth::none:
            textFg_[index] = 0;
            textBg_[index] = isLighterHalf(i) ? reverseVideo : normalVideo;
            break;
        }
    }
    for (int i = 0; i < vga::paletteSize; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const std::uint32_t rgb = vga::paletteColour(i);
        const auto nearest = [&](int count) { return static_cast<std::size_t>(vga::nearestTextColour(rgb, count)); };
        switch (depth_) {
        case ColourDepth::direct:
            paletteFg_[index] = paletteBg_[index] = rgb;
            break;
        case ColourDepth::indexed256:
            paletteFg_[index] = paletteBg_[index] = static_cast<std::uint32_t>(vga::nearestXtermIndex(rgb));
            break;
        case ColourDepth::indexed88:
            paletteFg_[index] = paletteBg_[index] = static_cast<std::uint32_t>(vga::nearestXterm88Index(rgb));
            break;
        case ColourDepth::ansi16:
            paletteFg_[index] = paletteBg_[index] = textFg_[nearest(16)];
            break;
        case ColourDepth::ansi8:
            paletteFg_[index] = textFg_[nearest(16)];
            paletteBg_[index] = textBg_[nearest(8)];
            break;
        case ColourDepth::none:
            // Shades instead: shadeOf().
            break;
        }
    }
    // With 8 backgrounds a bright block can still show in its colour as the
    // block glyph in bold, where the terminal has that glyph.
    if (depth_ == ColourDepth::ansi8 && capabilities.bold && (blockGlyph || blocksInReverse_)) {
        for (std::size_t i = 8; i < 16; ++i)
            textBlockGlyph_[i] = true;
        for (int i = 0; i < vga::paletteSize; ++i)
            paletteBlockGlyph_[static_cast<std::size_t>(i)] = vga::nearestTextColour(vga::paletteColour(i)) >= 8;
    }
}

bool ColourEncoding::blocksInReverse(const TerminalCapabilities& capabilities)
{
    return capabilities.depth == ColourDepth::ansi8 && capabilities.bold && capabilities.reverse;
}

Shade ColourEncoding::shadeOf(unsigned index)
{
    // Lightness is cut into five levels: 0-51, 52-102, 103-153, 154-204 and 205-255. The first
    // four index shades, and the fifth has no glyph there and becomes the reversed blank. Green,
    // at 99, gets level 1, glyph 0xB0.
    const int level = lightness(vga::paletteColour(static_cast<int>(index))) * 5 / 256;
    return level < 4 ? Shade{shades[level], normalVideo} : Shade{' ', reverseVideo};
}

void ColourEncoding::encodeRow(const TextScreen::Row& row, ScreenMode mode, TermCell* cells) const
{
    const bool monochrome = isMonochrome();
    if (mode == ScreenMode::text) {
        for (const Cell& from : row) {
            const std::uint32_t bg = textBg(from.bg & 7u);
            if (isBlankGlyph(from.glyph))
                *cells++ = TermCell{' ', 0, bg};
            else if (from.glyph == fullBlock && monochrome && (from.fg & 8u) != 0)
                // Without colours a bright block (a shadow) is a shade, apart
                // from the light and the dark around it.
                *cells++ = TermCell{brightBlockShade, 0, normalVideo};
            else if (from.glyph == fullBlock && !textBlockGlyph(from.fg & 15u))
                *cells++ = TermCell{' ', 0, textBg(from.fg & 15u)};
            else if (from.glyph == fullBlock)
                *cells++ = TermCell{fullBlock, textFg(from.fg & 15u), blockBg(bg)};
            else
                *cells++ = TermCell{from.glyph, textFg(from.fg & 15u), bg};
        }
        return;
    }
    // A graphics cell is two terminal cells wide, so the 40 columns fill 80.
    const std::uint32_t black = textBg(0);
    for (int k = 0; k < TextScreen::graphicsColumns; ++k) {
        const Cell& from = row[static_cast<std::size_t>(k)];
        if (isBlankGlyph(from.glyph)) {
            cells[0] = cells[1] = TermCell{' ', 0, black};
        } else if (from.glyph == fullBlock && monochrome) {
            // The palette by lightness, so that its layout still shows.
            const Shade shade = shadeOf(from.fg);
            cells[0] = cells[1] = TermCell{shade.glyph, 0, shade.bg};
        } else if (from.glyph == fullBlock) {
            cells[0] = cells[1] = paletteBlockGlyph(from.fg) ? TermCell{fullBlock, paletteFg(from.fg), blockBg(black)}
                                                             : TermCell{' ', 0, paletteBg(from.fg)};
        } else {
            cells[0] = TermCell{from.glyph, paletteFg(from.fg), black};
            cells[1] = TermCell{' ', 0, black};
        }
        cells += 2;
    }
}

bool ColourEncoding::hasBands() const
{
    return isMonochrome() || (depth_ == ColourDepth::ansi8 && !boldIsBright_);
}

void ColourEncoding::encodeBands(const TextScreen::Page& page, int pictureRows, TermCell* cells) const
{
    if (isMonochrome())
        monochromeBands(page, pictureRows, cells);
    else if (hasBands())
        highlightsOnBlack(page, cells);
}

// Without colours the picture keeps its structure through reverse video:
// light colours show reversed, and a band shows in the other video than
// the rows around it. Whether a cell stands out so depends on its
// neighbours, so every row is looked at again.
void ColourEncoding::monochromeBands(const TextScreen::Page& page, int pictureRows, TermCell* cells) const
{
    for (int row = 1; row + 1 < pictureRows; ++row) {
        for (int col = 0; col < columns; ++col) {
            if (isBand(page, row, col))
                cells[row * columns + col].bg =
                    cells[(row - 1) * columns + col].bg == reverseVideo ? normalVideo : reverseVideo;
        }
    }
}

// At 8 colours where bold may be drawn in the normal colours, yellow ink is
// dark yellow, and on the cyan or blue paper of a highlight hardly reads in
// many terminals' palettes: a band of glyphs and blanks takes black paper,
// on which every ink reads, bright or not.
void ColourEncoding::highlightsOnBlack(const TextScreen::Page& page, TermCell* cells) const
{
    const std::uint32_t black = textBg(0);
    for (int row = 1; row + 1 < TextScreen::rows; ++row) {
        for (int col = 0; col < columns; ++col) {
            if (page[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)].glyph != fullBlock &&
                isBand(page, row, col))
                cells[row * columns + col].bg = black;
        }
    }
}

Pen ColourEncoding::resetPen() const
{
    return isMonochrome() ? Pen{normalVideo, normalVideo, false} : Pen{};
}

bool ColourEncoding::erasesIn(std::uint32_t bg) const
{
    // inkAsPaper is not a background the terminal has set: the colour seen is the ink, swapped in
    // by reverse video.
    return isMonochrome() ? bg == normalVideo : backgroundErase_ && bg != inkAsPaper;
}

int ColourEncoding::sgrText(const Pen& pen, std::uint32_t fg, std::uint32_t bg, char* text) const
{
    const PenChange change{pen, fg, bg, fg != anyFg && fg != pen.fg, bg != pen.bg};
    if (!change.setFg && !change.setBg)
        return 0;
    SgrWriter out(text);
    if (depth_ == ColourDepth::none) {
        monochromeSgr(out, change);
        return out.length();
    }
    out.put("\x1b[");
    switch (depth_) {
    case ColourDepth::direct:
        directSgr(out, change);
        break;
    case ColourDepth::indexed256:
    case ColourDepth::indexed88:
        indexedSgr(out, change);
        break;
    case ColourDepth::ansi16:
        ansi16Sgr(out, change, ink_, paper_);
        break;
    case ColourDepth::ansi8:
        ansi8Sgr(out, change);
        break;
    case ColourDepth::none:
        break;
    }
    out.put("m");
    return out.length();
}

void ColourEncoding::setPen(std::string& out, Pen& pen, std::uint32_t fg, std::uint32_t bg) const
{
    char text[sgrLength];
    const int length = sgrText(pen, fg, bg, text);
    if (length == 0)
        return;
    out.append(text, static_cast<std::size_t>(length));
    // With anyFg no ink was sent, so the pen keeps its old ink and bold, which are still what the
    // terminal has.
    if (fg != anyFg) {
        pen.fg = fg;
        if (depth_ == ColourDepth::ansi8)
            pen.bold = fg >= 8;
    }
    pen.bg = bg;
}

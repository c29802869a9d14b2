/*
 * Drives a libvterm emulator and keeps the state that libvterm reports only through callbacks.
 * Bytes go from feed() through write() into libvterm, which calls back with mode changes, bells
 * and scrolled lines, and hands its answers to onOutput(). Cell queries go through cellAt(), and
 * fg() and bg() then through resolve(), which lays the palette entries kept here over libvterm's
 * own. Modes that libvterm does not report are found by pressing a key while capturing_ diverts
 * what it sends.
 */
#include "support/vterm_screen.h"

#include "console/model/cp437.h"
#include "console/model/vga_palette.h"
#include "console/vt/terminal_presenter.h"
#include "support/trimmed_rows.h"

#include <algorithm>
#include <cassert>

namespace {

// XTVERSION, as the shell asks it.
constexpr std::string_view versionQuestion = "\x1b[>0q";

VTermScreenCallbacks screenCallbacks(int (*setTermProp)(VTermProp, VTermValue*, void*),
                                     int (*bell)(void*),
                                     int (*pushLine)(int, const VTermScreenCell*, void*))
{
    // Zeroed first, so the callbacks not set below stay null and libvterm skips them. Setting
    // members by name keeps this independent of their order in the struct.
    VTermScreenCallbacks callbacks{};
    callbacks.settermprop = setTermProp;
    callbacks.bell = bell;
    callbacks.sb_pushline = pushLine;
    return callbacks;
}

// Reads the RGB member of the union, so the colour must already be converted to RGB: red 0xAA,
// green 0x55, blue 0 give 0xAA5500.
std::uint32_t rgbOf(const VTermColor& colour)
{
    return (std::uint32_t{colour.rgb.red} << 16) | (std::uint32_t{colour.rgb.green} << 8) |
           colour.rgb.blue;
}

}  // namespace

VtermScreen::VtermScreen(int rows, int columns) : rows_(rows), columns_(columns)
{
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &VtermScreen::onOutput, this);
    state_ = vterm_obtain_state(vt_);
    screen_ = vterm_obtain_screen(vt_);
    // libvterm keeps the pointer, so the table must outlive the emulator.
    static const VTermScreenCallbacks callbacks =
        screenCallbacks(&VtermScreen::onSetTermProp, &VtermScreen::onBell, &VtermScreen::onPushLine);
    // One table serves all emulators; `this` is what tells them apart. libvterm holds that
    // pointer, so the object must stay at its address.
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_enable_altscreen(screen_, 1);
    // After the callbacks, so the reset reports the initial cursor state.
    vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen()
{
    // This frees the state and the screen too; they belong to the VTerm and must not be freed
    // apart.
    vterm_free(vt_);
}

// With a version set, finds each complete question, also one begun in an earlier call, and puts
// the answer right after the bytes that complete it. Earlier bytes are written first, so
// libvterm's answers to them come before this one.
void VtermScreen::feed(std::string_view bytes)
{
    if (version_.empty()) {
        write(bytes);
        return;
    }
    // The question may come in pieces: what was held counts with the bytes.
    const std::string seen = heldQuestion_ + std::string(bytes);
    const std::size_t held = heldQuestion_.size();
    std::size_t from = 0;
    for (std::size_t at = seen.find(versionQuestion); at != std::string::npos;
         at = seen.find(versionQuestion, at + 1)) {
        // `at` counts from the held bytes, which libvterm already has, so they are taken off. With
        // 3 of the question's 5 bytes held and "0q" arriving, at is 0 and end is 0 + 5 - 3 = 2. At
        // most 4 bytes are held, so end is at least 1.
        const std::size_t end = at + versionQuestion.size() - held;
        write(bytes.substr(from, end - from));
        from = end;
        const std::string answer = "\x1bP>|" + version_ + "\x1b\\";
        onOutput(answer.data(), answer.size(), this);
    }
    write(bytes.substr(from));
    heldQuestion_.clear();
    // Keeps the longest ending that could start a question, trying 4 bytes first, or fewer when
    // less was seen. A complete question is never kept, so it cannot be answered twice.
    for (std::size_t length = std::min(seen.size(), versionQuestion.size() - 1); length > 0; --length) {
        if (versionQuestion.starts_with(std::string_view(seen).substr(seen.size() - length))) {
            heldQuestion_ = seen.substr(seen.size() - length);
            break;
        }
    }
}

void VtermScreen::write(std::string_view bytes)
{
    // libvterm decodes a whole write's text on the stack, and a write of a
    // few megabytes overflows it.
    const std::size_t chunk = 64 * 1024;
    // A cut may fall inside an escape sequence or a UTF-8 character; libvterm's parser carries on
    // from one write to the next.
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        const std::string_view part = bytes.substr(at, chunk);
        vterm_input_write(vt_, part.data(), part.size());
    }
    vterm_screen_flush_damage(screen_);
}

void VtermScreen::resize(int rows, int columns)
{
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vt_, rows, columns);
    vterm_screen_flush_damage(screen_);
}

// The one place where a 1-based cell position becomes libvterm's 0-based one: row 1, column 1 is
// read at {0, 0}.
VTermScreenCell VtermScreen::cellAt(int row, int col) const
{
    assert(row >= 1 && row <= rows_ && col >= 1 && col <= columns_);
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
    return cell;
}

std::string VtermScreen::text(int row, int col) const
{
    const VTermScreenCell cell = cellAt(row, col);
    // libvterm marks the right half of a double-width character with -1, so such a character reads
    // as its text in one cell and a space in the next.
    if (cell.chars[0] == 0 || cell.chars[0] == static_cast<std::uint32_t>(-1))
        return " ";
    std::string out;
    // Combining marks follow the base character in the same cell. The list ends at a zero, or at
    // the array's end when it is full.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
        cp437::appendUtf8(out, static_cast<char32_t>(cell.chars[i]));
    return out;
}

// Takes the colour by value because the conversion overwrites it. The entries kept here must be
// looked up before that, since the index is lost once the colour is RGB. Indices 0-15 are never
// flagged here, so they get libvterm's palette.
std::uint32_t VtermScreen::resolve(VTermColor colour, bool isDefault, std::uint32_t shownDefault) const
{
    if (isDefault)
        return shownDefault;
    if (VTERM_COLOR_IS_INDEXED(&colour) && highPaletteSet_[colour.indexed.idx])
        return highPalette_[colour.indexed.idx];
    vterm_screen_convert_color_to_rgb(screen_, &colour);
    return rgbOf(colour);
}

// Gives the cell's own ink even where the cell is reversed; nothing is swapped here, so a test of
// what is seen must ask isReverse() too.
std::uint32_t VtermScreen::fg(int row, int col) const
{
    const VTermScreenCell cell = cellAt(row, col);
    return resolve(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg), defaultFg_);
}

std::uint32_t VtermScreen::bg(int row, int col) const
{
    const VTermScreenCell cell = cellAt(row, col);
    return resolve(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg), defaultBg_);
}

int VtermScreen::fgIndex(int row, int col) const
{
    const VTermScreenCell cell = cellAt(row, col);
    // The default mark is a flag beside the colour's kind, so it is tested first, whatever kind
    // the default colour has.
    if (VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) || !VTERM_COLOR_IS_INDEXED(&cell.fg))
        return -1;
    return cell.fg.indexed.idx;
}

int VtermScreen::bgIndex(int row, int col) const
{
    const VTermScreenCell cell = cellAt(row, col);
    if (VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) || !VTERM_COLOR_IS_INDEXED(&cell.bg))
        return -1;
    return cell.bg.indexed.idx;
}

bool VtermScreen::isReverse(int row, int col) const
{
    return cellAt(row, col).attrs.reverse != 0;
}

bool VtermScreen::isBold(int row, int col) const
{
    return cellAt(row, col).attrs.bold != 0;
}

std::string VtermScreen::picture(int firstRow, int lastRow) const
{
    // Only text counts as ink: a space with a coloured background at a row's end is trimmed like
    // an erased cell.
    return trimmedRows(firstRow, lastRow, 1, columns_, [&](std::string& line, int row, int col) {
        const std::string cellText = text(row, col);
        line += cellText;
        return cellText != " ";
    });
}

int VtermScreen::cursorRow() const
{
    VTermPos pos{};
    vterm_state_get_cursorpos(state_, &pos);
    return pos.row + 1;
}

int VtermScreen::cursorColumn() const
{
    VTermPos pos{};
    vterm_state_get_cursorpos(state_, &pos);
    return pos.col + 1;
}

// libvterm keeps its key modes to itself; what a key sends tells them.
std::string VtermScreen::sentFor(int vtermKey)
{
    // libvterm calls onOutput() before vterm_keyboard_key() returns, so the flag need only be up
    // for this call, and neither the sink nor output() sees the bytes.
    capturing_ = true;
    captured_.clear();
    vterm_keyboard_key(vt_, static_cast<VTermKey>(vtermKey), VTERM_MOD_NONE);
    capturing_ = false;
    return captured_;
}

bool VtermScreen::isApplicationCursorKeys()
{
    return sentFor(VTERM_KEY_UP) == "\x1bOA";
}

bool VtermScreen::sendsEightBitControls()
{
    const std::string sent = sentFor(VTERM_KEY_UP);
    // Up is sent as CSI or as SS3 depending on the cursor key mode, so the 8-bit form of either
    // counts: 0x9B or 0x8F.
    return !sent.empty() && (sent[0] == '\x9b' || sent[0] == '\x8f');
}

bool VtermScreen::isApplicationKeypad()
{
    return sentFor(VTERM_KEY_KP_1) == "\x1bOq";
}

void VtermScreen::pressKey(int vtermKey)
{
    vterm_keyboard_key(vt_, static_cast<VTermKey>(vtermKey), VTERM_MOD_NONE);
}

std::string VtermScreen::sentForClick(int row, int col)
{
    capturing_ = true;
    captured_.clear();
    click(row, col);
    capturing_ = false;
    return captured_;
}

// libvterm (0.1.4) reports the mouse whatever its modes; a terminal does
// only while a program has asked.
void VtermScreen::click(int row, int col)
{
    if (mouseMode_ == VTERM_PROP_MOUSE_NONE)
        return;
    // Button events carry no position of their own; they are reported where the last move left the
    // pointer.
    vterm_mouse_move(vt_, row - 1, col - 1, VTERM_MOD_NONE);
    vterm_mouse_button(vt_, 1, true, VTERM_MOD_NONE);
    vterm_mouse_button(vt_, 1, false, VTERM_MOD_NONE);
}

void VtermScreen::turnWheel(int row, int col, bool up)
{
    if (mouseMode_ == VTERM_PROP_MOUSE_NONE)
        return;
    vterm_mouse_move(vt_, row - 1, col - 1, VTERM_MOD_NONE);
    // The wheel counts as buttons 4 (up) and 5 (down), and a notch is a press with no release.
    vterm_mouse_button(vt_, up ? 4 : 5, true, VTERM_MOD_NONE);
}

void VtermScreen::setOutputSink(std::function<void(std::string_view)> sink)
{
    // Bytes already collected in output_ stay there and are not passed to the new sink. An empty
    // function goes back to collecting.
    sink_ = std::move(sink);
}

void VtermScreen::setDefaultColours(std::uint32_t fg, std::uint32_t bg)
{
    defaultFg_ = fg;
    defaultBg_ = bg;
}

void VtermScreen::useVgaTextColours(bool boldIsBright)
{
    for (int colour = 0; colour < 16; ++colour)
        setPaletteColour(ansiColourOf(colour), vga::paletteColour(colour));
    setBoldIsBright(boldIsBright);
}

void VtermScreen::setPaletteColour(int index, std::uint32_t rgb)
{
    assert(index >= 0 && index < 256);
    // The separate flag lets an entry be set to black, 0, and still differ from one never set.
    // resolve() looks entries up when a cell is read, so a change also shows in cells already
    // drawn.
    if (index >= 16) {
        highPalette_[static_cast<std::size_t>(index)] = rgb;
        highPaletteSet_[static_cast<std::size_t>(index)] = true;
        return;
    }
    VTermColor colour;
    vterm_color_rgb(&colour, static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                    static_cast<std::uint8_t>(rgb));
    vterm_state_set_palette_color(state_, index, &colour);
}

std::uint32_t VtermScreen::paletteColour(int index) const
{
    assert(index >= 0 && index < 256);
    if (highPaletteSet_[static_cast<std::size_t>(index)])
        return highPalette_[static_cast<std::size_t>(index)];
    VTermColor colour;
    vterm_state_get_palette_color(state_, index, &colour);
    vterm_state_convert_color_to_rgb(state_, &colour);
    return rgbOf(colour);
}

void VtermScreen::setBoldIsBright(bool bright)
{
    vterm_state_set_bold_highbright(state_, bright ? 1 : 0);
}

int VtermScreen::onSetTermProp(VTermProp prop, VTermValue* value, void* user)
{
    auto& self = *static_cast<VtermScreen*>(user);
    switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
        self.cursorVisible_ = value->boolean != 0;
        break;
    case VTERM_PROP_CURSORSHAPE:
        self.cursorShape_ = value->number;
        break;
    case VTERM_PROP_ALTSCREEN:
        self.altScreen_ = value->boolean != 0;
        break;
    case VTERM_PROP_MOUSE:
        self.mouseMode_ = value->number;
        break;
    case VTERM_PROP_REVERSE:
        self.reverseScreen_ = value->boolean != 0;
        break;
    default:
        break;
    }
    // 1 accepts the property; on 0 libvterm would leave its own mode unchanged.
    return 1;
}

int VtermScreen::onBell(void* user)
{
    ++static_cast<VtermScreen*>(user)->bells_;
    return 1;
}

int VtermScreen::onPushLine(int, const VTermScreenCell*, void* user)
{
    ++static_cast<VtermScreen*>(user)->scrolledLines_;
    return 1;
}

// A capture goes before the sink, and the sink before output_, so each piece of output lands in
// just one place. feed() calls this directly for the version answer, which therefore takes the
// same way.
void VtermScreen::onOutput(const char* bytes, std::size_t length, void* user)
{
    auto& self = *static_cast<VtermScreen*>(user);
    const std::string_view out(bytes, length);
    if (self.capturing_)
        self.captured_ += out;
    else if (self.sink_)
        self.sink_(out);
    else
        self.output_ += out;
}

/*
 * Prices a frame in bytes by a greedy walk over the cells that changed. The terminal's strings are
 * read from its terminfo entry first; the frame function then gathers the changed cells into runs
 * and, round by round, asks the model what each unsent run would cost to reach. Moves are priced
 * without touching the cursor state, while pricing a pen also updates the state passed in, so
 * trials work on a copy and only the chosen run changes the real one. Nothing is written to a
 * terminal: strings are expanded only to be measured.
 */
#include "greedy_model.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

// A C header without its own extern "C".
extern "C" {
#include <unibilium.h>
}

namespace {

// The price of what cannot be done. It is far above any real string's length, yet small enough
// that two of them add up to 536870912 and still fit an int; the sums below are cut back to it
// with std::min.
const int never = 1 << 28;

// A null text gives an empty string, which the model reads as "the entry has none". "\e[H$<5>"
// comes out as "\e[H"; a "$<" with no '>' after it is kept as it stands.
std::string withoutPadding(const char* text)
{
    std::string out;
    if (text == nullptr)
        return out;
    const std::string_view all = text;
    for (std::size_t at = 0; at < all.size(); ++at) {
        if (all.compare(at, 2, "$<") == 0) {
            const std::size_t end = all.find('>', at);
            if (end != std::string_view::npos) {
                // Rests on the '>' itself; the loop's ++at then steps past it.
                at = end;
                continue;
            }
        }
        out += all[at];
    }
    return out;
}

// Runs a terminfo format with up to two numbers. An empty format stays empty, so that cheaper()
// can tell a missing string from a short one. Addresses go in counted from 0, since the entry's
// own %i adds the 1, but counts of rows or columns go in as they are.
std::string expand(const std::string& format, int first, int second = 0)
{
    if (format.empty())
        return {};
    unibi_var_t parameters[9] = {};
    parameters[0] = unibi_var_from_num(first);
    parameters[1] = unibi_var_from_num(second);
    char text[256];
    const std::size_t length = unibi_run(format.c_str(), parameters, text, sizeof text);
    // The length can be more than the buffer holds, so it is cut to the buffer's size before the
    // text is copied.
    return std::string(text, std::min(length, sizeof text));
}

// What the model knows of the terminal while it builds a frame.
struct State {
    // Row and column count from 1, as the screen copy's cells do.
    int row;
    int col;
    CopyPen pen;
    bool lines;
};

// Holds only a reference to the strings, so they must outlive it. Its methods are const and keep
// nothing between calls; all that changes is in the State the caller passes.
class Model {
public:
    explicit Model(const ModelStrings& strings) : s_(strings) {}

    // The cheapest way from the cursor to row, col.
    int moveCost(const State& from, int row, int col) const;
    // Turns the pen (and character set) into what `cell` needs; the cost.
    int penCost(State& state, const CopyCell& cell) const;

private:
    int bytes(std::string_view sent) const
    {
        // With lineFeedReturns each '\n' counts twice, for the carriage return the driver puts
        // before it: "\n" is 2 bytes.
        const auto feeds = s_.lineFeedReturns ? std::count(sent.begin(), sent.end(), '\n') : 0;
        return static_cast<int>(sent.size() + static_cast<std::size_t>(feeds));
    }
    // Tells moveCost that a string, such as a cud1 of "\n", would lose the column and cannot serve
    // as a purely vertical move.
    bool endsInFirstColumn(std::string_view sent) const
    {
        return s_.lineFeedReturns && sent.find('\n') != std::string_view::npos;
    }
    int cheaper(int cost, const std::string& sent) const;
    int horizontal(int from, int to) const;
    int rightward(int from, int to) const;
    int colourCost(const std::string& format, const CopyColour& colour, bool foreground) const;
    int attributesOn(const CopyPen& from, const CopyPen& to) const;

    const ModelStrings& s_;
};

// "\e[" N final, with N left out where it is `omitted`.
std::string shortForm(int n, int omitted, char final)
{
    return "\x1b[" + (n == omitted ? std::string() : std::to_string(n)) + final;
}

int Model::cheaper(int cost, const std::string& sent) const
{
    // An empty string is a missing capability, not a free one; without this test it would win with
    // 0 bytes.
    return sent.empty() ? cost : std::min(cost, bytes(sent));
}

// Takes the least of an absolute address, a vertical move followed by a horizontal one, and line
// feeds. From (1,1) to (2,1) with vt100's strings, cup "\e[2;1H" is 6, cud "\e[1B" 4 and a line
// feed 2, so the answer is 2.
int Model::moveCost(const State& from, int row, int col) const
{
    if (from.row == row && from.col == col)
        return 0;
    int best = s_.cup.empty() ? never : bytes(expand(s_.cup, row - 1, col - 1));
    // A coordinate of 1 may be left out: row 22, column 1 is "\e[22H", 5 bytes instead of the 7 of
    // "\e[22;1H".
    if (s_.shortForms)
        best = cheaper(best, "\x1b[" + (row == 1 ? std::string() : std::to_string(row)) +
                                 (col == 1 ? std::string() : ';' + std::to_string(col)) + 'H');
    if (row == 1 && col == 1)
        best = cheaper(best, s_.home);
    const int rows = std::abs(row - from.row);
    if (rows == 0)
        return std::min(best, horizontal(from.col, col));
    // Rows up or down keeping the column, then along the row.
    int vertical = never;
    const bool up = row < from.row;
    const std::string& one = up ? s_.cuu1 : s_.cud1;
    const std::string& counted = up ? s_.cuu : s_.cud;
    if (!one.empty() && !endsInFirstColumn(one))
        vertical = rows * bytes(one);
    if (!counted.empty()) {
        vertical = cheaper(vertical, expand(counted, rows));
        if (s_.shortForms)
            vertical = cheaper(vertical, shortForm(rows, 1, up ? 'A' : 'B'));
    }
    // vpa names the row outright and keeps the column, so it competes with the relative moves in
    // both directions.
    if (!s_.vpa.empty()) {
        vertical = cheaper(vertical, expand(s_.vpa, row - 1));
        if (s_.shortForms)
            vertical = cheaper(vertical, shortForm(row, 1, 'd'));
    }
    if (vertical < never)
        best = std::min(best, vertical + horizontal(from.col, col));
    // Line feeds, which the driver may turn into CR LF.
    if (!up) {
        const int feeds = rows * bytes("\n");
        // After a returning line feed the way along the row starts in column 1, otherwise in the
        // column the cursor had.
        best = std::min(best, feeds + (s_.lineFeedReturns ? horizontal(1, col) : horizontal(from.col, col)));
    }
    return best;
}

// The cheapest way along one row. From column 20 to 3 with xterm's strings, hpa "\e[3G" is 4, cr
// with "\e[2C" 5, cub "\e[17D" 5 and seventeen backspaces 17, so it is 4; without hpa it would be
// 5.
int Model::horizontal(int from, int to) const
{
    if (from == to)
        return 0;
    int best = never;
    if (!s_.hpa.empty()) {
        best = bytes(expand(s_.hpa, to - 1));
        if (s_.shortForms)
            best = cheaper(best, shortForm(to, 1, 'G'));
    }
    if (!s_.cr.empty())
        best = std::min(best, bytes(s_.cr) + rightward(1, to));
    if (to > from)
        return std::min(best, rightward(from, to));
    if (!s_.cub1.empty())
        best = std::min(best, (from - to) * bytes(s_.cub1));
    if (!s_.cub.empty()) {
        best = cheaper(best, expand(s_.cub, from - to));
        if (s_.shortForms)
            best = cheaper(best, shortForm(from - to, 1, 'D'));
    }
    return best;
}

// Relative moves to the right only, with `to` not below `from`. It is apart from horizontal()
// because that one also prices the way on from column 1 after a cr, and would call itself without
// end if it used itself for that.
int Model::rightward(int from, int to) const
{
    if (from == to)
        return 0;
    int best = never;
    if (!s_.cuf1.empty())
        best = (to - from) * bytes(s_.cuf1);
    if (!s_.cuf.empty()) {
        best = cheaper(best, expand(s_.cuf, to - from));
        if (s_.shortForms)
            best = cheaper(best, shortForm(to - from, 1, 'C'));
    }
    return best;
}

// An indexed colour as the entry sets it; a 24-bit one (which no entry
// here sets through setaf) as its ECMA-48 form.
int Model::colourCost(const std::string& format, const CopyColour& colour, bool foreground) const
{
    // The standard colour has no form here, so penCost must not ask for it. An rgb value is packed
    // with red on top: 0x010203 as a background is "\e[48;2;1;2;3m", 13 bytes.
    const std::string lead = foreground ? "\x1b[38;" : "\x1b[48;";
    if (colour.kind == CopyColour::Kind::rgb)
        return bytes(lead + "2;" + std::to_string(colour.value >> 16) + ';' +
                     std::to_string((colour.value >> 8) & 0xFF) + ';' + std::to_string(colour.value & 0xFF) + 'm');
    if (format.empty())
        return bytes(lead + "5;" + std::to_string(colour.value) + 'm');
    return bytes(expand(format, static_cast<int>(colour.value)));
}

// The attribute strings that turn `from`'s attributes on to `to`'s; never
// where the entry has no string for one.
int Model::attributesOn(const CopyPen& from, const CopyPen& to) const
{
    // Only attributes going on are counted; one that has to go off is not noticed, so the caller
    // must rule that out or start from a default pen. After a missing string further ones may push
    // the sum above `never`, and the return cuts it back.
    int cost = 0;
    const auto add = [&](bool had, bool wanted, const std::string& text) {
        if (wanted && !had)
            cost = text.empty() ? never : cost + bytes(text);
    };
    add(from.bold, to.bold, s_.bold);
    add(from.dim, to.dim, s_.dim);
    add(from.underline, to.underline, s_.smul);
    add(from.blink, to.blink, s_.blink);
    add(from.reverse, to.reverse, s_.rev);
    return std::min(cost, never);
}

// Compares adding to the present pen with resetting it, takes the cheaper (adding when they tie),
// and leaves `state` as the terminal would be afterwards.
int Model::penCost(State& state, const CopyCell& cell) const
{
    CopyPen target = cell.pen;
    // Underline and paper still have to match, as they show on a blank. A reversed blank is left
    // out because its ink is what fills the cell.
    if (cell.isBlank() && !target.reverse) {
        // Its ink shows nowhere: the pen's will do.
        target.fg = state.pen.fg;
        target.bold = state.pen.bold;
        target.dim = state.pen.dim;
        target.blink = state.pen.blink;
    }
    int cost = 0;
    if (!(target == state.pen)) {
        const CopyPen& pen = state.pen;
        // Adding to the pen, where nothing has to go off.
        int adding = never;
        // The model has no string that ends a single attribute, so losing any of them leaves only
        // sgr0.
        const bool turnsOff = (pen.bold && !target.bold) || (pen.dim && !target.dim) ||
                              (pen.underline && !target.underline) || (pen.blink && !target.blink) ||
                              (pen.reverse && !target.reverse);
        if (!turnsOff) {
            // op puts both colours back, so the one that is not standard must be set again even if
            // it had not changed. From 1 on 4 to standard on 4 with xterm's strings that is 8 + 5
            // = 13, against 6 + 5 = 11 through sgr0.
            const bool toStandard = (target.fg.kind == CopyColour::Kind::standard && !(pen.fg == target.fg)) ||
                                    (target.bg.kind == CopyColour::Kind::standard && !(pen.bg == target.bg));
            int colours = 0;
            if (toStandard) {
                colours = s_.op.empty() ? never : bytes(s_.op);
                if (target.fg.kind != CopyColour::Kind::standard)
                    colours += colourCost(s_.setaf, target.fg, true);
                if (target.bg.kind != CopyColour::Kind::standard)
                    colours += colourCost(s_.setab, target.bg, false);
            } else {
                if (!(pen.fg == target.fg))
                    colours += colourCost(s_.setaf, target.fg, true);
                if (!(pen.bg == target.bg))
                    colours += colourCost(s_.setab, target.bg, false);
            }
            adding = std::min(never, colours + attributesOn(pen, target));
        }
        // Or everything off, then what the cell needs.
        int resetting = never;
        if (!s_.sgr0.empty()) {
            resetting = bytes(s_.sgr0) + attributesOn(CopyPen{}, target);
            if (target.fg.kind != CopyColour::Kind::standard)
                resetting += colourCost(s_.setaf, target.fg, true);
            if (target.bg.kind != CopyColour::Kind::standard)
                resetting += colourCost(s_.setab, target.bg, false);
            resetting = std::min(resetting, never);
        }
        if (resetting < adding) {
            cost = resetting;
            // sgr0 also leaves the line-drawing set where it holds rmacs.
            if (!s_.rmacs.empty() && s_.sgr0.find(s_.rmacs) != std::string::npos)
                state.lines = false;
        } else {
            cost = adding;
        }
        state.pen = target;
    }
    // Comes after the pen, since a reset may already have ended line drawing. With xterm's
    // strings, going from a bold line-drawing cell to a plain letter costs sgr0's 6 bytes and no
    // rmacs on top.
    if (cell.lineDrawing != state.lines) {
        const std::string& change = cell.lineDrawing ? s_.smacs : s_.rmacs;
        cost += bytes(change);
        state.lines = cell.lineDrawing;
    }
    return cost;
}

}  // namespace

// An empty or unknown name falls back to vt100. If that is not found either, the strings stay
// empty and the flags keep their defaults. lineFeedReturns is not read from the entry, so a caller
// whose driver differs has to set it.
ModelStrings modelStringsFor(const std::string& term)
{
    unibi_term* entry = term.empty() ? nullptr : unibi_from_term(term.c_str());
    if (entry == nullptr)
        entry = unibi_from_term("vt100");
    ModelStrings s;
    if (entry == nullptr)
        return s;
    const auto get = [&](unibi_string name) { return withoutPadding(unibi_get_str(entry, name)); };
    s.cup = get(unibi_cursor_address);
    s.home = get(unibi_cursor_home);
    s.cr = get(unibi_carriage_return);
    s.cuu1 = get(unibi_cursor_up);
    s.cud1 = get(unibi_cursor_down);
    s.cuf1 = get(unibi_cursor_right);
    s.cub1 = get(unibi_cursor_left);
    s.cuu = get(unibi_parm_up_cursor);
    s.cud = get(unibi_parm_down_cursor);
    s.cuf = get(unibi_parm_right_cursor);
    s.cub = get(unibi_parm_left_cursor);
    s.hpa = get(unibi_column_address);
    s.vpa = get(unibi_row_address);
    s.setaf = get(unibi_set_a_foreground);
    s.setab = get(unibi_set_a_background);
    s.op = get(unibi_orig_pair);
    s.sgr0 = get(unibi_exit_attribute_mode);
    s.bold = get(unibi_enter_bold_mode);
    s.dim = get(unibi_enter_dim_mode);
    s.smul = get(unibi_enter_underline_mode);
    s.blink = get(unibi_enter_blink_mode);
    s.rev = get(unibi_enter_reverse_mode);
    s.smacs = get(unibi_enter_alt_charset_mode);
    s.rmacs = get(unibi_exit_alt_charset_mode);
    // As the shell takes an entry: cursor addressing of the ANSI form.
    s.shortForms = s.cup.starts_with("\x1b[");
    // Each string was copied out by withoutPadding, so nothing in `s` points into the entry once
    // it is freed.
    unibi_destroy(entry);
    return s;
}

// `before` must have a cell for each one in `after`, since the loops go by the size of `after` and
// read both.
int greedyModelBytes(const ScreenCopy& before, const ScreenCopy& after, const ModelStrings& strings)
{
    // Columns `first` to `last`, both included. Changes in columns 5 to 7 and in 10 make two runs,
    // and the unchanged 8 and 9 are not sent to join them.
    struct Run {
        int row;
        int first;
        int last;
    };
    std::vector<Run> runs;
    for (int row = 1; row <= after.rows(); ++row) {
        for (int col = 1; col <= after.columns(); ++col) {
            if (after.cell(row, col).looksLike(before.cell(row, col)))
                continue;
            int last = col;
            while (last < after.columns() && !after.cell(row, last + 1).looksLike(before.cell(row, last + 1)))
                ++last;
            runs.push_back({row, col, last});
            col = last;
        }
    }
    const Model model(strings);
    State state{before.cursorRow(), before.cursorColumn(), before.pen(), before.drawsLines()};
    std::vector<bool> sent(runs.size(), false);
    int total = 0;
    for (std::size_t count = 0; count < runs.size(); ++count) {
        std::size_t next = runs.size();
        int cheapest = never;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            if (sent[i])
                continue;
            // A copy, so that pricing a run that is not chosen leaves the real pen and character
            // set alone. The price covers the move and the first cell's pen, not the rest of the
            // run.
            State trial = state;
            const int cost = model.moveCost(state, runs[i].row, runs[i].first) +
                             model.penCost(trial, after.cell(runs[i].row, runs[i].first));
            if (cost < cheapest) {
                cheapest = cost;
                next = i;
            }
        }
        const Run& run = runs[next];
        sent[next] = true;
        // Priced before the state changes, as the move starts from where the last run left the
        // cursor.
        total += model.moveCost(state, run.row, run.first);
        for (int col = run.first; col <= run.last; ++col) {
            const CopyCell& cell = after.cell(run.row, col);
            // A glyph counts in bytes, not columns: a three-byte UTF-8 glyph adds 3.
            total += model.penCost(state, cell) + static_cast<int>(cell.glyph.size());
        }
        state.row = run.row;
        // After a glyph in the last column the cursor stays there: a run ending in column 80 of 80
        // leaves 80, not 81.
        state.col = std::min(run.last + 1, after.columns());
    }
    return total;
}

#include "console/console.h"

#include "console/line_editor.h"

#include <cassert>
#include <cstdlib>

namespace {

std::size_t commandLineLength(const std::vector<std::string>& args)
{
    std::size_t length = 0;
    for (const std::string& arg : args)
        length += arg.size();
    return length + (args.empty() ? 0 : args.size() - 1);
}

}  // namespace

void Console::printLine(std::string_view text)
{
    screen_.print(text);
    screen_.newLine();
}

void Console::show()
{
    backend_.show(screen_);
}

KeyString Console::readKey()
{
    show();
    return backend_.readKey();
}

void Console::waitKeyPress()
{
    show();
    backend_.waitKey();
}

std::string Console::readLine()
{
    print("? ");
    // Where the typed text starts; it moves up when the text scrolls the
    // screen.
    int startRow = screen_.cursorRow();
    const int startCol = screen_.cursorColumn();
    const int width = screen_.columns();
    const int bottom = TextScreen::textAreaBottom;

    LineEditor editor;
    std::size_t drawnLength = 0;

    auto rowOf = [&](std::size_t offset) { return startRow + static_cast<int>((startCol - 1 + offset) / width); };
    auto colOf = [&](std::size_t offset) { return static_cast<int>((startCol - 1 + offset) % width) + 1; };

    // Redraws the text, blanking what a longer earlier text left, and puts the
    // cursor on the editing position.
    auto redraw = [&] {
        const std::string& text = editor.text();
        std::string cells = text;
        if (drawnLength > text.size())
            cells.append(drawnLength - text.size(), ' ');
        screen_.locate(startRow, startCol);
        screen_.print(cells);
        if (!cells.empty() && rowOf(cells.size() - 1) > bottom)
            startRow -= rowOf(cells.size() - 1) - bottom;
        drawnLength = text.size();
        if (rowOf(editor.cursor()) > bottom) {
            // The cursor sits just past a text that ends on the last column
            // of the bottom row: open a fresh row for it.
            screen_.locate(bottom, width);
            screen_.newLine();
            --startRow;
        }
        screen_.locate(rowOf(editor.cursor()), colOf(editor.cursor()));
        screen_.setCursorShape(editor.isOvertype() ? CursorShape::block : CursorShape::underline);
    };

    auto moveToEnd = [&] {
        const std::size_t length = editor.text().size();
        if (length == 0) {
            screen_.locate(startRow, startCol);
            return;
        }
        // Past the last character, keeping the past-the-end state when the
        // text fills its last row.
        screen_.locate(rowOf(length - 1), colOf(length - 1));
        screen_.print(std::string_view(editor.text()).substr(length - 1));
    };

    screen_.setCursorVisible(true);
    for (;;) {
        redraw();
        show();
        backend_.waitKey();
        const KeyString key = backend_.readKey();
        switch (editor.press(key)) {
        case LineEditor::Outcome::editing:
            break;
        case LineEditor::Outcome::refused:
            backend_.bell();
            break;
        case LineEditor::Outcome::finished:
            moveToEnd();
            screen_.newLine();
            screen_.setCursorVisible(false);
            screen_.setCursorShape(CursorShape::underline);
            return editor.text();
        case LineEditor::Outcome::broken:
            moveToEnd();
            screen_.setCursorVisible(false);
            screen_.setCursorShape(CursorShape::underline);
            stop("*Break*");
        }
    }
}

void Console::launch(const std::vector<std::string>& args)
{
    assert(!args.empty());
    assert(commandLineLength(args) <= maxCommandLine);
    switch (backend_.launch(args, screen_)) {
    case LaunchResult::finished:
        return;
    case LaunchResult::outOfMemory:
        stop("Out of memory");
    case LaunchResult::cannotStart:
        stop("Illegal function call");
    }
}

void Console::endProcess()
{
    backend_.endProcess(screen_, 0);
    // Every backend ends the process (or unwinds, in tests); the compiler
    // cannot see that through the virtual call.
    std::abort();
}

void Console::stop(std::string_view message)
{
    printLine(message);
    printLine("Hit any key to return to system");
    waitKeyPress();
    backend_.readKey();
    endProcess();
}

#include "console/console.h"

#include "console/model/line_editor.h"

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

// The text typed at a prompt, on the screen from where the prompt left the
// cursor. The screen must outlive it.
class PromptLine {
public:
    explicit PromptLine(TextScreen& screen)
        : screen_(screen), startRow_(screen.cursorRow()), startCol_(screen.cursorColumn())
    {
    }

    // Draws the editor's text over what was drawn before, blanking what a
    // longer earlier text left, and puts the cursor on the editing position
    // in the editing mode's shape.
    void draw(const LineEditor& editor)
    {
        const std::string& text = editor.text();
        std::string cells = text;
        if (drawnLength_ > text.size())
            cells.append(drawnLength_ - text.size(), ' ');
        screen_.locate(startRow_, startCol_);
        screen_.print(cells);
        if (!cells.empty())
            followScroll(cells.size() - 1);
        drawnLength_ = text.size();
        if (rowOf(editor.cursor()) > bottom)
            openRowBelow();
        screen_.locate(rowOf(editor.cursor()), colOf(editor.cursor()));
        screen_.setCursorShape(editor.isOvertype() ? CursorShape::block : CursorShape::underline);
    }

    // Leaves the cursor just past the text, hidden and back in its usual
    // shape.
    void finish(const std::string& text)
    {
        moveToEnd(text);
        screen_.setCursorVisible(false);
        screen_.setCursorShape(CursorShape::underline);
    }

private:
    static constexpr int bottom = TextScreen::textAreaBottom;

    int rowOf(std::size_t offset) const
    {
        return startRow_ + static_cast<int>((startCol_ - 1 + offset) / screen_.columns());
    }
    int colOf(std::size_t offset) const
    {
        return static_cast<int>((startCol_ - 1 + offset) % screen_.columns()) + 1;
    }

    // Text printed past the bottom row scrolled the screen: the start moved
    // up with it.
    void followScroll(std::size_t lastOffset)
    {
        if (rowOf(lastOffset) > bottom)
            startRow_ -= rowOf(lastOffset) - bottom;
    }

    // The cursor sits just past a text that ends on the last column of the
    // bottom row: a fresh row opens for it.
    void openRowBelow()
    {
        screen_.locate(bottom, screen_.columns());
        screen_.newLine();
        --startRow_;
    }

    // Past the last character, keeping the past-the-end state when the text
    // fills its last row.
    void moveToEnd(const std::string& text)
    {
        if (text.empty()) {
            screen_.locate(startRow_, startCol_);
            return;
        }
        const std::size_t last = text.size() - 1;
        screen_.locate(rowOf(last), colOf(last));
        screen_.print(std::string_view(text).substr(last));
    }

    TextScreen& screen_;
    // Where the typed text starts.
    int startRow_;
    const int startCol_;
    std::size_t drawnLength_ = 0;
};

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

KeyString Console::takeKey()
{
    KeyString key = input_.take(InputQueue::Reading::keys).key;
    if (key == keys::leave)
        leave();
    return key;
}

void Console::leave()
{
    if (farewell_ != nullptr)
        farewell_(*this);
    endProcess();
}

void Console::waitKeyPress()
{
    show();
    input_.wait(InputQueue::Reading::keys);
}

InputEvent Console::readInput()
{
    show();
    InputEvent input = input_.take(InputQueue::Reading::keysAndMouse);
    if (input.key == keys::leave)
        leave();
    return input;
}

void Console::waitInput()
{
    show();
    input_.wait(InputQueue::Reading::keysAndMouse);
}

std::string Console::readLine()
{
    print("? ");
    PromptLine line(screen_);
    LineEditor editor;
    screen_.setCursorVisible(true);
    // One bell for a burst of refused keys, such as a paste far past the
    // line's end: the burst lasts until no key is found waiting.
    bool rang = false;
    for (;;) {
        line.draw(editor);
        show();
        KeyString key = takeKey();
        if (key.empty()) {
            rang = false;
            input_.wait(InputQueue::Reading::keys);
            key = takeKey();
        }
        switch (editor.press(key)) {
        case LineEditor::Outcome::editing:
            break;
        case LineEditor::Outcome::refused:
            if (!rang)
                backend_.bell();
            rang = true;
            break;
        case LineEditor::Outcome::finished:
            line.finish(editor.text());
            screen_.newLine();
            return editor.text();
        case LineEditor::Outcome::broken:
            line.finish(editor.text());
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
    // The message is what the user reads now, not a highlight under it.
    screen_.clearFocus();
    printLine(message);
    printLine("Hit any key to return to system");
    waitKeyPress();
    // Any key ends it, keys::leave too: a stop has no farewell.
    input_.take(InputQueue::Reading::keys);
    endProcess();
}

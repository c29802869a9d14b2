/*
 * Checks how the console reads a typed line and how it stops the program, with a scripted backend
 * in place of a real display. A test places the cursor, lets the console consume the script, then
 * compares the returned line, the screen text, the cursor and the count of bells. The backend
 * keeps the screen as it stood when a given key was read, so a picture from before Enter can still
 * be examined afterwards. The end of the process arrives as a thrown ProcessEnded, which the tests
 * catch.
 */
#include "console/console.h"
#include "console/headless_backend.h"
#include "support/key_script.h"
#include "support/picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Editing {
    const char* name;
    KeyScript script;
    std::string line;
    std::string shown;  // rows 14 to 17 as the last key was read
    // Both count from 1. The prompt "? " fills columns 1 and 2, so after typing "57" the cursor
    // stands in column 5.
    int cursorRow, cursorCol;
    int bells;
};

TEST(ConsoleReadLine, EditsAndShowsTheLine)
{
    using namespace keys;
    // This is the longest line accepted. Behind the two cells of the prompt it splits into 78 + 80
    // + 80 + 17 characters, so it ends on row 17 with the cursor in column 18.
    const std::string full(255, 'a');
    // clang-format off
    const Editing cases[] = {
        {"typed", typed("57\r"), "57", "? 57\n\n\n", 14, 5, 0},
        {"insert in the middle", typed("abc") + repeat(left, 2) + typed("X\r"), "aXbc",
         "? aXbc\n\n\n", 14, 5, 0},
        {"overtype", typed("abc") + home + insert + typed("XY\r"), "XYc",
         "? XYc\n\n\n", 14, 5, 0},
        {"Esc erases what was shown", typed("abcdef") + esc + typed("x\r"), "x",
         "? x\n\n\n", 14, 4, 0},
        {"Del and Backspace blank their cells", typed("abcd") + home + del + end + backspace + enter,
         "bc", "? bc\n\n\n", 14, 5, 0},
        {"the 256th character rings the bell", typed(full + "bb\r"), full,
         "? " + full.substr(0, 78) + "\n" + full.substr(78, 80) + "\n" + full.substr(158, 80) + "\n" + full.substr(238),
         17, 18, 1},
        {"a character code page 437 lacks rings the bell", typed("1") + unrepresentable + enter,
         "1", "? 1\n\n\n", 14, 4, 1},
    };
    // clang-format on
    for (const Editing& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessBackend backend(c.script);
        Console console(backend);
        console.locate(14, 1);
        EXPECT_EQ(console.readLine(), c.line);
        // The script's last key is Enter, so this is the finished line before Enter moves and
        // hides the cursor.
        const TextScreen& seen = backend.shownAtKey(c.script.size() - 1);
        EXPECT_EQ(picture(seen, 14, 17), c.shown);
        EXPECT_EQ(seen.cursorRow(), c.cursorRow);
        EXPECT_EQ(seen.cursorColumn(), c.cursorCol);
        EXPECT_TRUE(seen.isCursorVisible());
        EXPECT_EQ(backend.bells(), c.bells);
        // After Enter: column 1 of the next row, cursor hidden again.
        EXPECT_EQ(console.screen().cursorColumn(), 1);
        EXPECT_FALSE(console.screen().isCursorVisible());
    }
}

// Keys refused one after another while more wait (a paste past the line's
// end) ring the bell once; the next refused key after the console has found
// nothing waiting rings it again.
TEST(ConsoleReadLine, RingsTheBellOncePerBurstOfRefusedKeys)
{
    using namespace keys;
    // An inputPause stands for a moment with nothing waiting, and only that ends a burst. An
    // accepted key does not: in "refused, taken and refused in one burst" the "2" is taken between
    // two refusals and the bell still rings once.
    const std::string full(255, 'a');
    const struct {
        const char* name;
        KeyScript script;
        std::string line;
        int bells;
    } cases[] = {
        {"a paste far past the end", typed(full + std::string(5000, 'b') + "\r"), full, 1},
        {"two pastes past the end", typed(full + "bbb") + inputPause + typed("bbb\r"), full, 2},
        {"pressed one at a time", typed(full + "b") + inputPause + typed("b") + inputPause + typed("b\r"), full, 3},
        {"refused, taken and refused in one burst", typed("1") + unrepresentable + typed("2") + unrepresentable + enter,
         "12", 1},
        {"refused, taken and refused apart",
         typed("1") + unrepresentable + inputPause + typed("2") + unrepresentable + enter, "12", 2},
        {"a pause and nothing refused", typed("1") + inputPause + typed("2\r"), "12", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessBackend backend(c.script);
        Console console(backend);
        console.locate(14, 1);
        EXPECT_EQ(console.readLine(), c.line);
        EXPECT_EQ(backend.bells(), c.bells);
        // Refused keys must be consumed as well; otherwise the rest of a long paste would be left
        // for whatever reads next.
        EXPECT_EQ(backend.keysLeft(), 0u);
    }
}

TEST(ConsoleReadLine, EnterMovesToTheNextRowEvenAfterAFullRow)
{
    // "? " and 78 characters fill row 14 exactly.
    HeadlessBackend backend(typed(std::string(78, 'z') + "\r"));
    Console console(backend);
    console.locate(14, 1);
    console.readLine();
    // The full row has already carried the cursor to row 15, so Enter must not move down a second
    // time and leave row 15 blank.
    EXPECT_EQ(console.screen().cursorRow(), 15);
    EXPECT_EQ(console.screen().cursorColumn(), 1);
}

TEST(ConsoleReadLine, ALongLineAtTheBottomScrollsAndKeepsEditing)
{
    // The prompt and 100 characters need 102 cells, so wrapping scrolls the line's start from row
    // 24 to 23. Home has to find it there for "S" to land in front.
    HeadlessBackend backend(typed(std::string(100, 'q')) + keys::home + typed("S\r"));
    Console console(backend);
    console.locate(24, 1);
    console.print("above");
    console.locate(24, 1);
    EXPECT_EQ(console.readLine(), std::string("S").append(100, 'q'));
    // Enter scrolls once more, leaving the line on rows 22 and 23. With "S" it takes 103 cells: a
    // full row of 80 and 23 on the next.
    EXPECT_EQ(picture(console.screen(), 22, 24), "? S" + std::string(77, 'q') + "\n" + std::string(23, 'q') + "\n");
}

TEST(ConsoleReadLine, TextInsertedOnTheBottomRowScrollsTheLineWithIt)
{
    // 77 characters end on the last column but one; two more at the start
    // push the last one off the bottom row.
    const KeyScript script = typed(std::string(77, 'q')) + keys::home + typed("ab\r");
    HeadlessBackend backend(script);
    Console console(backend);
    console.locate(24, 1);
    EXPECT_EQ(console.readLine(), "ab" + std::string(77, 'q'));
    const TextScreen& seen = backend.shownAtKey(script.size() - 1);
    EXPECT_EQ(picture(seen, 23, 24), "? ab" + std::string(76, 'q') + "\nq");
    // The cursor follows the scrolled text: the line now starts on row 23, and column 5 is the
    // cell after "? ab".
    EXPECT_EQ(seen.cursorRow(), 23);
    EXPECT_EQ(seen.cursorColumn(), 5);
}

TEST(ConsoleReadLine, ALineEndingOnTheLastColumnOfTheBottomRowOpensARowForTheCursor)
{
    // "? " and 78 characters fill row 24.
    const KeyScript script = typed(std::string(78, 'z') + "\r");
    HeadlessBackend backend(script);
    Console console(backend);
    console.locate(24, 1);
    console.print("above");
    console.locate(24, 1);
    EXPECT_EQ(console.readLine(), std::string(78, 'z'));
    const TextScreen& seen = backend.shownAtKey(script.size() - 1);
    // The text has moved up to row 23 because the cursor needs a cell after column 80, and row 24
    // was the last one.
    EXPECT_EQ(picture(seen, 23, 24), "? " + std::string(78, 'z') + "\n");
    EXPECT_EQ(seen.cursorRow(), 24);
    EXPECT_EQ(seen.cursorColumn(), 1);
}

TEST(ConsoleReadLine, CtrlCStopsTheProgramAfterTheTypedText)
{
    // Left puts the cursor on the "2", which shows that the break text goes after the whole line
    // and does not overwrite its end. The "k" answers the request to hit a key.
    HeadlessBackend backend(typed("12") + keys::left + keys::ctrlC + typed("k"));
    Console console(backend);
    console.locate(14, 1);
    // A status of -1 survives if nothing is thrown, so a console that failed to end the process
    // cannot pass as status 0.
    int status = -1;
    try {
        console.readLine();
    } catch (const HeadlessBackend::ProcessEnded& ended) {
        status = ended.status;
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(backend.keysLeft(), 0u);
    EXPECT_EQ(picture(backend.lastShown(), 14, 16), "? 12*Break*\nHit any key to return to system\n");
}

TEST(ConsoleStop, TheMessageTakesTheFocusOfTheHighlightUnderIt)
{
    // A failed launch from a panel stops with the panel's option marked.
    HeadlessBackend backend({"k"});
    backend.failLaunches(LaunchResult::cannotStart);
    Console console(backend);
    // This is where a choice panel puts the first of two options: row 9 + 2, column 41.
    console.locate(11, 41);
    console.markFocus();
    console.print("LCD Border ON");
    try {
        console.launch({"lcd", "lcdborder", "on"});
    } catch (const HeadlessBackend::ProcessEnded&) {
    }
    // Entry 0 is the "k" that answers the message, so this picture already holds both message
    // rows.
    const TextScreen& shown = backend.shownAtKey(0);
    EXPECT_EQ(picture(shown, 11, 13), std::string(40, ' ') +
                                          "LCD Border ONIllegal function call\n"
                                          "Hit any key to return to system\n");
    EXPECT_FALSE(shown.hasFocus());
    // The resting place is the row below the message, no longer the option's cell at row 11,
    // column 41.
    EXPECT_EQ(shown.restRow(), 13);
    EXPECT_EQ(shown.restColumn(), 1);
}

}  // namespace

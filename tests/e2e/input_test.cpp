// The built shell in a pseudo-terminal fed keys the hard way: bursts of
// arrows in one write, in scraps and byte by byte, keys typed while the
// utility runs, and a megabyte of random bytes in the menu, a panel and at
// a value prompt.

#include "support/cell_look.h"
#include "support/figures.h"
#include "support/menu_walks.h"
#include "support/picture.h"
#include "support/pty_session.h"
#include "support/screen_waits.h"
#include "support/shell_session.h"

#include "console/model/cp437.h"
#include "console/vt/key_decoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <vterm_keycodes.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// `keyCount` moves from item 1 that end on item 7: one Down, then a random
// walk that never leaves items 2 to 11, so no key is swallowed by the ends
// of the list and each lost or doubled key would show in where the walk
// ends. `keyCount` is even.
std::vector<bool> walkToSeven(int keyCount)
{
    const int target = 7;
    std::mt19937 random(1234);
    std::vector<bool> downs = {true};
    int item = 2;
    while (static_cast<int>(downs.size()) < keyCount) {
        const int left = keyCount - static_cast<int>(downs.size());
        bool down = (random() & 1) != 0;
        if (item == 2)
            down = true;
        else if (item == 11)
            down = false;
        // Near the end, head straight for the target.
        if (left <= std::abs(item - target))
            down = item < target;
        downs.push_back(down);
        item += down ? 1 : -1;
    }
    EXPECT_EQ(item, target);
    return downs;
}

std::string encode(const std::vector<bool>& downs, std::string_view down, std::string_view up)
{
    std::string bytes;
    for (bool isDown : downs)
        bytes += isDown ? down : up;
    return bytes;
}

// `size` random bytes from a fixed seed, leaving out those in `excluded`.
std::string randomBytes(std::size_t size, std::string_view excluded, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes;
    bytes.reserve(size);
    while (bytes.size() < size) {
        const char byte = static_cast<char>(random() & 0xFF);
        if (excluded.find(byte) == std::string_view::npos)
            bytes += byte;
    }
    return bytes;
}

// Without ESC no sequence can start and without CR or LF there is no Enter,
// so nothing in the garbage is a key the menu or a panel acts on: NULs,
// other control bytes, DEL, printable characters and UTF-8 broken or whole.
// Ctrl-Z suspends the shell under the harness's job control, as it should.
const std::string_view noMenuKeys("\x1B\r\n\x1A", 4);
// At a prompt Ctrl-C also stops the program, as it should; without it the
// garbage can only be typed or refused.
const std::string_view noPromptKeys("\x1B\r\n\x1A\x03", 5);

// One argument as the simulator's log writes it: bare, or in double quotes
// with \" \\ and \xNN escapes.
std::string unquote(std::string_view token)
{
    if (token.empty() || token.front() != '"')
        return std::string(token);
    std::string text;
    for (std::size_t i = 1; i + 1 < token.size(); ++i) {
        if (token[i] != '\\') {
            text += token[i];
        } else if (token[i + 1] == 'x') {
            text += static_cast<char>(std::stoi(std::string(token.substr(i + 2, 2)), nullptr, 16));
            i += 3;
        } else {
            text += token[++i];
        }
    }
    return text;
}

// What in `text` (UTF-8, as the shell hands it on) is not a character a PC
// keyboard types into a line: printable ASCII, Tab, which the line editor
// keeps as a blank, and the code page's upper half. Empty when all is well.
std::string untypable(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte >= 0x20 && byte < 0x7F) || byte == '\t') {
            ++i;
            continue;
        }
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
        char32_t ch = length == 2 ? byte & 0x1F : length == 3 ? byte & 0x0F : byte & 0x07;
        bool whole = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            whole = (next & 0xC0) == 0x80;
            ch = (ch << 6) | (next & 0x3F);
        }
        const std::optional<unsigned char> glyph = whole ? cp437::fromUnicode(ch) : std::nullopt;
        if (!glyph || *glyph < 0x80)
            return "byte " + std::to_string(byte) + " at " + std::to_string(i);
        i += length;
    }
    return {};
}

}  // namespace

TEST(InputBursts, ArrowsInOneWriteInScrapsOrByteByByteEndExactlyWhereTheySay)
{
    const struct {
        const char* name;
        std::string_view down;
        std::string_view up;
    } encodings[] = {
        {"ESC [ B", "\x1B[B", "\x1B[A"},
        {"ESC O B", "\x1BOB", "\x1BOA"},
    };
    enum class Delivery { oneWrite, scraps, byteByByte };
    // A byte at a time, every gap after an ESC is a moment in which a test
    // held up by a busy machine would type a lone Esc; fewer keys keep that
    // chance small.
    const struct {
        const char* name;
        Delivery delivery;
        int keyCount;
    } deliveries[] = {
        {"in one write", Delivery::oneWrite, 1000},
        {"in scraps of 1 to 16 bytes", Delivery::scraps, 1000},
        {"a byte at a time", Delivery::byteByByte, 50},
    };
    for (const auto& encoding : encodings) {
        for (const auto& delivery : deliveries) {
            SCOPED_TRACE(testing::Message() << encoding.name << ", " << delivery.name);
            const std::string bytes = encode(walkToSeven(delivery.keyCount), encoding.down, encoding.up);
            std::unique_ptr<PtySession> session;
            Clock::time_point started;
            int heldUp = 0;
            // A test held up between two pieces by a busy machine has paused
            // inside a key, and the shell rightly reads Esc or a broken
            // sequence: such a try says nothing and is made again.
            for (bool paused = true; paused && heldUp < 5;) {
                session = startShell();
                ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
                started = Clock::now();
                std::mt19937 random(99);
                paused = false;
                Clock::time_point lastWrite = Clock::now();
                for (std::size_t written = 0; written < bytes.size();) {
                    std::size_t size = bytes.size();
                    if (delivery.delivery == Delivery::scraps)
                        size = 1 + random() % 16;
                    else if (delivery.delivery == Delivery::byteByByte)
                        size = 1;
                    size = std::min(size, bytes.size() - written);
                    paused = paused || Clock::now() - lastWrite >= KeyDecoder::escTimeout / 5;
                    session->write(std::string_view(bytes).substr(written, size));
                    lastWrite = Clock::now();
                    written += size;
                }
                heldUp += paused ? 1 : 0;
            }
            ASSERT_LT(heldUp, 5) << "the machine held the test up in every try";
            if (heldUp > 0)
                report((std::string("tries held up, ") + encoding.name + ", " + delivery.name).c_str(), heldUp,
                       "tries");
            // The walk passes item 7 often; Enter, read after every arrow,
            // opens the item the walk really ended on.
            EXPECT_TRUE(waitForPicture(*session, mainScreen(7), ColourDepth::direct, "item 7 highlighted"));
            report((std::string("ms for ") + std::to_string(delivery.keyCount) + " arrows, " + encoding.name + ", " +
                    delivery.name)
                       .c_str(),
                   std::chrono::duration_cast<milliseconds>(Clock::now() - started).count(), "ms");
            session->write("\r");
            EXPECT_TRUE(session->waitFor(
                [](const VtermScreen& shown) { return shown.picture(1, 1).rfind("Color Summing Value", 0) == 0; },
                "item 7's prompt"));
        }
    }
}

// The shell reads a burst that ends in the first byte of Down and then
// cannot write its frames for a while: the terminal stops reading, as a slow
// link does. The rest of Down is waiting by the time the shell reads again,
// so however long that took, it is still Down, not Esc and two letters.
TEST(InputBursts, ASequenceCutAtTheEndOfABurstSurvivesAStalledTerminal)
{
    auto session = startShell();
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));

    // 500 times Down and Up, a frame each: far more than the terminal holds
    // unread. Nothing of the shell's output is read until the stall is over,
    // so it cannot get through them meanwhile.
    std::string burst;
    for (int i = 0; i < 500; ++i)
        burst += "\x1B[B\x1B[A";
    ASSERT_TRUE(typeInOneGo(*session, burst + "\x1B"));
    session->write("[B");
    // The stall itself, not a wait for output.
    std::this_thread::sleep_for(milliseconds(200));

    // Every other frame shows item 2; Enter, read after all of them, opens
    // the item really chosen.
    session->write("\r");
    EXPECT_TRUE(session->waitFor([](const VtermScreen& shown) { return showsText(shown, "Center align LCD"); },
                                 "item 2's panel"));
}

TEST(InputBursts, KeysTypedWhileTheUtilityRunsWaitForTheMenu)
{
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    auto session = startWithWaitingUtility(scratch);
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
    ASSERT_TRUE(openPanel(*session, 8, "Simultaneous"));
    session->pressKey(VTERM_KEY_ENTER);
    ASSERT_TRUE(session->waitFor(
        [](const VtermScreen& shown) { return showsText(shown, "lcd display simul: waiting"); },
        "the utility waiting"));

    // Typed into the utility's cooked terminal, which does not read them.
    pressKeys(*session, VTERM_KEY_DOWN, 2);
    std::ofstream(scratch.path() + "/go");
    EXPECT_TRUE(waitForPicture(*session, mainScreen(3), ColourDepth::direct, "item 3 highlighted"));
}

TEST(InputGarbage, AMegabyteOfRandomBytesMovesNothingInTheMenuOrAPanel)
{
    const std::string garbage = randomBytes(1 << 20, noMenuKeys, 7);
    {
        SCOPED_TRACE("menu");
        auto session = startShell();
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
        const Clock::time_point started = Clock::now();
        session->write(garbage);
        // Read after all the garbage: one step from where it started.
        session->pressKey(VTERM_KEY_DOWN);
        EXPECT_TRUE(waitForPicture(*session, mainScreen(2), ColourDepth::direct, "item 2 highlighted"));
        report("ms for 1 MB of random bytes in the menu",
               std::chrono::duration_cast<milliseconds>(Clock::now() - started).count(), "ms");
        session->pressKey(VTERM_KEY_ESCAPE);
        expectExitStatus(session->waitExit(), 0);
        expectTerminalRestored(*session);
    }
    {
        SCOPED_TRACE("panel");
        auto session = startShell();
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen"));
        ASSERT_TRUE(openCursorPanel(*session));
        session->pressKey(VTERM_KEY_DOWN);
        ASSERT_TRUE(session->waitFor([](const VtermScreen& shown) { return shown.bg(11, 41) == 0x0000AAu; },
                                     "its second value highlighted"));
        session->waitQuiet(settled);
        const Look secondValue = lookOf(session->screen());
        session->pressKey(VTERM_KEY_UP);
        ASSERT_TRUE(session->waitFor([](const VtermScreen& shown) { return shown.bg(10, 41) == 0x0000AAu; },
                                     "its first value highlighted"));

        const Clock::time_point started = Clock::now();
        session->write(garbage);
        session->pressKey(VTERM_KEY_DOWN);
        EXPECT_TRUE(waitForLook(*session, secondValue, "the second value highlighted, the panel as it was"));
        report("ms for 1 MB of random bytes in a panel",
               std::chrono::duration_cast<milliseconds>(Clock::now() - started).count(), "ms");
        session->pressKey(VTERM_KEY_ESCAPE);
        EXPECT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen after Esc"));
    }
}

#ifdef LCD_SIMULATOR_PATH

namespace {

std::unique_ptr<PtySession> startAtBlinkRatePrompt(const ScratchDirectory& scratch)
{
    auto session = startShell(withSimulator(scratch));
    if (!waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen") ||
        !openValuePrompt(*session, 6))
        return nullptr;
    return session;
}

}  // namespace

TEST(InputGarbage, AtAPromptOnlyTypedCharactersReachTheEntry)
{
    {
        SCOPED_TRACE("a megabyte, then Esc and 5");
        ScratchDirectory scratch;
        ASSERT_FALSE(scratch.path().empty());
        auto session = startAtBlinkRatePrompt(scratch);
        ASSERT_TRUE(session);
        const Clock::time_point started = Clock::now();
        session->write(randomBytes(1 << 20, noPromptKeys, 11));
        session->write("\x1B");
        ASSERT_TRUE(session->waitFor(
            [](const VtermScreen& shown) { return shown.picture(14, 24) == "?\n\n\n\n\n\n\n\n\n\n"; },
            "the entry erased"));
        report("ms for 1 MB of random bytes at a prompt",
               std::chrono::duration_cast<milliseconds>(Clock::now() - started).count(), "ms");
        report("bells rung for 1 MB of random bytes at a prompt", session->screen().bells(), "bells");
        session->write("5\r");
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen again"));
        EXPECT_EQ(readFile(scratch.path() + "/log"), "lcd blinkrate 5\n");
        session->pressKey(VTERM_KEY_ESCAPE);
        expectExitStatus(session->waitExit(), 0);
    }
    {
        // Short enough for what survives to fit a value (a megabyte fills the
        // line past what the utility may be given, which asks for a redo),
        // and without commas or quotes, which would make it no value at all.
        SCOPED_TRACE("a short burst, then Enter");
        ScratchDirectory scratch;
        ASSERT_FALSE(scratch.path().empty());
        auto session = startAtBlinkRatePrompt(scratch);
        ASSERT_TRUE(session);
        session->write(randomBytes(200, std::string(noPromptKeys) + ",\"", 13));
        session->write("\r");
        ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen again"));

        const std::string log = readFile(scratch.path() + "/log");
        const std::string prefix = "lcd blinkrate ";
        ASSERT_EQ(log.rfind(prefix, 0), 0u) << log;
        ASSERT_EQ(log.find('\n'), log.size() - 1) << log;
        const std::string entry = unquote(std::string_view(log).substr(prefix.size(), log.size() - 1 - prefix.size()));
        EXPECT_GT(entry.size(), 20u) << log;
        EXPECT_EQ(untypable(entry), "") << log;
        session->pressKey(VTERM_KEY_ESCAPE);
        expectExitStatus(session->waitExit(), 0);
    }
}

// A paste longer than the line rings the bell once, not once for each
// character refused: all of it is waiting when the shell reads, one burst.
// The second paste comes after the shell has found nothing waiting, and
// rings again.
TEST(InputGarbage, APasteTooLongForTheLineRingsTheBellOnce)
{
    ScratchDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    auto session = startAtBlinkRatePrompt(scratch);
    ASSERT_TRUE(session);
    session->waitQuiet(settled);
    const int bellsBefore = session->screen().bells();
    ASSERT_TRUE(typeInOneGo(*session, std::string(3000, '7')));
    ASSERT_TRUE(session->waitFor([](const VtermScreen& shown) { return shown.picture(17, 17) == std::string(17, '7'); },
                                 "the line full"));
    session->waitQuiet(settled);
    EXPECT_EQ(session->screen().bells() - bellsBefore, 1);
    const std::optional<int> continued = session->waitStatus();
    ASSERT_TRUE(continued && WIFCONTINUED(*continued));

    ASSERT_TRUE(typeInOneGo(*session, std::string(100, '8')));
    session->waitQuiet(settled);
    EXPECT_EQ(session->screen().bells() - bellsBefore, 2);

    session->pressKey(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(session->waitFor([](const VtermScreen& shown) { return shown.picture(14, 17) == "?\n\n\n"; },
                                 "the entry erased"));
    session->write("5\r");
    ASSERT_TRUE(waitForPicture(*session, mainScreen(1), ColourDepth::direct, "the main screen again"));
    EXPECT_EQ(readFile(scratch.path() + "/log"), "lcd blinkrate 5\n");
    session->pressKey(VTERM_KEY_ESCAPE);
    expectExitStatus(session->waitExit(), 0);
}

#endif

/*
 * Sends keys to the program in a PtySession and waits for the picture they should lead to before
 * sending more. openMenuItem is the common start of the walks into prompts and panels. It counts
 * its Down presses from item 1, so the main screen must be showing with that item highlighted.
 * When a wait fails the walk stops there and returns false, so no keys go to a screen that never
 * came up.
 */
#include "support/menu_walks.h"

#include "support/picture.h"
#include "support/screen_waits.h"

#include <gtest/gtest.h>

#include <string>

#include <vterm_keycodes.h>

void pressKeys(PtySession& session, int key, int times)
{
    for (int i = 0; i < times; ++i)
        session.pressKey(key);
}

bool openMenuItem(PtySession& session, int item)
{
    pressKeys(session, VTERM_KEY_DOWN, item - 1);
    // Enter is held back until the highlight has arrived, or it could confirm the wrong item. For
    // item 7 the picture waited for comes after six presses.
    if (!waitForPicture(session, mainScreen(item), ColourDepth::direct, "the item highlighted"))
        return false;
    session.pressKey(VTERM_KEY_ENTER);
    return true;
}

bool openValuePrompt(PtySession& session, int item)
{
    return openMenuItem(session, item) &&
           session.waitFor([](const VtermScreen& shown) { return shown.picture(14, 14) == "?"; }, "the value prompt");
}

bool openPanel(PtySession& session, int item, std::string_view label)
{
    return openMenuItem(session, item) &&
           session.waitFor([&](const VtermScreen& shown) { return showsText(shown, label); },
                           "the panel with " + std::string(label));
}

bool openCursorPanel(PtySession& session, bool secondValue)
{
    if (!openPanel(session, 1, "Full Block Cursor"))
        return false;
    if (!secondValue)
        return true;
    session.pressKey(VTERM_KEY_DOWN);
    // Moving the highlight shows in colour, so the wait looks at the background of one cell, row
    // 11 column 41, instead of at text.
    return session.waitFor([](const VtermScreen& shown) { return shown.bg(11, 41) == 0x0000AAu; },
                           "its second value highlighted");
}

bool openColourPreview(PtySession& session, std::string_view value)
{
    if (!openValuePrompt(session, 7))
        return false;
    session.write(std::string(value) + "\r");
    return session.waitFor([](const VtermScreen& shown) { return showsText(shown, "P r e s s"); },
                           "the colour preview");
}

bool launchFromDisplayPanel(PtySession& session)
{
    if (!openPanel(session, 8, "Simultaneous"))
        return false;
    // Returns as soon as Enter is sent; waiting for whatever the launch shows is left to the
    // caller.
    session.pressKey(VTERM_KEY_ENTER);
    return true;
}

void expectMenuAnswersKeys(PtySession& session)
{
    // Item 1 must be highlighted on entry, and it is again at the end. Waiting between the two
    // keys makes sure that each has its own effect, as a program deaf to both would also end on
    // item 1.
    session.pressKey(VTERM_KEY_DOWN);
    EXPECT_TRUE(waitForPicture(session, mainScreen(2), ColourDepth::direct, "item 2"));
    session.pressKey(VTERM_KEY_UP);
    EXPECT_TRUE(waitForPicture(session, mainScreen(1), ColourDepth::direct, "item 1"));
}

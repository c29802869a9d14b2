#pragma once

// Walks through the built shell's menu in an end-to-end session, each
// waiting until the screen it leads to shows.

#include "support/pty_session.h"

#include <string_view>

// Presses `key` `times` times.
void pressKeys(PtySession& session, int key, int times);
// From the freshly composed main screen, highlights `item` (1 to
// MainMenu::itemCount) and confirms it; false, with a test failure, if the
// highlight never showed.
bool openMenuItem(PtySession& session, int item);
// The same for item 6 or 7, until the value prompt shows.
bool openValuePrompt(PtySession& session, int item);
// The same for an item with a choice panel, until `label` (one of its
// values) shows.
bool openPanel(PtySession& session, int item, std::string_view label);
// From the freshly composed main screen, opens the cursor-size panel (item
// 1) and, with `secondValue`, highlights its second value.
bool openCursorPanel(PtySession& session, bool secondValue = false);
// From the freshly composed main screen, enters `value` at the colour-summing
// prompt until the colour preview shows.
bool openColourPreview(PtySession& session, std::string_view value);
// From the freshly composed main screen, opens the display panel and
// confirms its first value, which launches "lcd display simul" alone.
bool launchFromDisplayPanel(PtySession& session);
// Checks that the main screen still answers keys: Down, then Up.
void expectMenuAnswersKeys(PtySession& session);

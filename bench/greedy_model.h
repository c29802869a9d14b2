#pragma once

// The greedy model: what a plain renderer would send for the cells a frame
// changed, the yardstick lcdshell's Down frames are held to. It takes the
// changed cells in runs along each row and, from where the cursor and pen
// are, always sends next the run that is cheapest to reach (the earlier on
// the screen of two as cheap): the shortest of the cursor moves the entry
// has (cup, the single and counted relative moves, hpa, vpa, cr, a line
// feed, and their combinations), each as the entry writes it or in its
// ECMA-48 short form where the entry's are ECMA-48's ("\e[B" for one row
// down); then for each cell the entry's own attribute strings (setaf,
// setab, bold, rev ... one string each, or sgr0 first where that is
// shorter or something must go off), then the glyph's bytes. It never moves
// the cursor to rest anywhere after the last run, combines no SGRs, erases
// nothing in bulk and repeats nothing, so a frame that does those well
// comes in under it.

#include "screen_copy.h"

#include <string>

// An entry's strings as terminfo gives them, padding ($<5>) taken out; the
// parameterised ones (cup, cuu, setaf ...) still with their %p1.
struct ModelStrings {
    std::string cup, home, cr;
    std::string cuu1, cud1, cuf1, cub1;
    std::string cuu, cud, cuf, cub, hpa, vpa;
    std::string setaf, setab, op, sgr0;
    std::string bold, dim, smul, blink, rev;
    std::string smacs, rmacs;
    // The entry's cursor addressing is ECMA-48's: the short forms of the
    // moves it has serve as well.
    bool shortForms = false;
    // The terminal driver sends a carriage return before each line feed
    // (ONLCR): a "\n" costs two bytes and ends in the first column.
    bool lineFeedReturns = true;
};

// The strings of TERM's entry, or of vt100's where TERM has none (as the
// shell then uses the VT100's sequences).
ModelStrings modelStringsFor(const std::string& term);

// The model's bytes for turning what `before` shows into what `after`
// shows, from `before`'s cursor, pen and character set.
int greedyModelBytes(const ScreenCopy& before, const ScreenCopy& after, const ModelStrings& strings);

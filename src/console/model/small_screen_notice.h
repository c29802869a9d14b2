#pragma once

// What a display too small for the picture shows instead of it, whatever
// draws it: the size the shell needs, and what becomes of keys meanwhile.

#include <string>

// The shell draws on rows 1 to 24 only, so a display of 24 rows will do.
inline constexpr int fewestRows = 24;
inline constexpr int fewestColumns = 80;

inline bool isTooSmallFor(int rows, int columns)
{
    return rows < fewestRows || columns < fewestColumns;
}

// The notice's first line for a display of `rows` x `columns`: the longest
// form that fits, else the shortest cut to the width.
std::string sizeNotice(int rows, int columns);

// Its second line, what keys do meanwhile (Ctrl-C leaves, no other key
// does anything), or "" where no form fits in `columns`.
std::string keysNotice(int columns);

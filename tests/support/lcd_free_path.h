#pragma once

// The PATH the end-to-end tests hand the programs they start: the one the
// tests were started with, with every lcd on it hidden, so that the only lcd
// a shell finds is one its test put there, whatever the machine has
// installed.

#include <string>

// This process's PATH without lcd. A directory on it that holds one stands
// in as a directory of links to its other entries, made when first needed
// and removed when the test program ends.
std::string lcdFreePath();

// `path` with each directory that holds an entry called `name` replaced by a
// new directory under `shadowRoot` (which must exist) holding links to that
// directory's other entries. An empty entry is the current directory.
std::string pathHiding(const std::string& path, const std::string& name, const std::string& shadowRoot);

#pragma once

// The text of --help: the options and the keys of every screen, the same on
// every system, with what the system's backend adds (platformHelp()).

#include <string>

std::string helpText();

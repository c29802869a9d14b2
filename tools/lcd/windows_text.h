#pragma once

// Text between the simulator, which works in UTF-8, and Windows, which
// keeps names, arguments and variables in UTF-16.

#include "common/utf16.h"

#include <string>
#include <string_view>

#include <windows.h>

# Cross-builds the Windows programs on Debian with mingw-w64
# (g++-mingw-w64-x86-64). The posix thread model's compiler is used because
# GoogleTest needs <mutex> from its C++ runtime; the programs themselves start
# no std::thread (the console's control handler runs on a thread Windows
# makes). They link statically, so they need no DLL beyond Windows' own.
# Tests run under Wine.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_prefix x86_64-w64-mingw32)
find_program(CMAKE_CXX_COMPILER NAMES ${mingw_prefix}-g++-posix ${mingw_prefix}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${mingw_prefix}-gcc-posix ${mingw_prefix}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${mingw_prefix}-windres)
find_program(CMAKE_STRIP NAMES ${mingw_prefix}-strip)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest runs the test programs through Wine, in a Wine prefix of the build
# directory's own (made on first use), without Wine's debugging chatter.
find_program(LCDSHELL_WINE NAMES wine wine64)
if(LCDSHELL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_COMMAND} -E env WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix WINEDEBUG=-all ${LCDSHELL_WINE})
endif()

# The DOS programs, built with cmake/dos-i386.cmake: the program logic, the
# models and the console service as on every platform, the backend of
# src/console/dos/, and the runtime of src/common/dos/ in place of a C
# library.

# Asserts name their files relative to the source tree.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)

# What a C library and the C++ runtime would give, for both programs and the
# tests' key feeder: src/common/dos/, which the simulator may use, unlike
# anything under src/console/.
add_library(dosruntime STATIC src/common/dos/dos_runtime.cpp src/common/dos/dos_stdio.cpp src/common/dos/dos_process.cpp
                              src/common/dos/dos_files.cpp src/common/dos/real_mode.cpp)
target_include_directories(dosruntime PUBLIC src)

# The console service, the models and the DOS backend; the tests' headless
# backend throws, which the runtime cannot.
file(GLOB console_sources CONFIGURE_DEPENDS src/console/*.cpp src/console/model/*.cpp src/console/dos/*.cpp)
list(FILTER console_sources EXCLUDE REGEX "/headless_backend\\.cpp$")
add_library(lcdconsole STATIC ${console_sources})
target_include_directories(lcdconsole PUBLIC src ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(lcdconsole PUBLIC dosruntime)

file(GLOB logic_sources CONFIGURE_DEPENDS src/core/*.cpp src/dialogs/*.cpp src/device/*.cpp)
list(FILTER logic_sources EXCLUDE REGEX "/main\\.cpp$")
add_library(lcdlogic STATIC ${logic_sources})
target_link_libraries(lcdlogic PUBLIC lcdconsole)

# The programs are small-model .EXEs; the tests' key feeder (tests/dos/) is
# a .COM, which a DOS program starts in the same way.
function(dos_program target name format)
  string(TOLOWER ${format} script)
  set(linker_script ${PROJECT_SOURCE_DIR}/cmake/dos/${script}.ld)
  target_link_options(${target} PRIVATE -T ${linker_script})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} SUFFIX .${format} LINK_DEPENDS ${linker_script}
                                             RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()

if(LCDSHELL_TESTS)
  add_executable(keyfeed tests/dos/key_feeder.cpp)
  target_include_directories(keyfeed PRIVATE tests)
  target_link_libraries(keyfeed PRIVATE dosruntime)
  dos_program(keyfeed KEYFEED COM)
endif()

# The shell.
add_executable(lcdshell src/core/main.cpp)
target_link_libraries(lcdshell PRIVATE lcdlogic)
dos_program(lcdshell LCDSHELL EXE)

# The simulator: its shared logic, with DOS's own files and process.
set(lcd_sources tools/lcd/lcd_simulator.cpp tools/lcd/main.cpp tools/lcd/dos_state_files.cpp
                tools/lcd/dos_process_environment.cpp)
add_executable(lcd ${lcd_sources})
target_include_directories(lcd PRIVATE tools/lcd ${CMAKE_BINARY_DIR}/generated)
target_compile_definitions(lcd PRIVATE LCDSHELL_DOS)
target_link_libraries(lcd PRIVATE dosruntime)
dos_program(lcd LCD EXE)

include(${CMAKE_CURRENT_LIST_DIR}/packaging.cmake)

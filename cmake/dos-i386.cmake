# Builds the DOS programs with Debian's own g++ (g++-multilib for the 32-bit
# headers), as 16-bit real-mode code for a 386: -m16 makes 32-bit code that
# runs in real mode. There is no C library: what the programs need of one
# is src/common/dos/dos_runtime.cpp. GNU ld links with a linker script of
# cmake/dos/ (exe.ld writes the MZ header, com.ld lays out a .COM) and
# objcopy makes the file DOS loads.

set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(LCDSHELL_DOS ON)

find_program(CMAKE_CXX_COMPILER NAMES g++ REQUIRED)
find_program(CMAKE_LINKER NAMES ld REQUIRED)
find_program(CMAKE_OBJCOPY NAMES objcopy REQUIRED)
# Nothing can be linked before the runtime is built.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Freestanding: no exceptions, no RTTI, no unwind tables, no PIE (Debian's
# default), no stack protector, no guards around static locals. The loops
# GCC would turn into memset or memcpy calls stay loops, or the runtime's own
# memset would call itself. Each function and datum in its own section, so
# the link keeps only what is used.
set(dos_flags
    -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
    -fno-unwind-tables -fno-pie -fno-pic -fno-stack-protector -fno-threadsafe-statics
    -fno-tree-loop-distribute-patterns -ffunction-sections -fdata-sections -Os)
string(JOIN " " CMAKE_CXX_FLAGS_INIT ${dos_flags})
foreach(config RELEASE RELWITHDEBINFO MINSIZEREL DEBUG)
  set(CMAKE_CXX_FLAGS_${config}_INIT "")
endforeach()

# Never libgcc (for -m16 the compiler would pick the 64-bit one) nor any
# start file: the runtime has _start and what libgcc would give. The ELF is
# kept beside the program, with a map, for size and instruction checks.
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_LINKER> -m elf_i386 -nostdlib --gc-sections --no-warn-rwx-segments <LINK_FLAGS> <OBJECTS> --start-group <LINK_LIBRARIES> --end-group -o <TARGET>.elf -Map <TARGET>.map && ${CMAKE_OBJCOPY} -O binary <TARGET>.elf <TARGET>"
)

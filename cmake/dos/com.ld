/* A .COM in the tiny model: code, data, bss, heap and stack in the one
   64 KB segment DOS loads the file into at offset 0x100, after the PSP. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* Below the end of the segment: the 16-bit code adds offsets to ESP. */
stackTop = 0xFFF0;

SECTIONS
{
  .text 0x100 : AT(0)
  {
    *(.startup)
    *(.text .text.*)
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
    *(.data .data.*)
    . = ALIGN(4);
  }

  .bss (NOLOAD) :
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gcc_except_table*) *(.fini_array*) *(.debug*) }
}

ASSERT(__bss_end + 0x1000 <= stackTop, "a .COM must leave 4 KB for the heap and the stack")

/* An MZ .EXE in the small model: the code in one segment from CS:0; the
   data, the bss, the heap and the stack in the next, from DS:0 = SS:0, 64 KB
   of it. The header is written here, from the sizes of what follows; there
   are no relocations, so DOS loads the file as it is. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* Below the end of the segment: the 16-bit code adds offsets to ESP. */
stackTop = 0xFFF0;

SECTIONS
{
  .header 0 : AT(0)
  {
    SHORT(0x5A4D)                         /* "MZ" */
    SHORT(imageSize % 512)                /* bytes in the last 512-byte page */
    SHORT((imageSize + 511) / 512)        /* pages in the file */
    SHORT(0)                              /* relocations */
    SHORT(headerSize / 16)                /* paragraphs of header */
    SHORT(extraParagraphs)                /* memory needed past the file */
    SHORT(extraParagraphs)                /* and no more than that */
    SHORT(codeSize / 16)                  /* SS, after the code */
    SHORT(stackTop)                       /* SP */
    SHORT(0)                              /* checksum, unused */
    SHORT(_start)                         /* IP */
    SHORT(0)                              /* CS */
    SHORT(0x1C)                           /* where relocations would be */
    SHORT(0)                              /* overlay */
    . = ALIGN(16);
  }
  headerSize = SIZEOF(.header);

  .text 0 : AT(headerSize)
  {
    *(.startup)
    *(.text .text.*)
    . = ALIGN(16);
  }
  codeSize = SIZEOF(.text);

  .data 0 : AT(headerSize + codeSize)
  {
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
    *(.data .data.*)
    . = ALIGN(4);
  }
  dataSize = SIZEOF(.data);
  imageSize = headerSize + codeSize + dataSize;

  .bss (NOLOAD) :
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  extraParagraphs = (0x10000 - dataSize) / 16 + 1;

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gcc_except_table*) *(.fini_array*) *(.debug*) }
}

ASSERT(codeSize <= 0x10000, "the code does not fit its 64 KB segment")
ASSERT(__bss_end + 0x4000 <= stackTop, "data and bss leave under 16 KB for the heap and the stack")

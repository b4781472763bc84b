/* A DOS .EXE laid out by the linker: the MZ header, then the load image.
   Code first, then the stacks, then the data (packed right after the code in
   the file; the start stub moves it up). Everything that SP or IP address
   stays below 64 KB. */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

STACK_SIZE = 0x3000;
INTERRUPT_STACK_SIZE = 0x800;

SECTIONS
{
  .header 0 : AT(0)
  {
    SHORT(0x5A4D)
    SHORT(__file_size % 512)
    SHORT((__file_size + 511) / 512)
    SHORT(0)
    SHORT(2)
    SHORT(__min_alloc)
    SHORT(__min_alloc)
    SHORT(0)
    SHORT(__stack_top)
    SHORT(0)
    SHORT(_start)
    SHORT(0)
    SHORT(0x1C)
    SHORT(0)
    LONG(0)
  }

  .text 0 : AT(32)
  {
    KEEP(*(.text.start))
    *(.text .text.*)
    . = ALIGN(16);
  }
  __text_end = .;
  . = . + INTERRUPT_STACK_SIZE;
  __interrupt_stack_top = .;
  . = . + STACK_SIZE;
  __stack_top = ALIGN(16);

  .data __stack_top : AT(32 + __text_end)
  {
    __data_start = .;
    *(.rodata .rodata.*)
    *(.data .data.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
    . = ALIGN(16);
    __data_end = .;
  }
  __data_image_end = __text_end + SIZEOF(.data);

  .bss (NOLOAD) :
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }

  __file_size = 32 + __text_end + SIZEOF(.data);
  __min_alloc = (__bss_end - __text_end - SIZEOF(.data)) / 16;
  __program_paragraphs = __bss_end / 16;

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.debug*) }
}
ASSERT(__stack_top <= 0x10000, "code and stack do not fit in one 64 KB segment")

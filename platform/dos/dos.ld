/* A DOS .EXE laid out by the linker: the MZ header, then the load image.
   In memory: code, the stacks, data, .bss, read-only data. In the file the
   data and read-only data follow the code directly; the start stub moves
   them up. Code, stacks and variables stay below 64 KB (IP, SP and absolute
   addresses are 16-bit). */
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
    SHORT(__entry_stack)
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
    /* The stack DOS starts the program with: what DOS or an early interrupt
       pushes must not land on the data waiting to be moved. */
    . = . + 64;
    __entry_stack = .;
  }
  __text_end = .;
  . = . + INTERRUPT_STACK_SIZE;
  __interrupt_stack_top = .;
  . = . + STACK_SIZE;
  __stack_top = ALIGN(16);

  .data __stack_top : AT(32 + __text_end)
  {
    __data_start = .;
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

  /* Read-only data may pass 64 KB: it is only reached through registers. */
  .rodata __bss_end : AT(32 + __data_image_end)
  {
    __rodata_start = .;
    *(.rodata .rodata.*)
    . = ALIGN(16);
    __rodata_end = .;
  }
  __rodata_image_end = __data_image_end + SIZEOF(.rodata);

  __file_size = 32 + __rodata_image_end;
  __min_alloc = (__rodata_end - __rodata_image_end + 15) / 16;
  __program_paragraphs = (__rodata_end + 15) / 16;

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.debug*) }
}
ASSERT(__stack_top <= 0x10000, "code and stack do not fit in one 64 KB segment")
ASSERT(__bss_end <= 0x10000, "the program's variables do not fit in its first 64 KB")

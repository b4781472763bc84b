# Start-up and interrupt entry of the DOS programs.
#
# The whole program lives in one segment: CS = DS = ES = SS = the load image's
# segment, code and stack below 64 KB, data reached through 32-bit offsets.
# The linker packs the read-only data and data right after the code; the stub
# moves them up past the stack before anything runs.
        .code16

        .macro  MOVE_DOWN image_end, start, end
        movl    $\image_end, %esi
        movl    $\end, %edi
        movl    $\end, %ecx
        subl    $\start, %ecx
        jecxz   1f
        decl    %esi
        decl    %edi
        std
        addr32 rep movsb
        cld
1:
        .endm

        .section .text.start, "ax"
# Where the processor cannot run the program: a message through DOS and exit
# code 1. Kept before the entry so that the jumps here stay short (8086 code).
NoProcessor:
        movw    $no_processor, %dx
        jmp     1f
NoRealMode:
        movw    $no_real_mode, %dx
1:      movw    %cs, %ax
        movw    %ax, %ds
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C01, %ax
        int     $0x21
        .globl _start
_start:
        # First what the processor is: the moves below need a 386 in real mode.
        pushfw                                 # 8086: flags 12..15 cannot be cleared
        popw    %ax
        andw    $0x0FFF, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      NoProcessor
        movw    $0x7000, %ax                   # 286 in real mode: they cannot be set
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        sti
        testw   $0x7000, %ax
        jz      NoProcessor
        smsww   %ax                            # a V86 task: no unreal mode
        testb   $1, %al
        jnz     NoRealMode
        # Interrupts stay off and the stack unused until the data is in place:
        # the data's image in the file lies where the stack will be.
        cli
        cld
        movw    %cs, %ax
        movw    %ds, %cs:psp_segment_word     # DOS enters with DS = the PSP
        movw    %ax, %ds
        movw    %ax, %es
        # Move the read-only data, then the data up into place, each from the
        # top down (source and destination overlap).
        MOVE_DOWN __rodata_image_end, __rodata_start, __rodata_end
        MOVE_DOWN __data_image_end, __data_start, __data_end
        movl    $__bss_start, %edi
        movl    $__bss_end, %ecx
        subl    %edi, %ecx
        xorb    %al, %al
        addr32 rep stosb
        movw    %cs, %ax
        movw    %ax, %ss
        movl    $__stack_top, %esp
        sti
        call    DosEnterUnreal
        # Constructors of static objects.
        movl    $__init_array_start, %ebx
2:      cmpl    $__init_array_end, %ebx
        jae     3f
        pushl   %ebx
        calll   *(%ebx)
        popl    %ebx
        addl    $4, %ebx
        jmp     2b
3:
        movzwl  %cs:psp_segment_word, %eax
        pushl   %eax
        calll   DosStart                       # does not return
        hlt

# Unreal mode: on a real 386 in real mode, load descriptors with 4 GB limits
# into DS and ES once, so 32-bit offsets reach the first megabyte. (Under a V86
# monitor this cannot be done: the start has ended the program before.)
DosEnterUnreal:
        pushfw
        cli
        pushw   %ds
        pushw   %es
        movw    %cs, %ax
        movzwl  %ax, %eax
        shll    $4, %eax
        addl    $gdt, %eax
        movl    %eax, %cs:gdt_base
        lgdtl   %cs:gdt_pointer
        movl    %cr0, %eax
        orb     $1, %al
        movl    %eax, %cr0
        jmp     2f
2:      movw    $8, %bx
        movw    %bx, %ds
        movw    %bx, %es
        andb    $0xFE, %al
        movl    %eax, %cr0
        jmp     3f
3:      popw    %es
        popw    %ds
        popfw
        ret

        .p2align 3
gdt:    .quad   0
        .quad   0x008F92000000FFFF             # data, base 0, limit 4 GB, 16-bit
gdt_pointer:
        .word   15
gdt_base:
        .long   0

no_processor:
        .ascii  "This program needs a 386 or later.\r\n$"
no_real_mode:
        .ascii  "This program needs a 386 in real mode: it cannot run under a V86 memory manager (EMM386, QEMM, Windows).\r\n$"

        .globl  psp_segment_word
psp_segment_word:
        .word   0

# RealCall(RealFrame*): load the frame's registers, call its far target the
# way INT does (flags pushed, interrupts off), store the registers back.
# Frame: eax ebx ecx edx esi edi (0..23), ds es (24, 26), target off:seg (28),
# flags (32).
        .text
        .globl  RealCall
RealCall:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        movl    24(%esp), %ebp
        pushl   %ebp
        movw    26(%ebp), %es
        movl    (%ebp), %eax
        movl    4(%ebp), %ebx
        movl    8(%ebp), %ecx
        movl    12(%ebp), %edx
        movl    16(%ebp), %esi
        movl    20(%ebp), %edi
        movw    24(%ebp), %ds
        pushfw
        cli
        lcallw  *%ss:28(%ebp)
        pushfw
        xchgl   %ss:2(%esp), %ebp
        movl    %eax, %ss:(%ebp)
        movl    %ebx, %ss:4(%ebp)
        movl    %ecx, %ss:8(%ebp)
        movl    %edx, %ss:12(%ebp)
        movl    %esi, %ss:16(%ebp)
        movl    %edi, %ss:20(%ebp)
        movw    %ds, %ss:24(%ebp)
        movw    %es, %ss:26(%ebp)
        popw    %ss:32(%ebp)
        addl    $4, %esp
        popw    %es
        popw    %ds
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

# Interrupt entries: one per slot, all through one common path that puts the
# program's segments back, moves to a private stack when the interrupted code
# ran on another one, and calls DispatchInterrupt(slot).
        .macro  ENTRY n
        .globl  InterruptEntry\n
InterruptEntry\n:
        pushw   $\n
        jmp     InterruptCommon
        .endm
        ENTRY   0
        ENTRY   1
        ENTRY   2
        ENTRY   3
        ENTRY   4
        ENTRY   5

InterruptCommon:
        pushal
        pushw   %ds
        pushw   %es
        movw    %sp, %bp
        movzwl  %ss:36(%bp), %ebx
        movw    %cs, %ax
        movw    %ss, %cx
        movl    %esp, %edx
        cmpw    %ax, %cx
        je      1f
        movw    %ax, %ss
        movl    $__interrupt_stack_top, %esp
        jmp     2f
1:      movzwl  %sp, %esp
2:      movw    %ax, %ds
        movw    %ax, %es
        pushl   %ecx
        pushl   %edx
        cld
        pushl   %ebx
        calll   DispatchInterrupt
        addl    $4, %esp
        popl    %edx
        popl    %ecx
        movw    %cx, %ss
        movl    %edx, %esp
        popw    %es
        popw    %ds
        popal
        addw    $2, %sp
        iret

# The mouse driver's event routine: called far with AX event bits, BX buttons,
# CX x, DX y; returns far.
        .globl  MouseEntry
MouseEntry:
        pushal
        pushw   %ds
        pushw   %es
        movw    %ax, %cs:mouse_regs
        movw    %bx, %cs:mouse_regs+2
        movw    %cx, %cs:mouse_regs+4
        movw    %dx, %cs:mouse_regs+6
        movw    %cs, %ax
        movw    %ss, %cx
        movl    %esp, %edx
        cmpw    %ax, %cx
        je      1f
        movw    %ax, %ss
        movl    $__interrupt_stack_top, %esp
        jmp     2f
1:      movzwl  %sp, %esp
2:      movw    %ax, %ds
        movw    %ax, %es
        pushl   %ecx
        pushl   %edx
        cld
        calll   DispatchMouse
        popl    %edx
        popl    %ecx
        movw    %cx, %ss
        movl    %edx, %esp
        popw    %es
        popw    %ds
        popal
        lret

        .globl  mouse_regs
mouse_regs:
        .word   0, 0, 0, 0

# A handler that does nothing: the console library's Ctrl-Break hook.
        .globl  IretStub
IretStub:
        iret

; Opcode-coverage cartridge: a test program for translated code. Every frame
; it runs every official and unofficial opcode (but the halting ones) under
; four register sets, page-crossing branches, the stack instructions, JMP
; indirect, MMC1 bank switches by stores to $8000+, code reached through two
; CPU windows, instructions that continue into the next 4 KB window, BRK with
; an IRQ pending, CLI with an IRQ asserted, and an idle loop waiting for the
; NMI. It checks nothing itself: translated and interpreted runs are compared
; cycle for cycle by the tests.

.setcpu "6502X"

PPUCTRL   = $2000
PPUMASK   = $2001
PPUSTATUS = $2002
APUSTATUS = $4015
APUFRAME  = $4017
MMC1_CTRL = $8000
MMC1_PRG  = $E000

.segment "HEADER"
    .byte "NES", $1A
    .byte 16            ; 16 x 16 KiB PRG ROM
    .byte 0             ; CHR RAM
    .byte $10           ; board 1 (MMC1)
    .byte $08           ; NES 2.0
    .byte $00, $00
    .byte $07           ; 8 KiB volatile PRG RAM
    .byte $07           ; 8 KiB CHR RAM
    .byte $00, $00, $00, $00

.segment "ZEROPAGE"
frame_flag: .res 1      ; set by the NMI
nmi_count:  .res 1
irq_count:  .res 1
brk_count:  .res 1
iter:       .res 1
frames:     .res 1
jump_ptr:   .res 2      ; JMP ($xxxx) target
saved_s:    .res 1
delay:      .res 2
xs:         .res 1      ; the register set's X and Y
ys:         .res 1

.segment "FIXED"
    ; $C000: the last byte of the instruction that starts at $BFFE in bank 14.
    .byte $04
    rts

; $C002: run both through $C002 and, with bank 15 mapped at $8000, through
; $8002 (relative branches only, so both copies stay in their window).
twoslot:
    ldx #8
@loop:
    lda $0444
    clc
    adc #3
    sta $0444
    dex
    bne @loop
    rts

reset:
    sei
    cld
    ldx #$FF
    txs
    lda #$40
    sta APUFRAME        ; frame IRQ off
    lda #0
    sta PPUCTRL
    sta PPUMASK
    sta $4010           ; DMC IRQ off
@vbl1:
    bit PPUSTATUS
    bpl @vbl1
    ; Clear RAM.
    lda #0
    tax
@clear:
    sta $00,x
    sta $0200,x
    sta $0300,x
    sta $0400,x
    sta $0500,x
    sta $0600,x
    sta $0700,x
    inx
    bne @clear
@vbl2:
    bit PPUSTATUS
    bpl @vbl2
    ; Pointers of the indirect forms: every byte of $80-$9F is $04, so any
    ; pointer read there is $0404.
    lda #$04
    ldx #$1F
@ptr:
    sta $80,x
    dex
    bpl @ptr
    lda #$80
    sta MMC1_CTRL
    lda #$0E            ; PRG mode 3, 8 KiB CHR, vertical mirroring
    jsr mmc1_ctrl
    lda #14
    jsr mmc1_prg
    lda #<indirect_target
    sta jump_ptr
    lda #>indirect_target
    sta jump_ptr + 1
    lda #$80
    sta PPUCTRL         ; NMI on
    lda #$1E
    sta PPUMASK         ; rendering on (CHR RAM is blank)

main:
    jsr wait_nmi
    jsr all_opcodes
    jsr branches
    jsr stack_ops
    jmp (jump_ptr)
indirect_target:
    jsr banks
    ; The IRQ tests keep the frame IRQ on for two frames: every eighth frame.
    lda frames
    and #7
    bne @skip
    jsr brk_with_irq
    jsr cli_with_irq
@skip:
    inc frames
    jmp main

; The idle loop: LDA zp / BEQ back while the NMI has not come.
wait_nmi:
    lda #0
    sta frame_flag
wait_loop:
    lda frame_flag
    beq wait_loop
    rts

; Five writes of the low bits of A into an MMC1 register.
.macro MMC1_STORE register
    sta register
    lsr a
    sta register
    lsr a
    sta register
    lsr a
    sta register
    lsr a
    sta register
.endmacro

mmc1_ctrl:
    MMC1_STORE MMC1_CTRL
    rts

mmc1_prg:
    MMC1_STORE MMC1_PRG
    rts

; Every opcode block under four register sets.
all_opcodes:
    lda #3
    sta iter
@set:
    ldx iter
    lda set_y,x
    tay
    sty ys
    lda set_x,x
    sta xs
    lda set_p,x
    pha
    lda set_a,x
    pha
    lda set_x,x
    tax
    pla
    plp
    .include "ops.inc"
    ; TXS, TAS and LAS change S: keep it.
    tsx
    stx saved_s
    ldx #$07
    ldy ys
    tas $04F0,y
    ldx saved_s
    txs
    las $04F0,y
    ldx saved_s
    txs
    ; Reads of program-ROM data at run-time addresses.
    ldx iter
    lda table,x
    ldy #$10
    adc table,y
    lda (jump_ptr),y
    dec iter
    bmi @done
    jmp @set
@done:
    rts

set_a: .byte $00, $7F, $80, $FF
set_x: .byte $00, $01, $07, $0F
set_y: .byte $00, $10, $F0, $FF
set_p: .byte $00, $C3, $3C, $FF

; Taken and untaken branches, within a page and across pages.
branches:
    ldx #5
br_again:
    lda #0
    beq br_fwd            ; taken
    nop
br_fwd:
    lda #1
    beq br_never          ; not taken
    bne cross_page      ; taken, to the next page
br_never:
    nop
back_from_cross:
    dex
    bne br_again
    rts
    .res $40, $EA
cross_page:
    sec
    bcs cp_x              ; taken, same page
cp_x:
    clv
    bvc far_back        ; taken, across pages backwards
    nop

; JMP across the padding back near back_from_cross.
far_back:
    jmp back_from_cross

stack_ops:
    php
    pha
    txa
    pha
    tya
    pha
    tsx
    lda $0101,x
    pla
    tay
    pla
    tax
    pla
    plp
    php
    pla
    pha
    plp
    rts

; Bank switches: bank 14's routine (which runs on into this bank through the
; instruction at $BFFE), then bank 15 at $8000 and the fixed bank's code
; through that window, then bank 14 again.
banks:
    jsr bank14_routine
    lda #15
    jsr mmc1_prg
    jsr twoslot - $4000
    jsr straddle - $4000
    lda #14
    jsr mmc1_prg
    jsr twoslot
    jsr straddle
    rts

; BRK over and over with the frame IRQ on: the IRQ comes in while the
; handler runs, is taken right after its RTI, at the next BRK's fetch.
brk_with_irq:
    lda #$00
    sta APUFRAME
    cli
    ldx #0
@loop:
    brk
    .byte $00
    brk
    .byte $00
    dex
    bne @loop
    sei
    lda #$40
    sta APUFRAME
    lda APUSTATUS
    rts

; SEI, the frame IRQ asserted during a long RAM-only delay, then CLI: the IRQ
; is taken after the instruction that follows the CLI.
cli_with_irq:
    sei
    lda #$00
    sta APUFRAME
    lda #40
    sta delay + 1
@outer:
    ldy #0
@inner:
    dey
    bne @inner
    dec delay + 1
    bne @outer
    cli
    nop
    nop
    sei
    lda #$40
    sta APUFRAME
    lda APUSTATUS
    rts

nmi:
    pha
    inc nmi_count
    lda #1
    sta frame_flag
    pla
    rti

; IRQ and BRK: the B bit of the pushed status tells them apart.
irq:
    pha
    txa
    pha
    tsx
    lda $0103,x
    and #$10
    beq @hardware
    inc brk_count
    jmp @done
@hardware:
    lda APUSTATUS       ; acknowledges the frame IRQ
    inc irq_count
@done:
    pla
    tax
    pla
    rti

.segment "BANK14"
bank14_routine:
    ldy #4
@loop:
    lda $0444,y
    eor #$55
    sta $0444,y
    dey
    bpl @loop
    jmp bank14_end

.segment "B14END"
bank14_end:
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    ; $BFFE: LDA $0444, its high byte the first byte of the fixed bank.
    .byte $AD, $44

.segment "STRADDLE"
; $CFF0: runs on into $CFFE, LDA $0444 ending at $D000.
straddle:
    ldx #3
@loop:
    dex
    bne @loop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    lda $0444
    rts

.segment "RODATA"
table:
    .byte $01, $02, $03, $04, $05, $06, $07, $08, $09, $0A, $0B, $0C, $0D, $0E, $0F, $10
    .byte $11, $12, $13, $14, $15, $16, $17, $18, $19, $1A, $1B, $1C, $1D, $1E, $1F, $20

.segment "VECTORS"
    .word nmi, reset, irq

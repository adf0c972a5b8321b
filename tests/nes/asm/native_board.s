; Board IRQ program for the native-interval differential. The test writes
; two register lists into CPU RAM before the reset code runs: $0400 the
; set-up writes, $0480 the writes of the IRQ handler (acknowledge and
; re-arm); each entry is address low, address high, value, and a zero
; high byte ends the list. The main loop reads program ROM with LDA abs,
; the access translated code counts inside an interval.
SUM   = $03
IRQS  = $04
CNT   = $05
FRAME = $06
LISTS = $0400
STORE = $0300           ; STA abs / RTS, patched per write

.include "board_lists.inc"

.segment "CODE"
reset:
    board_reset
    lda #$80            ; NMI on
    sta $2000
    lda #$1E
    sta $2001
    cli
main:
    lda $E123
    clc
    adc $F456
    adc $8456
    adc $A789
    adc $C012
    sta SUM
    inc CNT
    jmp main

    board_run_list

nmi:
    pha
    inc FRAME
    lda #0
    sta $2005
    sta $2005
    pla
    rti

irq:
    pha
    txa
    pha
    ldx #$80
    jsr run_list
    inc IRQS
    pla
    tax
    pla
    rti

.segment "VECTORS"
    .word nmi, reset, irq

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

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta $2000
    sta $2001
    lda #$40
    sta $4017           ; frame IRQ off
@w1: bit $2002
    bpl @w1
@w2: bit $2002
    bpl @w2
    lda #$8D
    sta STORE
    lda #$60
    sta STORE+3
    ldx #0
    jsr run_list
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

; Runs the list at LISTS + X.
run_list:
    lda LISTS+1,x
    beq @done
    sta STORE+2
    lda LISTS,x
    sta STORE+1
    lda LISTS+2,x
    jsr STORE
    inx
    inx
    inx
    jmp run_list
@done:
    rts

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

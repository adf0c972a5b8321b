; MMC3 scanline IRQ every 20 rendered lines, with the picture on (background
; from $0000, sprites from $1000, so A12 rises once per line).
;   $10  IRQs taken in the last whole frame (stored by the NMI)
;   $11  frames
;   $12  IRQs in the current frame
LAST   = $10
FRAMES = $11
IRQS   = $12

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta $2000
    sta $2001
    sta FRAMES
    sta IRQS
    sta LAST
    lda #$40
    sta $4017           ; no frame IRQ
@w1: bit $2002
    bpl @w1
@w2: bit $2002
    bpl @w2
    lda #19
    sta $C000           ; reload value
    sta $C001           ; reload on the next clock
    sta $E001           ; IRQ on
    lda #$88            ; NMI on, sprites from $1000
    sta $2000
    lda #$18
    sta $2001
    cli
loop:
    jmp loop

nmi:
    pha
    lda IRQS
    sta LAST
    lda #0
    sta IRQS
    inc FRAMES
    pla
    rti

irq:
    pha
    sta $E000           ; acknowledge
    sta $E001           ; and keep counting
    inc IRQS
    pla
    rti

.segment "VECTORS"
    .word nmi, reset, irq

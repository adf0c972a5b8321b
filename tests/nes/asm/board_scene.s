; Board scene for the span renderer against the reference on real boards.
; The test writes before the reset code runs:
;   $0400 set-up register writes, $0480 the IRQ handler's writes, $04C0
;   the NMI handler's writes (entries: address low, address high, value;
;   a zero high byte ends a list);
;   $04F0/$04F1 an address the IRQ handler also writes the IRQ count & 7
;   to (high byte 0: none); $04FE the $2000 value (NMI on is added).
; Pattern memory gets a pattern through $2007 (kept only where it is RAM),
; then nametables, palette and sprites; then rendering on.
IRQS  = $04
FRAME = $06
PTR   = $08
LISTS = $0400
POKE  = $04F0
CTRL  = $04FE
STORE = $0300           ; STA abs / RTS, patched per write

.include "board_lists.inc"

.segment "CODE"
reset:
    board_reset
    ; pattern memory $0000-$1FFF: byte = low address * 7 XOR page
    lda #$00
    sta $2006
    sta $2006
    ldy #0
@pat_page:
    ldx #0
@pat:
    txa
    asl
    asl
    asl
    sta PTR
    txa
    sec
    sbc PTR
    sta PTR
    tya
    eor PTR
    sta $2007
    inx
    bne @pat
    iny
    cpy #$20
    bne @pat_page
    ; nametables $2000-$2FFF: tile = low address + page * 13, attributes too
    lda #$20
    sta $2006
    lda #$00
    sta $2006
    ldy #0
@nt_page:
    ldx #0
@nt:
    tya
    asl
    asl
    asl
    asl
    sta PTR
    tya
    sec
    sbc PTR             ; page * -15
    sta PTR
    txa
    sec
    sbc PTR
    sta $2007
    inx
    bne @nt
    iny
    cpy #$10
    bne @nt_page
    ; palette
    lda #$3F
    sta $2006
    lda #$00
    sta $2006
    ldx #0
@pal:
    lda palette,x
    sta $2007
    inx
    cpx #32
    bne @pal
    ; sprites: page 2, spread over the screen, some flipped or behind
    ldx #0
@spr:
    txa
    lsr
    lsr
    sta PTR
    asl
    adc PTR
    adc #16
    sta $0200,x         ; Y
    txa
    lsr
    lsr
    eor #$A5
    sta $0201,x         ; tile
    txa
    lsr
    lsr
    and #$E3
    sta $0202,x         ; attributes
    txa
    asl
    sta $0203,x         ; X
    inx
    inx
    inx
    inx
    bne @spr
    lda #$02
    sta $4014
    bit $2002
@w3: bit $2002          ; rendering goes on in vertical blank
    bpl @w3
    lda #0
    sta $2005
    sta $2005
    lda CTRL
    ora #$80
    sta $2000
    lda #$1E
    sta $2001
    cli
main:
    inc PTR
    jmp main

    board_run_list

nmi:
    pha
    txa
    pha
    inc FRAME
    lda #$02
    sta $4014
    lda #0
    sta $2005
    sta $2005
    lda CTRL
    ora #$80
    sta $2000
    ldx #$C0
    jsr run_list
    pla
    tax
    pla
    rti

irq:
    pha
    txa
    pha
    ldx #$80
    jsr run_list
    lda POKE+1
    beq @no_poke
    sta STORE+2
    lda POKE
    sta STORE+1
    lda IRQS
    and #7
    jsr STORE
@no_poke:
    inc IRQS
    pla
    tax
    pla
    rti

palette:
    .byte $0F, $01, $11, $21, $0F, $06, $16, $26, $0F, $09, $19, $29, $0F, $02, $12, $22
    .byte $0F, $14, $24, $34, $0F, $07, $17, $27, $0F, $0A, $1A, $2A, $0F, $30, $30, $30

.segment "VECTORS"
    .word nmi, reset, irq

; Synthetic PPU scenes for the differential tests. $00 holds the scene
; number (set by the test before the reset code runs):
;   0 static background, no sprites
;   1 scrolled background (fine X 3, fine Y 5) with 8x8 sprites
;   2 8x16 sprites, nine or more on some lines (overflow), priorities, flips
;   3 mid-frame writes: split scroll after sprite 0, $2006 writes, $2001
;     greyscale/emphasis changes and a rendering off/on switch
;   4 scene 1's sprites over a background from pattern table 1 (A12 rises
;     at every background pattern fetch)
SCENE = $00
FRAME = $01
TMP   = $02

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta $2000
    sta $2001
    bit $2002
@w1: bit $2002
    bpl @w1
@w2: bit $2002
    bpl @w2

    ; palette
    lda #$3F
    sta $2006
    lda #$00
    sta $2006
    ldx #0
@pal: lda palette,x
    sta $2007
    inx
    cpx #32
    bne @pal

    ; nametables $2000-$27FF: tile = (low byte + high byte) & $0F
    lda #$20
    sta $2006
    lda #$00
    sta $2006
    ldy #8
    ldx #0
@nt: txa
    clc
    adc TMP
    and #$0F
    sta $2007
    inx
    bne @nt
    inc TMP
    dey
    bne @nt

    ; OAM: all sprites hidden, then the scene's sprites
    lda #0
    sta $2003
    ldx #0
    lda #$F0
@hide: sta $2004
    inx
    bne @hide
    lda SCENE
    beq @no_sprites
    lda #0
    sta $2003
    ldx #0
@spr: lda sprites,x
    ldy SCENE
    cpy #2
    bne @plain
    lda sprites_tall,x
@plain: sta $2004
    inx
    bne @spr
@no_sprites:
    lda SCENE
    cmp #2
    bne @ctrl8
    lda #$A0          ; NMI, 8x16 sprites
    bne @ctrl
@ctrl8: cmp #4
    bne @ctrl88
    lda #$98          ; NMI, background and sprites from table 1
    bne @ctrl
@ctrl88: lda #$88     ; NMI, sprites from table 1
@ctrl: sta $2000
    sta TMP
loop:
    lda SCENE
    cmp #3
    bne loop
    ; Scene 3: wait for sprite 0 of this frame, then write mid-frame.
@clear: bit $2002
    bvs @clear
@hit: bit $2002
    bvc @hit
    lda #$35
    sta $2005
    lda #$21
    sta $2005
    ldx #20
@d1: dex
    bne @d1
    lda #$E1          ; greyscale and all emphasis bits with rendering
    sta $2001
    lda #$24
    sta $2006
    lda #$48
    sta $2006
    ldx #40
@d2: dex
    bne @d2
    lda #$00          ; rendering off mid-line
    sta $2001
    ldx #4
@d3: dex
    bne @d3
    lda #$1E
    sta $2001
    jmp loop

nmi:
    pha
    inc FRAME
    lda TMP
    sta $2000
    lda SCENE
    cmp #1
    bne @noscroll
    lda #$03          ; fine X 3, coarse X 0
    sta $2005
    lda #$05          ; fine Y 5
    sta $2005
    jmp @mask
@noscroll:
    lda #0
    sta $2005
    sta $2005
@mask:
    lda #$1E
    sta $2001
    pla
    rti

irq:
    rti

palette:
    .byte $0F,$01,$11,$21, $0F,$06,$16,$26, $0F,$09,$19,$29, $0F,$02,$12,$22
    .byte $0F,$14,$24,$34, $0F,$07,$17,$27, $0F,$0A,$1A,$2A, $0F,$03,$13,$23

; 64 sprites: Y, tile, attribute, X. Sprite 0 sits over an opaque tile.
sprites:
.repeat 64, i
    .byte <(20 + (i * 37) .mod 200), <(i * 5), <(i .mod 4 | ((i / 4) .mod 8) << 5 & $E0), <(i * 53)
.endrepeat
sprites_tall:
.repeat 64, i
    .if i < 12
    .byte 60, <(i * 2 + 1), <(i .mod 4 | (i .mod 3) << 6), <(i * 19)
    .else
    .byte <(30 + (i * 41) .mod 180), <(i * 3), <(i .mod 4 | ((i / 4) .mod 8) << 5 & $E0), <(i * 29)
    .endif
.endrepeat

.segment "VECTORS"
    .word nmi, reset, irq

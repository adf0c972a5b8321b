; Mod-contract cartridge: routines the engine contract test calls in
; isolated scopes, at fixed addresses. After start-up the program idles.
;   $E000 add:  stores A at $0300 and $6000, returns A + 1 and X = $55
;   $E020 loop: never returns
;   $E040 site: a declared hook site; stores $11 at $0301
;   $E060 ppu:  two writes through $2007 from the address the start-up code
;               left ($1FFF): $AB to CHR RAM $1FFF, $CD to nametable $2000
;               (an isolated call does not clock the picture processor, so a
;               $2006 write there would not land)
;   $E080 nest: calls the site routine, then stores $22 at $0302

PPUCTRL   = $2000
PPUMASK   = $2001
PPUSTATUS = $2002
PPUADDR   = $2006
PPUDATA   = $2007

.segment "HEADER"
    .byte "NES", $1A, 2, 0, $10, $08, $00, $00, $07, $07, $00, $00, $00, $00

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta PPUCTRL
    sta PPUMASK
@vbl1:
    bit PPUSTATUS
    bpl @vbl1
@vbl2:
    bit PPUSTATUS
    bpl @vbl2
    lda PPUSTATUS
    lda #$1F
    sta PPUADDR
    lda #$FF
    sta PPUADDR
idle:
    jmp idle
nmi:
irq:
    rti

.segment "ADD"
    sta $0300
    sta $6000
    clc
    adc #1
    ldx #$55
    rts

.segment "LOOP"
@forever:
    jmp @forever

.segment "SITE"
    lda #$11
    sta $0301
    rts

.segment "PPU"
    lda #$AB
    sta PPUDATA
    lda #$CD
    sta PPUDATA
    rts

.segment "NEST"
    jsr $E040
    lda #$22
    sta $0302
    rts

.segment "VECTORS"
    .word nmi, reset, irq

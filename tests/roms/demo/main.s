; Demo cartridge: start-up, NMI, main loop, controller, player and sprites.
;
; The main loop runs once per frame, after the NMI: read the pad, move the player, advance
; the scroll, update the sound, rebuild the sprite page, publish the status
; block in work RAM, then wait for the next NMI. The NMI copies the sprite page
; by DMA and sets scroll and PPU control from their shadows.

.include "demo.inc"

.import __WRAMCODE_LOAD__, __WRAMCODE_RUN__, __WRAMCODE_SIZE__

PPUCTRL_BASE = %10001000    ; NMI on, sprites from $1000, background $0000
PPUMASK_ON   = %00011110    ; background and sprites, left column included

PLAYER_START_X = 64
PLAYER_START_Y = 144
PLAYER_MIN_X   = 8
PLAYER_MAX_X   = 232
PLAYER_MIN_Y   = 32
PLAYER_MAX_Y   = 160

SPARKLES       = 4
OAM_PLAYER     = 0          ; OAM offsets: four player sprites...
OAM_SPARKLES   = 16         ; ...then the sparkles

.segment "ZEROPAGE"

nmi_count:       .res 1     ; incremented by every NMI
ppu_ctrl_shadow: .res 1     ; written to PPUCTRL by the NMI
ppu_mask_shadow: .res 1     ; written to PPUMASK by the NMI
scroll_x:        .res 2     ; 0-511 across both nametables
pad:             .res 1     ; buttons held (PAD_* bits)
pad_prev:        .res 1     ; buttons held last frame
pad_new:         .res 1     ; buttons pressed this frame
prg_bank:        .res 1     ; bank mapped at $8000
ptr:             .res 2     ; scratch pointer
tmp:             .res 2     ; scratch
player_x:        .res 1
player_y:        .res 1
player_flip:     .res 1     ; $40 when facing left (horizontal flip)
player_step:     .res 1     ; walking animation counter
music_timer:     .res 1     ; frames until the next song step
music_step:      .res 1     ; next song step
transpose:       .res 1     ; semitones added to the song
sparkle_x:       .res SPARKLES
.ifdef NETPLAY
pad2:            .res 1     ; controller 2 this frame
player2_x:       .res 1
player2_y:       .res 1
.endif

.segment "OAM"

oam: .res 256               ; sprite page, copied by DMA in the NMI

.segment "RODATA"

; Player metasprites, facing right: x, y, tile, attributes per sprite.
; Facing left mirrors x (8 - x) and sets the flip bit.
player_frame0:
    .byte 0, 0, $00, $00
    .byte 8, 0, $01, $00
    .byte 0, 8, $02, $00
    .byte 8, 8, $03, $00
player_frame1:
    .byte 0, 0, $00, $00
    .byte 8, 0, $01, $00
    .byte 0, 8, $04, $00
    .byte 8, 8, $05, $00

sparkle_start_x: .byte 40, 104, 168, 232
sparkle_y:       .byte 40, 88, 56, 112
sparkle_speed:   .byte 1, 2, 1, 3

; Vertical bob of the sparkles, one period in 16 frames.
bob:
    .byte 0, 2, 3, 4, 4, 4, 3, 2, 0, <-2, <-3, <-4, <-4, <-4, <-3, <-2

.segment "CODE"

.proc reset
    sei
    cld
    ldx #$FF
    txs
    inx                         ; X = 0
    stx PPUCTRL                 ; no NMI
    stx PPUMASK                 ; rendering off
    stx DMC_FREQ                ; no DMC IRQ
    stx SND_CHN                 ; all channels off
    lda #$40
    sta APU_FRAME               ; no frame IRQ

    ; The PPU ignores most writes until about 29,658 cycles after power-on:
    ; wait for two vblanks, clearing RAM in between.
    bit PPUSTATUS               ; clear a stale vblank flag
vblank1:
    bit PPUSTATUS
    bpl vblank1

    lda #0
clear_ram:
    sta $0000, x
    sta $0100, x
    sta $0300, x
    sta $0400, x
    sta $0500, x
    sta $0600, x
    sta $0700, x
    inx
    bne clear_ram
    lda #$FF                    ; sprite page: every sprite below the screen
hide_sprites:
    sta oam, x
    inx
    bne hide_sprites

vblank2:
    bit PPUSTATUS
    bpl vblank2

    jsr mmc1_init
    jsr clear_status
    jsr mmc1_check_banks
    jsr copy_wram_code
    jsr upload_tiles
    jsr draw_scene
    jsr load_palettes
    jsr sound_init

    lda #PLAYER_START_X
    sta player_x
    lda #PLAYER_START_Y
    sta player_y
    ldx #SPARKLES - 1
:   lda sparkle_start_x, x
    sta sparkle_x, x
    dex
    bpl :-
    jsr build_sprites

    ; Start-up is complete: sign the status block.
    ldx #3
:   lda signature, x
    sta WRAM_SIGNATURE, x
    dex
    bpl :-

    ; Turn the NMI on; the first NMI also turns rendering on.
    lda #PPUMASK_ON
    sta ppu_mask_shadow
    lda #PPUCTRL_BASE
    sta ppu_ctrl_shadow
    bit PPUSTATUS               ; no NMI at once from a pending vblank
    sta PPUCTRL
    jmp main_loop
.endproc

signature: .byte "DEMO"

.proc main_loop
    lda nmi_count
wait:
    cmp nmi_count               ; a frame starts with its NMI
    beq wait
    jsr read_pad
    jsr move_player
    jsr advance_scroll
    jsr sound_update
    jsr build_sprites
.ifdef NETPLAY
    jsr player2_update
.endif
    jsr publish_status
    jmp main_loop
.endproc

.ifdef NETPLAY
OAM_PLAYER2 = 32            ; after the sparkles
WRAM_PAD2   = $6018         ; controller 2 this frame
WRAM_MOVES2 = $6019         ; frames player 2 moved, kept in battery RAM

; The netplay variant's second player: controller 2 moves a second figure
; (the player's tiles in sprite palette 1) and counts its moves in battery
; RAM.
.proc player2_update
    lda #1
    sta JOY1                    ; latch both controllers
    sta pad2                    ; marker bit: the carry after eight reads
    lsr a
    sta JOY1
loop:
    lda JOY1 + 1
    and #%00000011
    cmp #1
    rol pad2
    bcc loop
    lda pad2
    sta WRAM_PAD2
    and #PAD_UP | PAD_DOWN | PAD_LEFT | PAD_RIGHT
    beq draw
    inc WRAM_MOVES2
    lda pad2
    lsr a                       ; carry = right
    bcc :+
    inc player2_x
:   lsr a                       ; carry = left
    bcc :+
    dec player2_x
:   lsr a                       ; carry = down
    bcc :+
    inc player2_y
:   lsr a                       ; carry = up
    bcc draw
    dec player2_y
draw:
    ldx #0
sprite:
    lda player2_y
    cpx #8
    bcc :+
    adc #7                      ; carry set: + 8 for the lower row
:   sta oam + OAM_PLAYER2, x
    txa
    lsr a
    lsr a
    sta oam + OAM_PLAYER2 + 1, x ; tiles 0-3
    lda #1
    sta oam + OAM_PLAYER2 + 2, x ; sprite palette 1
    txa
    and #4
    asl a                       ; 0 or 8 for the right column
    clc
    adc player2_x
    sta oam + OAM_PLAYER2 + 3, x
    txa
    clc
    adc #4
    tax
    cpx #16
    bne sprite
    rts
.endproc
.endif

; Vblank: sprite DMA, scroll, PPU control and mask, frame counters. Touches
; no mapper register and no variable the main loop is in the middle of
; writing.
.proc nmi
    pha
    lda #0
    sta OAMADDR
    lda #>oam
    sta OAMDMA
    lda scroll_x
    sta PPUSCROLL
    lda #0
    sta PPUSCROLL
    lda ppu_ctrl_shadow
    sta PPUCTRL
    lda ppu_mask_shadow
    sta PPUMASK
    inc nmi_count
    inc WRAM_NMI_FRAMES
    bne :+
    inc WRAM_NMI_FRAMES + 1
:   pla
    rti
.endproc

.proc irq
    rti
.endproc

; Clears the work RAM status block $6000-$60FF (no battery: its contents
; at power-on are undefined).
.proc clear_status
    lda #0
    tax
:   sta WRAM_SIGNATURE, x
    inx
    bne :-
    rts
.endproc

; Copies fold_sums from the fixed bank to work RAM, where it runs.
.proc copy_wram_code
    ldx #0
:   lda __WRAMCODE_LOAD__, x
    sta __WRAMCODE_RUN__, x
    inx
    cpx #<__WRAMCODE_SIZE__
    bne :-
    rts
.endproc

.assert __WRAMCODE_SIZE__ > 0 && __WRAMCODE_SIZE__ <= 256, lderror, "work RAM code must fit one page"


; Reads controller 1 into pad (first button read in bit 7) and sets
; pad_new. A DMC sample fetch during the reads can drop a bit, so the
; pad is read until two reads in a row agree.
.proc read_pad
    lda pad
    sta pad_prev
again:
    jsr read_pad_once
    lda tmp
    pha
    jsr read_pad_once
    pla
    cmp tmp
    bne again
    sta pad
    lda pad_prev
    eor #$FF
    and pad
    sta pad_new
    rts
.endproc

; Strobes the controller and shifts its eight buttons into tmp.
.proc read_pad_once
    lda #1
    sta JOY1                    ; latch the buttons
    sta tmp                     ; marker bit: the carry after eight reads
    lsr a                       ; A = 0
    sta JOY1
loop:
    lda JOY1
    and #%00000011              ; standard pad (bit 0) or expansion (bit 1)
    cmp #1                      ; carry = button pressed
    rol tmp
    bcc loop
    rts
.endproc

; Moves the player one pixel per frame with the d-pad, within the screen
; limits; left and right turn it, and any movement animates its legs.
.proc move_player
    lda pad
    and #PAD_RIGHT
    beq not_right
    lda #0
    sta player_flip
    lda player_x
    cmp #PLAYER_MAX_X
    bcs not_right
    inc player_x
not_right:
    lda pad
    and #PAD_LEFT
    beq not_left
    lda #$40
    sta player_flip
    lda player_x
    cmp #PLAYER_MIN_X + 1
    bcc not_left
    dec player_x
not_left:
    lda pad
    and #PAD_DOWN
    beq not_down
    lda player_y
    cmp #PLAYER_MAX_Y
    bcs not_down
    inc player_y
not_down:
    lda pad
    and #PAD_UP
    beq not_up
    lda player_y
    cmp #PLAYER_MIN_Y + 1
    bcc not_up
    dec player_y
not_up:
    lda pad
    and #PAD_UP | PAD_DOWN | PAD_LEFT | PAD_RIGHT
    beq still
    inc player_step
    rts
still:
    lda #0
    sta player_step
    rts
.endproc

; Scrolls one pixel to the right per frame; bit 8 of the scroll picks the
; nametable the picture starts in.
.proc advance_scroll
    inc scroll_x
    bne :+
    lda scroll_x + 1
    eor #1
    sta scroll_x + 1
:   lda scroll_x + 1
    and #1
    ora #PPUCTRL_BASE
    sta ppu_ctrl_shadow
    rts
.endproc

; Rebuilds the player metasprite and the sparkles in the sprite page.
.proc build_sprites
    lda player_step             ; legs change every 8 frames of walking
    and #8
    bne frame1
    lda #<player_frame0
    ldy #>player_frame0
    jmp set
frame1:
    lda #<player_frame1
    ldy #>player_frame1
set:
    sta ptr
    sty ptr + 1

    ldx #OAM_PLAYER
    ldy #0
player:
    iny                         ; y offset
    lda (ptr), y
    clc
    adc player_y
    sta oam + 0, x
    iny                         ; tile
    lda (ptr), y
    sta oam + 1, x
    iny                         ; attributes
    lda (ptr), y
    eor player_flip
    sta oam + 2, x
    dey                         ; x offset, mirrored when flipped
    dey
    dey
    lda (ptr), y
    bit player_flip
    bvc :+
    eor #$FF                    ; 8 - x = (x ^ $FF) + 9
    clc
    adc #9
:   clc
    adc player_x
    sta oam + 3, x
    iny
    iny
    iny
    iny
    inx
    inx
    inx
    inx
    cpx #OAM_PLAYER + 16
    bne player

    ; Sparkles drift left at their own speeds and bob up and down.
    ldy #0
    ldx #OAM_SPARKLES
sparkle:
    lda sparkle_x, y
    sec
    sbc sparkle_speed, y
    sta sparkle_x, y
    sta oam + 3, x
    tya                         ; bob phase: 4 frames apart
    asl a
    asl a
    clc
    adc nmi_count
    and #15
    sty tmp
    tay
    lda bob, y
    ldy tmp
    clc
    adc sparkle_y, y
    sta oam + 0, x
    lda #$06                    ; sparkle tile
    sta oam + 1, x
    lda #$01                    ; sprite palette 1, in front
    sta oam + 2, x
    inx
    inx
    inx
    inx
    iny
    cpy #SPARKLES
    bne sparkle
    rts
.endproc

; Copies this frame's state into the work RAM status block, counts the
; frame and folds the state bytes into the running sums.
.proc publish_status
    lda pad
    sta WRAM_PAD
    lda player_x
    sta WRAM_PLAYER_X
    lda player_y
    sta WRAM_PLAYER_Y
    lda scroll_x
    sta WRAM_SCROLL
    lda scroll_x + 1
    sta WRAM_SCROLL + 1
    lda music_step
    sta WRAM_MUSIC_STEP
    lda transpose
    sta WRAM_TRANSPOSE
    inc WRAM_MAIN_FRAMES
    bne :+
    inc WRAM_MAIN_FRAMES + 1
:   jmp fold_sums
.endproc

.segment "WRAMCODE"

; Runs from work RAM ($7F00). Adds the frame's state bytes WRAM_PAD to
; WRAM_TRANSPOSE to two running sums: SUM1 += byte, SUM2 += SUM1 (mod 256).
.proc fold_sums
    ldx #0
loop:
    lda WRAM_PAD, x
    clc
    adc WRAM_SUM1
    sta WRAM_SUM1
    clc
    adc WRAM_SUM2
    sta WRAM_SUM2
    inx
    cpx #WRAM_TRANSPOSE + 1 - WRAM_PAD
    bne loop
    rts
.endproc

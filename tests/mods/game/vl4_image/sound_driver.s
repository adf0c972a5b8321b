; A small sound driver in the sister game's layout, for the synthetic image.
; $8000 runs one frame's update, $8003 takes a request in A ($F0 starts the
; driver). The effect table sits in another 8 KiB bank, reached through the
; bank-7 window at $A000 (bank select at even $8000, bank at odd $8001).
; Effects own channels (bit 0 pulse 1, 1 pulse 2, 2 triangle, 3 noise); the
; mask is kept at $CF, each channel's frames left at $C0-$C3.

TABLE_BANK = $1C                ; program-ROM offset $38000

frames   = $C0                  ; 4 bytes, frames left per channel
ptr      = $C4                  ; 2 bytes, effect record pointer
inited   = $C6
owned    = $CF

.segment "DRIVER"
        jmp update
        jmp request

; Silences the channels whose bit is in A: their length counters drop to 0
; when $4015 clears their enable, then all four are enabled again.
silence:
        eor #$0F
        sta $4015
        lda #$0F
        sta $4015
        rts

request:
        cmp #$F0
        bne @effect
        lda #0
        sta frames
        sta frames+1
        sta frames+2
        sta frames+3
        sta owned
        lda #$0F
        sta $4015
        lda #1
        sta inited
        rts
@effect:
        ldx inited
        beq @done
        tay                     ; Y = effect number
        lda #7
        sta $8000
        lda #TABLE_BANK
        sta $8001
        lda #<table
        sta ptr
        lda #>table
        sta ptr+1
@scan:
        ldx #0
        lda (ptr,x)
        beq @done               ; end of table
        sty $C7
        cmp $C7
        beq @found
        clc
        lda ptr
        adc #8
        sta ptr
        bcc @scan
        inc ptr+1
        jmp @scan
@found:
        ; record: number, channel (0-3), frames, four register values, a pad
        ; byte. The channels are enabled first: the overlay keeps no write
        ; of the driver's initialisation.
        lda #$0F
        sta $4015
        ldy #1
        lda (ptr),y
        tax                     ; X = channel
        iny
        lda (ptr),y
        sta frames,x
        lda bits,x
        ora owned
        sta owned
        lda regbase,x
        sta $C8                 ; APU register page offset
        lda #$40
        sta $C9
        ldy #3
@regs:
        lda (ptr),y
        sty $CA
        pha
        tya
        sec
        sbc #3
        tay
        pla
        sta ($C8),y
        ldy $CA
        iny
        cpy #7
        bne @regs
@done:
        rts

update:
        lda inited
        beq @out
        ldx #3
@loop:
        lda frames,x
        beq @next
        dec frames,x
        bne @next
        lda bits,x              ; time up: give the channel back
        pha
        eor #$FF
        and owned
        sta owned
        pla
        jsr silence
@next:
        dex
        bpl @loop
@out:
        rts

bits:    .byte $01, $02, $04, $08
regbase: .byte $00, $04, $08, $0C

.segment "TABLE"
; 8-byte records: number, channel, frames, register 0, 1, 2, 3, unused;
; number 0 ends the table
table:
        .byte $21, 0, 20, $BF, $00, $FD, $08, 0     ; pulse 1: duty 2, volume 15, period $0FD
        .byte $22, 2, 15, $FF, $00, $FC, $09, 0     ; triangle: period $1FC
        .byte $27, 3, 10, $04, $00, $05, $08, 0     ; noise: envelope period 4, noise period index 5
        .byte $3D, 1, 30, $84, $8A, $AC, $09, 0     ; pulse 2: envelope period 4, sweep down by >>2, period $1AC
        .byte 0

; A small sound driver laid out as the sister game's: $8000 runs one frame's
; update, $8003 takes a request in A ($F0 starts the driver). Effect records
; sit in bank $1C, read through the bank-7 window at $A000 (bank select at
; even $8000, the bank at odd $8001); the update lives in the fixed bank at
; $C000. Each effect owns one channel (mask at $CF: bit 0 pulse 1, 1 pulse
; 2, 2 triangle, 3 noise) for a set number of frames, then gives it back by
; clearing its enable in $4015.

TABLE_BANK = $1C                ; program-ROM offset $38000

frames   = $C0                  ; 4 bytes: frames left per channel
regp     = $C4                  ; 2 bytes: the channel's first APU register
want     = $C7                  ; effect number asked for
inited   = $C6
owned    = $CF

.segment "CODE8"
        jmp update
        jmp request

request:
        cmp #$F0
        bne effect
        ldx #3
        lda #0
@clear: sta frames,x
        dex
        bpl @clear
        sta owned
        lda #$0F
        sta $4015
        lda #1
        sta inited
        rts

effect:
        ldx inited
        beq done
        sta want
        lda #7
        sta $8000
        lda #TABLE_BANK
        sta $8001
        ldx #0
@scan:  lda table,x
        beq done                ; end of the table: not an effect of ours
        cmp want
        beq @found
        txa
        clc
        adc #7
        tax
        bne @scan
@found: lda #$0F                 ; the channels on (the overlay drops the
        sta $4015               ; writes of the driver's initialisation)
        ldy table+1,x           ; channel
        lda table+2,x
        sta frames,y
        lda bits,y
        ora owned
        sta owned
        lda regbase,y
        sta regp
        lda #$40
        sta regp+1
        ldy #0
@copy:  lda table+3,x
        sta (regp),y
        inx
        iny
        cpy #4
        bne @copy
done:   rts

.segment "CODEC"
update:
        lda inited
        beq @out
        ldx #3
@loop:  lda frames,x
        beq @next
        dec frames,x
        bne @next
        lda bits,x              ; time up: give the channel back
        eor #$FF
        and owned
        sta owned
        lda bits,x
        eor #$0F
        sta $4015
        lda #$0F
        sta $4015
@next:  dex
        bpl @loop
@out:   rts

bits:    .byte $01, $02, $04, $08
regbase: .byte $00, $04, $08, $0C

.segment "BANKA"
; number, channel, frames, then the channel's registers 0-3
table:
        .byte $21, 0, 20, $BF, $00, $FD, $08    ; pulse 1: duty 2, constant 15, period $0FD
        .byte $22, 2, 15, $FF, $00, $FC, $08    ; triangle: held, period $0FC
        .byte $27, 3, 10, $04, $00, $05, $08    ; noise: envelope period 4, period 96
        .byte $3D, 1, 30, $84, $8A, $AC, $09    ; pulse 2: envelope 4, sweep down >>2, period $1AC
        .byte 0

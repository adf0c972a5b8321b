; Programs for the native-interval and idle-wait differentials. $00 holds
; the program number (set by the test before the reset code runs):
;   0 RAM loop: a routine copied to $0300 counts and stores in zero page
;   1 ROM data reads: LDA abs of a table in program ROM, summed in RAM
;   2 IRQ-masked wait: frame IRQ asserted with I set, then CLI in a loop
;   3 DMC playing (looped) with sprite DMA in the NMI handler
;   4 MMC1 register writes (PRG bank and control) between RAM loops
;   5 zero-poll idle loop waiting for the NMI handler's frame counter
;   6 compare-poll idle loop waiting for the frame counter to change
PROG  = $00
FRAME = $01
TMP   = $02
SUM   = $03
IRQS  = $04
CNT   = $05
RAMCODE = $0300

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta $2000
    sta $2001
    sta $4010
    lda #$40
    sta $4017           ; frame IRQ off
    bit $2002
@w1: bit $2002
    bpl @w1
@w2: bit $2002
    bpl @w2
    ; MMC1: reset the shift register, control $0C (32 KB PRG, 8 KB CHR)
    lda #$80
    sta $8000
    lda #$0C
    jsr mmc1_ctrl
    ; sprites: page 2 with Y values spread over the screen
    ldx #0
@spr: txa
    sta $0200,x
    inx
    bne @spr
    ; the RAM routine
    ldx #0
@copy: lda ram_routine,x
    sta RAMCODE,x
    inx
    cpx #ram_routine_end - ram_routine
    bne @copy
    lda #$80            ; NMI on
    sta $2000
    lda #$1E
    sta $2001
    lda PROG
    asl
    tax
    lda jump_table,x
    sta TMP
    lda jump_table+1,x
    sta TMP+1
    jmp (TMP)

jump_table:
    .word prog_ram, prog_rom, prog_irq, prog_dmc, prog_mmc1, prog_wait, prog_cmp_wait

prog_ram:
    jmp RAMCODE

prog_rom:
    lda $C000
    clc
    adc $C123
    adc $FFF0
    sta SUM
    lda $8456
    adc SUM
    sta SUM
    inc CNT
    jmp prog_rom

prog_irq:
    lda #$00
    sta $4017           ; 4-step sequence, frame IRQ on
    cli
@loop:
    sei
    ldx #0
@spin: inc CNT          ; long enough for the frame IRQ to assert
    inx
    bne @spin
    cli                 ; taken here
    nop
    nop
    jmp @loop

prog_dmc:
    lda #$0F            ; loop, fastest rate
    sta $4010
    lda #$40
    sta $4011
    lda #$00            ; sample at $C000
    sta $4012
    lda #$10            ; 257 bytes
    sta $4013
    lda #$10
    sta $4015
    jmp RAMCODE

prog_mmc1:
    ldx #0
@inner: inc CNT
    inx
    bne @inner
    lda CNT
    and #$0F
    jsr mmc1_ctrl_keep
    jmp prog_mmc1

prog_wait:
    lda FRAME
@poll:
    lda FRAME            ; zero poll: wait for the NMI to set FRAME
    beq @poll
    lda #0
    sta FRAME
    inc CNT
    jmp prog_wait

prog_cmp_wait:
    lda FRAME
@poll:
    cmp FRAME            ; compare poll: wait for the NMI to change FRAME
    beq @poll
    inc CNT
    jmp prog_cmp_wait

; Writes A to the MMC1 control register.
mmc1_ctrl:
    sta $8000
    lsr
    sta $8000
    lsr
    sta $8000
    lsr
    sta $8000
    lsr
    sta $8000
    rts

; Writes A (0-15) to the MMC1 PRG register ($E000): bank bits ignored in
; 32 KB mode, but the serial writes are real board writes.
mmc1_ctrl_keep:
    sta $E000
    lsr
    sta $E000
    lsr
    sta $E000
    lsr
    sta $E000
    lsr
    sta $E000
    rts

ram_routine:
@top: inc CNT
    lda CNT
    and #$07
    tax
    lda $10,x
    adc CNT
    sta $10,x
    inc SUM
    bne @top
    inc SUM+1
    jmp RAMCODE
ram_routine_end:

nmi:
    pha
    txa
    pha
    inc FRAME
    lda #$02            ; sprite DMA from page 2
    sta $4014
    lda #0
    sta $2005
    sta $2005
    pla
    tax
    pla
    rti

irq:
    pha
    inc IRQS
    lda $4015           ; acknowledge the frame IRQ
    pla
    rti

.segment "VECTORS"
    .word nmi, reset, irq

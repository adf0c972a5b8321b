; Battery-memory round trip: reads the saved bytes into CPU RAM and writes
; them back plus $11, so a second run with the saved file sees the first
; run's values. Assembled once per board with -D BOARD=n; the 8 KiB result
; is repeated over every PRG bank, so any power-on mapping shows it.
;   $10  byte 5 of the battery memory (EEPROM 1 / work RAM $6005)
;   $11  byte 5 of the second memory (EEPROM 2 / MMC5 ExRAM / N163 RAM)
;   $12  $A5 once the program finished
OLD0  = $10
OLD1  = $11
DONE  = $12
CTRL  = $20         ; last value written to the EEPROM control register
DEV   = $21         ; 0 the device clocked by CTRL bit 5, 1 by CHR reg bit 3
VAL   = $22
KIND  = $23         ; 0 24C02 (device address byte), 1 X24C01
WADDR = 5

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda #0
    sta $2000
    sta $2001
    sta DEV
.if BOARD = 16
    sta KIND            ; 256-byte image: 24C02
    jsr eeprom_round
    sta OLD0
.elseif BOARD = 159
    lda #1
    sta KIND
    jsr eeprom_round
    sta OLD0
.elseif BOARD = 157
    sta KIND            ; the 24C02 on the CTRL clock
    jsr eeprom_round
    sta OLD0
    lda #1
    sta DEV
    sta KIND            ; the X24C01 on the CHR register clock
    jsr eeprom_round
    sta OLD1
.elseif BOARD = 5
    lda #2
    sta $5102
    lda #1
    sta $5103           ; work RAM writable
    lda #0
    sta $5113           ; RAM bank 0 at $6000
    lda #2
    sta $5104           ; ExRAM as CPU RAM
    lda $6000+WADDR
    sta OLD0
    clc
    adc #$11
    sta $6000+WADDR
    lda $5C00+WADDR
    sta OLD1
    clc
    adc #$11
    sta $5C00+WADDR
.elseif BOARD = 19
    lda #$40
    sta $F800           ; work RAM write enable, all quarters
    lda $6000+WADDR
    sta OLD0
    clc
    adc #$11
    sta $6000+WADDR
    lda #WADDR
    sta $F800           ; internal RAM address, no increment
    lda $4800
    sta OLD1
    clc
    adc #$11
    sta $4800
.else
    .error "BOARD must be 5, 16, 19, 157 or 159"
.endif
    lda #$A5
    sta DONE
done:
    jmp done

.if BOARD = 16 || BOARD = 157 || BOARD = 159
; Reads byte WADDR of the selected device into A and writes it back plus $11.
eeprom_round:
    lda #$60            ; data high, and the CTRL clock high only for device 0
    ldx DEV
    beq @ctrl
    lda #$40
@ctrl:
    sta CTRL
    jsr write_ctrl
    jsr i2c_start
    lda KIND
    bne @x_read
    lda #$A0
    jsr i2c_write
    lda #WADDR
    jsr i2c_write
    jsr i2c_start       ; repeated start
    lda #$A1
    jsr i2c_write
    jmp @read
@x_read:
    lda #(WADDR << 1) | 1
    jsr i2c_write
@read:
    jsr i2c_read
    pha
    jsr i2c_nack
    jsr i2c_stop
    ; write back plus $11
    jsr i2c_start
    lda KIND
    bne @x_write
    lda #$A0
    jsr i2c_write
    lda #WADDR
    jsr i2c_write
    jmp @data
@x_write:
    lda #WADDR << 1
    jsr i2c_write
@data:
    pla
    pha
    clc
    adc #$11
    jsr i2c_write
    jsr i2c_stop
    pla
    rts

write_ctrl:
    lda CTRL
    sta $800D
    rts

sda_hi:
    lda CTRL
    ora #$40
    sta CTRL
    sta $800D
    rts

sda_lo:
    lda CTRL
    and #$3F            ; data low, read enable off
    sta CTRL
    sta $800D
    rts

scl_hi:
    lda DEV
    bne @chr
    lda CTRL
    ora #$20
    sta CTRL
    sta $800D
    rts
@chr:
    lda #$08            ; CHR register bit 3, whichever register the PPU selects
    sta $8000
    sta $8001
    sta $8002
    sta $8003
    rts

scl_lo:
    lda DEV
    bne @chr
    lda CTRL
    and #$DF
    sta CTRL
    sta $800D
    rts
@chr:
    lda #$00
    sta $8000
    sta $8001
    sta $8002
    sta $8003
    rts

; Clock high: data falls (START), clock low.
i2c_start:
    jsr sda_hi
    jsr scl_hi
    jsr sda_lo
    jmp scl_lo

; Data low, clock high, data rises (STOP).
i2c_stop:
    jsr sda_lo
    jsr scl_hi
    jmp sda_hi

; Sends A most significant bit first, then clocks the device's acknowledge.
i2c_write:
    sta VAL
    ldx #8
@bit:
    asl VAL
    bcc @zero
    jsr sda_hi
    jmp @clock
@zero:
    jsr sda_lo
@clock:
    jsr scl_hi
    jsr scl_lo
    dex
    bne @bit
    jsr sda_hi          ; release for the acknowledge
    jsr scl_hi
    jmp scl_lo

; Reads eight bits into A with the line released and read enable on.
i2c_read:
    lda CTRL
    ora #$C0
    sta CTRL
    sta $800D
    lda #0
    sta VAL
    ldx #8
@bit:
    jsr scl_hi
    lda $6000
    and #$10
    cmp #$10            ; carry = the data line
    rol VAL
    jsr scl_lo
    dex
    bne @bit
    lda VAL
    rts

; Master does not acknowledge: a clock with the line high.
i2c_nack:
    jsr sda_hi
    jsr scl_hi
    jmp scl_lo
.endif

nmi:
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq

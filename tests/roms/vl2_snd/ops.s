; Every documented opcode in every addressing mode, for comparing two 6502
; cores: the routine at $8000 leaves its results in RAM (a log of P, A, X, Y
; after each case at $0400-$07FF, checksums of whole-range arithmetic at
; $E0-$EF, the memory it changed) and returns with RTS. It touches nothing
; outside RAM, reads nothing from $2000-$7FFF and never changes banks.

lp   = $F0                      ; 2 bytes: next log entry
sa   = $F2
sx   = $F3
sy   = $F4
sp_  = $F5
ss   = $F6                      ; the stack pointer kept across the TXS case
ptr  = $20                      ; (zp,X) pointers at $24 and $FF/$00
ptr2 = $26                      ; (zp),Y pointer
zv   = $10
v    = $E8                      ; loop operand index
chk  = $E0                      ; 8 checksum bytes

.macro ALU8 op
        ldx #4
        ldy #5
        lda #$37
        sec
        op #$5A
        jsr log
        lda #$C8
        clc
        op zv
        jsr log
        lda #$80
        sec
        op zv,x
        jsr log
        ldx #$F4                ; zp,X wraps in the zero page: $0C + $F4 = $00
        lda #$7F
        clc
        op $0C,x
        jsr log
        ldx #4
        lda #$01
        sec
        op $0300
        jsr log
        lda #$FF
        clc
        op $0300,x
        jsr log
        lda #$40
        sec
        op $02FE,x              ; crosses a page
        jsr log
        lda #$9C
        clc
        op $0300,y
        jsr log
        lda #$00
        sec
        op (ptr,x)
        jsr log
        ldx #$DF                ; (zp,X) pointer $20 + $DF = $FF, high byte from $00
        lda #$55
        clc
        op (ptr,x)
        jsr log
        ldx #4
        lda #$AA
        sec
        op (ptr2),y
        jsr log
.endmacro

.macro RMW op
        lda #$81
        sec
        op a
        jsr log
        clc
        op a
        jsr log
        ldx #4
        sec
        op zv
        jsr log
        clc
        op zv,x
        jsr log
        sec
        op $0300
        jsr log
        clc
        op $0300,x
        jsr log
        sec
        op $02FE,x
        jsr log
.endmacro

.macro RMWM op                  ; INC and DEC: no accumulator mode
        ldx #4
        op zv
        jsr log
        op zv,x
        jsr log
        op $0300
        jsr log
        op $0300,x
        jsr log
        op $0303
        jsr log
.endmacro

.macro BR op, set, clear
        lda #0
        set
        op :+
        lda #1
:       jsr log
        lda #0
        clear
        op :+
        lda #1
:       jsr log
.endmacro

.macro SETZ
        lda #0
.endmacro
.macro CLRZ
        ldx #1
.endmacro
.macro SETN
        ldx #$80
.endmacro
.macro SETV
        lda #$40
        adc #$40
.endmacro

.segment "CODE8"
start:
        lda #<$0400
        sta lp
        lda #>$0400
        sta lp+1
        ; operands
        ldx #0
@fill:  txa
        eor #$5C
        sta $0300,x
        sta $0200,x
        inx
        bne @fill
        lda #$C3
        sta zv
        lda #$3C
        sta zv+4
        lda #$81
        sta $00
        lda #<$0310
        sta ptr+4
        lda #>$0310
        sta ptr+5
        lda #<$0330
        sta $FF
        lda #<$0320
        sta ptr2
        lda #>$0320
        sta ptr2+1
        lda #$03
        sta $00                 ; high byte of the wrapped (zp,X) pointer

        ALU8 ora
        ALU8 and
        ALU8 eor
        ALU8 adc
        ALU8 sbc
        ALU8 cmp
        ALU8 lda
        ; SED: binary arithmetic all the same
        sed
        lda #$19
        clc
        adc #$28
        jsr log
        sbc #$09
        jsr log
        cld

        ; stores
        ldx #4
        ldy #5
        lda #$11
        sta $40
        lda #$12
        sta $40,x
        lda #$13
        sta $0340
        lda #$14
        sta $0340,x
        lda #$15
        sta $0340,y
        lda #$16
        sta (ptr,x)
        lda #$17
        sta (ptr2),y
        stx $50
        stx $50,y
        stx $0350
        sty $58
        sty $58,x
        sty $0358
        ; loads of X and Y
        ldx #$80
        jsr log
        ldx zv
        jsr log
        ldy #2
        ldx zv,y
        jsr log
        ldx $0301
        jsr log
        ldx $03FE,y
        jsr log
        ldy #0
        jsr log
        ldy zv
        jsr log
        ldx #4
        ldy zv,x
        jsr log
        ldy $0302
        jsr log
        ldy $03FD,x
        jsr log
        ; compares of X and Y
        ldx #$40
        cpx #$40
        jsr log
        cpx #$41
        jsr log
        cpx zv
        jsr log
        cpx $0300
        jsr log
        ldy #$C3
        cpy #$10
        jsr log
        cpy zv
        jsr log
        cpy $0305
        jsr log
        ; BIT
        lda #$01
        bit zv
        jsr log
        lda #$3C
        bit zv+4
        jsr log
        lda #$FF
        bit $0300
        jsr log
        bit $0340
        jsr log

        RMW asl
        RMW lsr
        RMW rol
        RMW ror
        RMWM inc
        RMWM dec

        ; branches, taken and not
        BR bcs, sec, clc
        BR bcc, clc, sec
        BR beq, SETZ, CLRZ
        BR bne, CLRZ, SETZ
        BR bmi, SETN, CLRZ
        BR bpl, CLRZ, SETN
        BR bvs, SETV, clv
        BR bvc, clv, SETV
        ; flags
        sec
        sei
        sed
        jsr log
        clc
        cld
        jsr log
        cli
        jsr log
        sei
        ; transfers, increments, stack
        lda #$F0
        tax
        jsr log
        tay
        jsr log
        inx
        iny
        jsr log
        dex
        dex
        dey
        jsr log
        lda #0
        txa
        jsr log
        tya
        jsr log
        tsx
        jsr log
        stx ss
        ldx #$80
        txs
        tsx
        jsr log
        ldx ss
        txs
        lda #$A5
        pha
        lda #0
        php
        pla
        jsr log
        pla
        jsr log
        lda #$C3
        pha
        plp
        jsr log
        lda #$04
        pha
        plp
        nop
        jsr log
        ; JMP absolute and indirect (the indirect pointer wraps in its page)
        jmp @j1
        brk
@j1:    lda #<@j2
        sta $03FF
        lda #>@j2
        sta $0300
        .byte $6C, $FF, $03     ; jmp ($03FF): the pointer's high byte comes from $0300
        brk
@j2:    jsr log
        lda #<@j3
        sta $0360
        lda #>@j3
        sta $0361
        jmp ($0360)
        brk
@j3:    jsr log
        ; RTI
        lda #>@back
        pha
        lda #<@back
        pha
        lda #$C7
        pha
        rti
        brk
@back:  jsr log

        jsr sums
        jsr log
        rts

; Whole-range arithmetic: every A against eight operands, carry clear and
; set, for ADC, SBC, CMP, ROL and ROR; results folded into the checksums.
sums:
        lda #0
        ldx #7
@c:     sta chk,x
        dex
        bpl @c
        lda #7
        sta v
@op:    ldx v
        lda operands,x
        sta zv
        ldx #0
@a:     txa
        clc
        adc zv
        jsr fold
        txa
        sec
        adc zv
        jsr fold
        txa
        sec
        sbc zv
        jsr fold
        txa
        clc
        sbc zv
        jsr fold
        txa
        cmp zv
        jsr fold
        txa
        sec
        rol a
        jsr fold
        txa
        clc
        ror a
        jsr fold
        inx
        bne @a
        dec v
        bpl @op
        rts

; chk+0 ^= A; chk+1 += P (with carry); chk+2..7: rotating sums.
fold:   php
        sta sa
        eor chk
        sta chk
        pla
        and #$CF                ; B and the unused bit as pushed are the same on both, but leave them out
        pha
        clc
        adc chk+1
        sta chk+1
        pla
        eor chk+2
        asl a
        adc chk+3
        sta chk+3
        lda sa
        adc chk+4
        rol chk+5
        sta chk+4
        lda chk+6
        adc sa
        ror a
        sta chk+6
        inc chk+7
        rts

operands: .byte $00, $01, $7F, $80, $FF, $40, $C3, $0F

.segment "CODEC"
; Appends P, A, X, Y to the log (wrapping in $0400-$07FF) and returns with
; all four as they were.
log:    php
        sta sa
        stx sx
        sty sy
        pla
        sta sp_
        ldy #0
        sta (lp),y
        iny
        lda sa
        sta (lp),y
        iny
        lda sx
        sta (lp),y
        iny
        lda sy
        sta (lp),y
        lda lp
        clc
        adc #4
        sta lp
        bcc @same
        inc lp+1
        lda lp+1
        cmp #$08
        bne @same
        lda #$04
        sta lp+1
@same:  ldy sy
        ldx sx
        lda sp_
        pha
        lda sa
        plp
        rts

; Boot program for the odd-size program-ROM tests: the last 8 KiB of an
; image whose program ROM is not a power of two. It runs only when the reset
; vector at the image's end is the one the CPU fetches; it then copies the
; image's own tag byte and a marker to zero page and stops.
TAG    = $10
MARKER = $11

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    lda tag
    sta TAG
    lda #$A5
    sta MARKER
done:
    jmp done
nmi:
irq:
    rti
tag:
    .byte $C3

.segment "VECTORS"
    .word nmi, reset, irq

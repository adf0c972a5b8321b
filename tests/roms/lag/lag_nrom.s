; The lag cartridge on an NROM board (mapper 0), which has no extra
; scanlines.
.segment "HEADER"
    .byte "NES", $1A, 2, 0, $00, $08, $00, $00, $00, $07, $00, $00, $00, $00
.include "lag.inc"

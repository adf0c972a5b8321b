; The lag cartridge on a UxROM board (mapper 2), which supports extra
; scanlines.
.segment "HEADER"
    .byte "NES", $1A, 2, 0, $20, $08, $00, $00, $00, $07, $00, $00, $00, $00
.include "lag.inc"

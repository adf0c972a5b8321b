; NES 2.0 header: board 1 (MMC1), 16 x 16 KiB PRG ROM, no CHR ROM, 8 KiB of
; volatile PRG RAM, 8 KiB of CHR RAM, no battery, NTSC. The netplay variant
; (NETPLAY defined) has 8 KiB of battery-backed PRG RAM instead.

.segment "HEADER"
    .byte "NES", $1A
    .byte 16            ; PRG ROM in 16 KiB units (256 KiB)
    .byte 0             ; CHR ROM in 8 KiB units: none, the board has CHR RAM
.ifdef NETPLAY
    .byte $12           ; as below, with the battery bit: the work RAM is kept
.else
    .byte $10           ; board bits 0-3 = 1; horizontal mirroring bit (the
                        ; MMC1 sets mirroring itself), no battery, no trainer
.endif
    .byte $08           ; board bits 4-7 = 0; bits 2-3 = 2 mark NES 2.0
    .byte $00           ; board bits 8-11, submapper 0
    .byte $00           ; PRG/CHR size high bits
.ifdef NETPLAY
    .byte $70           ; no volatile PRG RAM, PRG NVRAM 64 << 7 = 8 KiB
.else
    .byte $07           ; volatile PRG RAM 64 << 7 = 8 KiB, no PRG NVRAM
.endif
    .byte $07           ; volatile CHR RAM 64 << 7 = 8 KiB, no CHR NVRAM
    .byte $00           ; NTSC timing
    .byte $00, $00, $00

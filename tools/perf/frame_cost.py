#!/usr/bin/env python3
"""Instructions per demo frame by part of the machine, from callgrind runs.

Takes the callgrind outputs of bench_frame_cost at two frame counts for the
translated and the interpreted run, subtracts the short run from the long one
per function (so power-on and start-up fall out) and sorts each function's
own instructions into the picture (span renderer), the sound (sound chip and
its output stage) and the rest (bus cycles, interpreter or translated code,
native intervals, DMA, the profiler). The picture and the sound are the same
work in both runs; the last line gives the ratio the translated run could
reach if the rest of it cost nothing.
Usage: frame_cost.py FRAMES_SHORT FRAMES_LONG T_SHORT T_LONG I_SHORT I_LONG
"""
import re
import subprocess
import sys

# Function names (as callgrind_annotate prints them, without file) by part.
PICTURE = re.compile(
    r"^(pn_|ppu_native_service|ppu_native_interval_run|ppu_write|ppu_read)|"
    r"(draw_pixels|bg_slot|bg_slot_whole|bg_run_whole|bg_run_piece|render_span|output_pixels|span_edges|report_a12|select_sprites|"
    r"fetch_sprite|build_sprite_line|eval_exact|s0_search|clear_tile_row|sprite_mask|chr_fetch|"
    r"write_line_record|hw_cart_picture_addr|hw_cart_a12_latched|hw_cart_ppu_addr_watched|hw_cart_chr_read)\b")
SOUND = re.compile(
    r"^(apu_operation_sync|apu_cycle_run|apu_channel_levels|apu_audio_read|cyc_audio_read|apu_native_interval_run|"
    r"audio_)|"
    r"(quiet_length|span_advance|span_length|mix_levels|noise_run|tone_gap|channel_gap|output_run|"
    r"quiet_output_run|constant_output_run|run_deferred|compute_deadline|envelope_clock|sweep_clock|"
    r"dmc_output_unit|noise_shift|band_limited|averaging_cycle)\b")


def own_instructions(path):
    """Returns {function: own instructions} of one callgrind output."""
    out = subprocess.run(["callgrind_annotate", "--auto=no", "--threshold=100", path],
                         capture_output=True, text=True, check=True).stdout
    costs = {}
    for line in out.splitlines():
        m = re.match(r"\s*([\d,]+)\s+(?:\([^)]*\)\s+)?(\S.*)$", line)
        if not m or "=>" in line:
            continue
        name = re.sub(r"\s*\[[^\]]*\]$", "", m.group(2))
        if name in ("PROGRAM TOTALS", "events annotated"):
            key = name
        else:
            key = name.split(":", 1)[1] if ":" in name else name
            key = re.sub(r"^\(anonymous namespace\)::", "", key)
        costs[key] = costs.get(key, 0) + int(m.group(1).replace(",", ""))
    return costs


def per_frame(short, long, frames):
    a, b = own_instructions(short), own_instructions(long)
    rows = {k: (b[k] - a.get(k, 0)) / frames for k in b}
    return rows.pop("PROGRAM TOTALS", 0), {k: v for k, v in rows.items() if k != "events annotated"}


def split(rows):
    parts = {"picture": 0.0, "sound": 0.0, "rest": 0.0}
    rest = []
    for name, v in rows.items():
        part = "picture" if PICTURE.search(name) else "sound" if SOUND.search(name) else "rest"
        parts[part] += v
        if part == "rest":
            rest.append((v, name))
    return parts, sorted(rest, reverse=True)


def main() -> int:
    if len(sys.argv) != 7:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    frames = int(sys.argv[2]) - int(sys.argv[1])
    if frames <= 0:
        print("the long run must have more frames", file=sys.stderr)
        return 2
    totals = {}
    for label, short, long in (("translated", sys.argv[3], sys.argv[4]), ("interpreted", sys.argv[5], sys.argv[6])):
        total, rows = per_frame(short, long, frames)
        parts, rest = split(rows)
        totals[label] = (total, parts)
        print(f"{label}: {total / 1e6:.3f} M instructions a frame")
        for part, v in parts.items():
            print(f"  {part:8s} {v / 1e6:7.3f} M  {100 * v / total:5.1f} %")
        print("  largest in the rest: " + "; ".join(f"{n} {100 * v / total:.2f} %" for v, n in rest[:8]))
    t_total, t_parts = totals["translated"]
    i_total, _ = totals["interpreted"]
    shared = t_parts["picture"] + t_parts["sound"]
    print(f"ratio interpreted / translated: {i_total / t_total:.2f}")
    print(f"bound with the translated run's rest at zero: {i_total / shared:.2f} "
          f"(picture + sound {shared / 1e6:.3f} M of {t_total / 1e6:.3f} M)")
    return 0


if __name__ == "__main__":
    sys.exit(main())

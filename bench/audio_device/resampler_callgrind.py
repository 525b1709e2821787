#!/usr/bin/env python3
"""Instructions per input sample of our resampler and of ffmpeg's aresample, under callgrind.

Both convert the same 10 s 440 Hz tone (made by ffmpeg's sine source) from SRC to DST Hz, mono
16-bit. Ours: bench_resampler_callgrind (PushResampler in 10 ms blocks), counted inclusively in
ModifyResamplerProcess. ffmpeg: `ffmpeg -af aresample=DST`, counted inclusively in swr_convert
(libswresample, called by the filter), so reading, writing and start-up are left out of both.
Instruction counts do not drift with the machine's load, so one run gives a stable ratio; they
do not weigh instructions by cost (a SIMD multiply-add counts as one).

usage: bench/audio_device/resampler_callgrind.py BUILD_DIR [seconds]
"""
import os
import re
import subprocess
import sys
import tempfile

CASES = [(48000, 16000), (44100, 48000), (48000, 44100), (16000, 48000)]


def inclusive_ir(out_file, function):
    text = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", out_file],
                          capture_output=True, text=True, check=True).stdout
    best = 0
    for line in text.splitlines():
        if function not in line:
            continue
        m = re.match(r"\s*([\d,]+)", line)
        if m:
            best = max(best, int(m.group(1).replace(",", "")))
    return best


def callgrind(command, out_file):
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file] + command,
                   capture_output=True, check=True)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/bench"
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    driver = os.path.join(build, "bench/audio_device/bench_resampler_callgrind")
    print(f"{'conversion':<14} {'ours Ir/sample':>15} {'ffmpeg Ir/sample':>17} {'ratio':>7}")
    with tempfile.TemporaryDirectory(prefix="qx-resampler-cg-") as tmp:
        for src, dst in CASES:
            raw = os.path.join(tmp, f"in_{src}.raw")
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                            f"sine=frequency=440:sample_rate={src}:duration={seconds}",
                            "-ac", "1", "-f", "s16le", raw], check=True)
            samples = os.path.getsize(raw) // 2
            ours_out = os.path.join(tmp, "ours.cg")
            ffmpeg_out = os.path.join(tmp, "ffmpeg.cg")
            callgrind([driver, raw, str(src), str(dst)], ours_out)
            callgrind(["ffmpeg", "-v", "error", "-nostats", "-threads", "1", "-f", "s16le",
                       "-ar", str(src), "-ac", "1", "-i", raw, "-af", f"aresample={dst}",
                       "-ar", str(dst), "-f", "s16le", "-y", "/dev/null"], ffmpeg_out)
            ours = inclusive_ir(ours_out, "ModifyResamplerProcess") / samples
            theirs = inclusive_ir(ffmpeg_out, "swr_convert") / samples
            print(f"{f'{src}->{dst}':<14} {ours:>15.1f} {theirs:>17.1f} {ours / theirs:>7.2f}")


if __name__ == "__main__":
    main()

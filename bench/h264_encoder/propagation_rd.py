#!/usr/bin/env python3
"""Propagation offsets (MB-tree) on against off: the software encoder with three temporal layers
on two 1280x720 inputs, testsrc2 and a still textured picture with a moving box, at four
bitrates; prints kbit/s and PSNR of both and the BD-rate of on against off (negative: fewer bits
for the same PSNR)."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from encoder_rd import BITRATES, HEIGHT, WIDTH, bd_rate, ours, run  # noqa: E402

THREE_LAYERS = 8
PROPAGATION = 4


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build-bench"
    frames = int(sys.argv[2]) if len(sys.argv) > 2 else 60
    binary = os.path.join(build, "bench", "h264_encoder", "bench_h264_encoder")
    size = f"{WIDTH}x{HEIGHT}"
    with tempfile.TemporaryDirectory(prefix="qx-propagation-rd") as tmp:
        still = os.path.join(tmp, "still.png")
        run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", f"mandelbrot=s={size}", "-frames:v",
             "1", still])
        inputs = {
            "testsrc2": ["-f", "lavfi", "-i", f"testsrc2=size={size}:rate=30"],
            "still + box": ["-loop", "1", "-framerate", "30", "-i", still, "-f", "lavfi", "-i",
                            "testsrc2=s=320x180:r=30", "-filter_complex",
                            "[0][1]overlay=x='mod(t*240,960)':y=270"],
        }
        for name, args in inputs.items():
            source = os.path.join(tmp, "source.yuv")
            run(["ffmpeg", "-v", "error", "-y"] + args + ["-frames:v", str(frames), "-pix_fmt",
                 "yuv420p", "-f", "rawvideo", source])
            off, on = [], []
            print(f"{name}, {frames} frames (target kbit/s: off kbit/s PSNR | on kbit/s PSNR)")
            for bitrate in BITRATES:
                _, k0, p0 = ours(binary, source, frames, bitrate, tmp, tools=THREE_LAYERS)
                _, k1, p1 = ours(binary, source, frames, bitrate, tmp,
                                 tools=THREE_LAYERS | PROPAGATION)
                off.append((k0, p0))
                on.append((k1, p1))
                print(f"{bitrate // 1000:6}: {k0:8.0f} {p0:6.2f} | {k1:8.0f} {p1:6.2f}")
            print(f"BD-rate of propagation offsets on against off: {bd_rate(off, on):+.1f} %\n")


if __name__ == "__main__":
    main()

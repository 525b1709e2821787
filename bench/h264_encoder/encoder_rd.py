#!/usr/bin/env python3
"""The software encoder against x264 (ffmpeg's libx264, one thread) on the same input in one run:
encoding speed at 1280x720 with PSNR, and a rate-distortion table at four bitrates with the
BD-rate of our encoder against x264 veryfast (positive: we need that many percent more bits),
and of our CAVLC rows against x264 veryfast with CAVLC (x264 veryfast codes CABAC).

  python3 bench/h264_encoder/encoder_rd.py <build dir> [frames]
"""
import math
import os
import re
import subprocess
import sys
import tempfile
import time

WIDTH, HEIGHT = 1280, 720
BITRATES = [500_000, 1_000_000, 2_000_000, 4_000_000]


def run(argv):
    return subprocess.run(argv, check=True, capture_output=True, text=True)


def psnr(decoded_h264, source, tmp):
    decoded = os.path.join(tmp, "decoded.yuv")
    run(["ffmpeg", "-v", "error", "-y", "-i", decoded_h264, "-f", "rawvideo", "-pix_fmt", "yuv420p",
         decoded])
    size = f"{WIDTH}x{HEIGHT}"
    out = run(["ffmpeg", "-v", "info", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size, "-i",
               decoded, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size, "-i", source,
               "-lavfi", "psnr", "-f", "null", "-"]).stderr
    return float(re.search(r"average:([0-9.]+)", out).group(1))


def ours(binary, source, frames, bitrate, tmp, cabac=False, aq=True, tools=0, complexity=2):
    stream = os.path.join(tmp, "ours.h264")
    out = run([binary, source, str(WIDTH), str(HEIGHT), str(frames), str(bitrate), "26",
               stream, "1" if cabac else "0", "0", "1" if aq else "0", str(tools),
               str(complexity)]).stdout
    fps = float(re.search(r"fps=([0-9.]+)", out).group(1))
    kbps = os.path.getsize(stream) * 8 * 30 / frames / 1000
    return fps, kbps, psnr(stream, source, tmp)


def x264(preset, source, frames, bitrate, tmp, cavlc=False):
    stream = os.path.join(tmp, "x264.h264")
    start = time.monotonic()
    run(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s",
         f"{WIDTH}x{HEIGHT}", "-r", "30", "-i", source, "-frames:v", str(frames), "-c:v",
         "libx264", "-preset", preset, "-threads", "1", "-b:v", str(bitrate), "-bf", "0"] +
        (["-x264-params", "cabac=0"] if cavlc else []) + ["-f", "h264", stream])
    fps = frames / (time.monotonic() - start)
    kbps = os.path.getsize(stream) * 8 * 30 / frames / 1000
    return fps, kbps, psnr(stream, source, tmp)


def cubic_through(xs, ys):
    """Least-squares cubic y(x) (normal equations), coefficients low to high."""
    n = 4
    a = [[sum(x ** (i + j) for x in xs) for j in range(n)] for i in range(n)]
    b = [sum(y * x ** i for x, y in zip(xs, ys)) for i in range(n)]
    for col in range(n):  # Gauss-Jordan with partial pivoting
        piv = max(range(col, n), key=lambda r: abs(a[r][col]))
        a[col], a[piv], b[col], b[piv] = a[piv], a[col], b[piv], b[col]
        for r in range(n):
            if r != col:
                f = a[r][col] / a[col][col]
                a[r] = [v - f * w for v, w in zip(a[r], a[col])]
                b[r] -= f * b[col]
    return [b[i] / a[i][i] for i in range(n)]


def integral(c, lo, hi):
    def prim(x):
        return sum(ci * x ** (i + 1) / (i + 1) for i, ci in enumerate(c))
    return prim(hi) - prim(lo)


def bd_rate(ref, test):
    """Bjontegaard delta rate of test against ref, both lists of (kbps, psnr)."""
    c_ref = cubic_through([p for _, p in ref], [math.log(r) for r, _ in ref])
    c_test = cubic_through([p for _, p in test], [math.log(r) for r, _ in test])
    lo = max(min(p for _, p in ref), min(p for _, p in test))
    hi = min(max(p for _, p in ref), max(p for _, p in test))
    if hi <= lo:
        return float("nan")
    diff = (integral(c_test, lo, hi) - integral(c_ref, lo, hi)) / (hi - lo)
    return (math.exp(diff) - 1) * 100


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build-bench"
    frames = int(sys.argv[2]) if len(sys.argv) > 2 else 120
    binary = os.path.join(build, "bench", "h264_encoder", "bench_h264_encoder")
    with tempfile.TemporaryDirectory(prefix="qx-encoder-rd") as tmp:
        source = os.path.join(tmp, "source.yuv")
        run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i",
             f"testsrc2=size={WIDTH}x{HEIGHT}:rate=30", "-frames:v", str(frames), "-pix_fmt",
             "yuv420p", "-f", "rawvideo", source])
        print(f"{WIDTH}x{HEIGHT} testsrc2, {frames} frames, one thread, 2000 kbit/s:")
        rows = [("ours", ours(binary, source, frames, 2_000_000, tmp))]
        rows.append(("ours CABAC", ours(binary, source, frames, 2_000_000, tmp, True)))
        rows.append(("ours CABAC+tools", ours(binary, source, frames, 2_000_000, tmp, True,
                                              tools=3)))
        for preset in ("veryfast", "superfast"):
            rows.append((f"x264 {preset}", x264(preset, source, frames, 2_000_000, tmp)))
        rows.append(("ours medium", ours(binary, source, frames, 2_000_000, tmp, complexity=1)))
        print(f"{'encoder':16} {'fps':>8} {'kbit/s':>8} {'PSNR dB':>8} {'fps ratio':>10}")
        for name, (fps, kbps, p) in rows:
            print(f"{name:16} {fps:8.1f} {kbps:8.0f} {p:8.2f} {fps / rows[3][1][0]:10.2f}")
        ref, test, test_cabac, no_aq, tools, medium, ref_cavlc = [], [], [], [], [], [], []
        print("\nrate-distortion (target kbit/s: ours kbit/s PSNR | ours CABAC kbit/s PSNR |"
              " ours without adaptive quantisation | CABAC with trellis and the 8x8 transform |"
              " x264 veryfast kbit/s PSNR | x264 veryfast with CAVLC kbit/s PSNR)")
        for bitrate in BITRATES:
            _, k1, p1 = ours(binary, source, frames, bitrate, tmp)
            _, k3, p3 = ours(binary, source, frames, bitrate, tmp, True)
            _, k0, p0 = ours(binary, source, frames, bitrate, tmp, aq=False)
            _, k4, p4 = ours(binary, source, frames, bitrate, tmp, True, tools=3)
            tools.append((k4, p4))
            _, k5, p5 = ours(binary, source, frames, bitrate, tmp, complexity=1)
            medium.append((k5, p5))
            _, k2, p2 = x264("veryfast", source, frames, bitrate, tmp)
            _, k6, p6 = x264("veryfast", source, frames, bitrate, tmp, cavlc=True)
            ref_cavlc.append((k6, p6))
            test.append((k1, p1))
            test_cabac.append((k3, p3))
            no_aq.append((k0, p0))
            ref.append((k2, p2))
            print(f"{bitrate // 1000:6}: {k1:8.0f} {p1:6.2f} | {k3:8.0f} {p3:6.2f} |"
                  f" {k0:8.0f} {p0:6.2f} | {k4:8.0f} {p4:6.2f} | {k2:8.0f} {p2:6.2f} |"
                  f" {k6:8.0f} {p6:6.2f}")
        print(f"\nBD-rate against x264 veryfast: {bd_rate(ref, test):+.1f} % (CAVLC),"
              f" {bd_rate(ref, test_cabac):+.1f} % (CABAC)")
        # x264 veryfast codes CABAC: the like-for-like peer of our CAVLC rows is its CAVLC form.
        print(f"BD-rate of CAVLC against x264 veryfast with CAVLC: {bd_rate(ref_cavlc, test):+.1f} %"
              f" (high), {bd_rate(ref_cavlc, medium):+.1f} % (medium)")
        print(f"BD-rate of the medium complexity mode against x264 veryfast (CAVLC): "
              f"{bd_rate(ref, medium):+.1f} %")
        print(f"BD-rate of adaptive quantisation on against off (CAVLC): "
              f"{bd_rate(no_aq, test):+.1f} %")
        print(f"BD-rate of CABAC with trellis and the 8x8 transform: {bd_rate(ref, tools):+.1f} %"
              f" against x264 veryfast, {bd_rate(test_cabac, tools):+.1f} % against plain CABAC")


if __name__ == "__main__":
    main()

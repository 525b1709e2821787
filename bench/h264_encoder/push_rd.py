#!/usr/bin/env python3
"""The software encoder as a camera push sets it up against x264 veryfast and superfast.

Every encoder reads the same raw I420 file in its own process and is timed the same way (wall
time and CPU of the whole process). x264 runs as its users run it live: ffmpeg's libx264, tune
zerolatency, ABR with a 1-s VBV (maxrate = bufsize = the bitrate), the same GOP (2 s), no B
pictures, scene cut off, the same thread count. Quality is PSNR of the luma plane from ffmpeg's
psnr filter over every input picture (a picture the rate control skipped shows the previous one,
as a viewer sees it). The bitrate is held to account as the push needs it: the real bitrate over
the 10-s clip, the largest 1-s window and the largest picture after the first key frame.

  python3 bench/h264_encoder/push_rd.py build/bench [--threads 1,2] [--quick] [--runs N]

With --runs N every encoder runs N times at each rate, the encoders taking turns, and its speed is
the best of its runs (the shortest wall time and the least CPU), which keeps the ratios steadier
on a shared machine; the streams of the first round give the quality and bitrate figures. The
load average before and after is printed with the tables.

Prints markdown tables (the figures of bench/README.md).
"""
import argparse
import hashlib
import math
import os
import re
import resource
import subprocess
import sys
import tempfile
import time

FPS = 30
FRAMES = 300
CLIPS = [
    ("mandelbrot 480p", 854, 480, "mandelbrot=size=854x480:rate=30", [300, 600, 1200, 2400, 4800]),
    ("life 480p", 854, 480,
     "life=size=854x480:rate=30:seed=7:life_color=#f0e060:death_color=#203080",
     [300, 600, 1200, 2400, 4800]),
    ("mandelbrot 720p", 1280, 720, "mandelbrot=size=1280x720:rate=30", [600, 1200, 2400, 4800]),
    ("testsrc2 + noise patch 720p", 1280, 720,
     "testsrc2=size=1280x720:rate=30[bg];color=gray:size=256x256:rate=30,noise=alls=80:allf=t[n];"
     "[bg][n]overlay=x='mod(t*300,1024)':y='mod(t*140,464)'", [600, 1200, 2400, 4800]),
]
X264 = ["veryfast", "superfast"]


def run_timed(argv):
    """Runs argv; (wall seconds, CPU seconds) of the whole process."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(argv), done.stderr))
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def packet_sizes(stream):
    out = subprocess.run(["ffprobe", "-v", "error", "-f", "h264", "-show_entries",
                          "packet=size", "-of", "csv=p=0", stream],
                         capture_output=True, text=True, check=True).stdout
    return [int(x) for x in out.split()]


def luma_psnr(work, source, stream, coded, width, height):
    """PSNR-Y over every input picture; skipped pictures repeat the last decoded one."""
    decoded = os.path.join(work, "decoded.yuv")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-xerror", "-i", stream, "-f", "rawvideo",
                    "-pix_fmt", "yuv420p", decoded], check=True)
    shown = decoded
    if not all(coded):
        frame = width * height * 3 // 2
        shown = os.path.join(work, "shown.yuv")
        with open(decoded, "rb") as d, open(shown, "wb") as s:
            last = None
            for flag in coded:
                if flag or last is None:
                    last = d.read(frame)
                s.write(last)
    raw = ["-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "%dx%d" % (width, height), "-r",
           str(FPS)]
    out = subprocess.run(["ffmpeg", "-v", "info"] + raw + ["-i", shown] + raw +
                         ["-i", source, "-lavfi",
                          "[0:v]extractplanes=y[a];[1:v]extractplanes=y[b];[a][b]psnr",
                          "-f", "null", "-"], capture_output=True, text=True, check=True).stderr
    return float(re.search(r"PSNR y:([0-9.]+|inf)", out).group(1))


def bitrate_figures(sizes, coded, kbps):
    """Real / target over the clip, largest 1-s window / target, largest picture after the first
    (in seconds of the budget), and the share of skipped pictures."""
    per_input = []
    it = iter(sizes)
    for flag in coded:
        per_input.append(next(it, 0) if flag else 0)
    budget = kbps * 1000.0
    total = sum(per_input) * 8 / (len(per_input) / FPS)
    windows = [sum(per_input[i:i + FPS]) * 8 for i in range(len(per_input) - FPS + 1)]
    largest = max(per_input[1:]) * 8 / budget
    skipped = 1 - sum(coded) / len(coded)
    return total / budget, max(windows) / budget, largest, skipped


def bd_rate(anchor, test):
    """Bjontegaard delta rate (%) of test against anchor (lists of (kbps, psnr)): the mean log-rate
    difference over the PSNR range both cover. Log rate is interpolated linearly in PSNR between
    the measured points: with rate control skipping pictures at the low end the points are not
    smooth enough for the usual cubic fit, which then extrapolates wildly."""
    def curve(points):
        pts = sorted((p[1], math.log(p[0])) for p in points)
        return [pts[0]] + [q for i, q in enumerate(pts[1:]) if q[0] > pts[i][0]]

    def at(pts, x):
        for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
            if x0 <= x <= x1:
                return y0 + (y1 - y0) * (x - x0) / (x1 - x0)
        return pts[-1][1] if x > pts[-1][0] else pts[0][1]

    ca, ct = curve(anchor), curve(test)
    lo, hi = max(ca[0][0], ct[0][0]), min(ca[-1][0], ct[-1][0])
    if hi <= lo:
        return float("nan")
    steps = 200
    diff = sum(at(ct, lo + (hi - lo) * (i + 0.5) / steps) - at(ca, lo + (hi - lo) * (i + 0.5) / steps)
               for i in range(steps)) / steps
    return (math.exp(diff) - 1) * 100


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--threads", default="1,2")
    parser.add_argument("--quick", action="store_true", help="first and last rate of each clip")
    parser.add_argument("--runs", type=int, default=1,
                        help="runs of every encoder at each rate, taking turns; best one timed")
    args = parser.parse_args()
    load_before = os.getloadavg()
    ours = os.path.join(args.build, "bench", "h264_encoder", "bench_h264_push")
    threads = [int(t) for t in args.threads.split(",")]
    rows, bd_rows, rate_rows = [], [], []
    with tempfile.TemporaryDirectory(prefix="qx-push-rd-", dir=args.build) as work:
        for name, width, height, graph, rates in CLIPS:
            if args.quick:
                rates = [rates[0], rates[-1]]
            source = os.path.join(work, "source.yuv")
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                            graph + ",format=yuv420p", "-frames:v", str(FRAMES), "-f", "rawvideo",
                            source], check=True)
            psnr_cache = {}
            for t in threads:
                curves = {"ours": [], "veryfast": [], "superfast": []}
                speed = {"ours": [0.0, 0.0], "veryfast": [0.0, 0.0], "superfast": [0.0, 0.0]}
                for kbps in rates:
                    stream = os.path.join(work, "out.h264")
                    coded_file = os.path.join(work, "coded.txt")
                    runs = [("ours", [ours, source, str(width), str(height), str(FPS), str(kbps),
                                      str(t), stream, coded_file])]
                    for preset in X264:
                        k = "%dk" % kbps
                        runs.append((preset, [
                            "ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p",
                            "-s", "%dx%d" % (width, height), "-r", str(FPS), "-i", source,
                            "-c:v", "libx264", "-preset", preset, "-tune", "zerolatency", "-b:v",
                            k, "-maxrate", k, "-bufsize", k, "-g", str(2 * FPS), "-bf", "0",
                            "-sc_threshold", "0", "-threads", str(t), "-f", "h264", stream]))
                    best = {}
                    for round_ in range(max(args.runs, 1)):
                        for who, argv in runs:
                            wall, cpu = run_timed(argv)
                            if who in best:
                                best[who] = (min(best[who][0], wall), min(best[who][1], cpu))
                                continue
                            best[who] = (wall, cpu)
                            coded = ([int(x) for x in open(coded_file).read().split()]
                                     if who == "ours" else [1] * FRAMES)
                            digest = hashlib.sha1(open(stream, "rb").read()).hexdigest()
                            if digest not in psnr_cache:
                                psnr_cache[digest] = luma_psnr(work, source, stream, coded,
                                                               width, height)
                            sizes = packet_sizes(stream)
                            real, window, picture, skipped = bitrate_figures(sizes, coded, kbps)
                            curves[who].append((real * kbps, psnr_cache[digest]))
                            rate_rows.append((name, t, kbps, who, real, window, picture, skipped,
                                              psnr_cache[digest]))
                    for who in best:
                        speed[who][0] += best[who][0]
                        speed[who][1] += best[who][1]
                n = len(rates) * FRAMES
                for who in curves:
                    rows.append((name, t, who, n / speed[who][0], 1000 * speed[who][1] / n,
                                 speed["ours"][0] and (speed[who][0] / speed["ours"][0])))
                bd_rows.append((name, t, bd_rate(curves["veryfast"], curves["ours"]),
                                bd_rate(curves["superfast"], curves["ours"]),
                                speed["veryfast"][0] / speed["ours"][0],
                                speed["superfast"][0] / speed["ours"][0]))

    load_after = os.getloadavg()
    print("load average (1, 5, 15 min) before %.1f %.1f %.1f, after %.1f %.1f %.1f; runs %d" %
          (load_before + load_after + (max(args.runs, 1),)))
    print()
    print("| clip | threads | BD-rate vs veryfast | BD-rate vs superfast | "
          "fps ours / veryfast | fps ours / superfast |")
    print("|---|---|---|---|---|---|")
    for name, t, bdv, bds, sv, ss in bd_rows:
        print("| %s | %d | %+.1f %% | %+.1f %% | %.2f | %.2f |" % (name, t, bdv, bds, sv, ss))
    print()
    print("| clip | threads | encoder | fps (whole process) | CPU per picture |")
    print("|---|---|---|---|---|")
    for name, t, who, fps, cpu, _ in rows:
        print("| %s | %d | %s | %.0f | %.1f ms |" % (name, t, who, fps, cpu))
    print()
    print("| clip | threads | kbit/s | encoder | real / target | largest 1-s window / target | "
          "largest picture after the first (s of budget) | skipped | PSNR-Y |")
    print("|---|---|---|---|---|---|---|---|---|")
    for name, t, kbps, who, real, window, picture, skipped, psnr in rate_rows:
        print("| %s | %d | %d | %s | %.2f | %.2f | %.2f | %.0f %% | %.2f dB |" %
              (name, t, kbps, who, real, window, picture, 100 * skipped, psnr))


if __name__ == "__main__":
    main()

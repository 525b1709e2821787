#!/usr/bin/env python3
"""Checks A/V sync in a recording of click-and-flash marks.

  check_av_sync.py RECORDING [--tolerance-ms MS] [--min-pairs N] [--skip-s S]

The camera stand-in made a frame white about once a second and the microphone stand-in started
a 30 ms tone burst at that frame's capture time. ffmpeg decodes both streams: white frames are
found by their mean luma (showinfo), clicks by the first loud sample after a quiet stretch, each
at its own timestamp (a click's is its decoded frame's plus its place in the frame). Every flash must have a click within the tolerance, and the offsets must
not drift (the mean of the last ten within 5 ms of the mean of the first ten). Flashes in the
first S seconds of the video are left out: a receiver can place the streams on one another only
once both streams' sender reports came, and the first audio report may come seconds in. Prints key=value
lines and "problem: ..." lines; exits 1 when a check fails, 2 when a tool fails.
"""

import argparse
import array
import re
import subprocess
import sys


def run(args):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if result.returncode != 0:
        sys.stderr.write("%s failed: %s\n" % (args[0], result.stderr.decode(errors="replace")))
        sys.exit(2)
    return result


def flashes(path):
    """The white frames' times and the first frame's time."""
    # -copyts: the frames' own times, as the clicks' are; without it ffmpeg moves the video by
    # the file's start time (the earlier of the two streams' starts), a few ms that differ from
    # one recording to the next.
    err = run(["ffmpeg", "-hide_banner", "-copyts", "-i", path, "-map", "0:v:0", "-vf",
               "showinfo", "-f", "null", "-"]).stderr.decode(errors="replace")
    times = []
    start = None
    for line in err.splitlines():
        m = re.search(r"pts_time:\s*([-0-9.]+).*?mean:\[(\d+)", line)
        if m:
            if start is None:
                start = float(m.group(1))
            if int(m.group(2)) > 200:
                times.append(float(m.group(1)))
    return times, start if start is not None else 0.0


def clicks(path):
    # Each decoded frame's own time, and the samples in it counted from there: a stream whose
    # times jump (rtpbin moving it onto the other's timeline) would put every later click off by
    # the jump if the samples were counted from the stream's start.
    frames = []
    for line in run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                     "frame=pts_time,nb_samples", "-of", "csv=p=0",
                     path]).stdout.decode().splitlines():
        fields = line.strip().split(",")
        if len(fields) >= 2 and "N/A" not in fields:
            frames.append((float(fields[0]), int(fields[1])))
    rate = int(run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                    "stream=sample_rate", "-of", "default=nw=1:nk=1",
                    path]).stdout.decode().split()[0])
    raw = run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1", "-f", "s16le",
               "-"]).stdout
    x = array.array("h")
    x.frombytes(raw[: len(raw) // 2 * 2])
    if sys.byteorder != "little":
        x.byteswap()
    starts = []  # (first sample index, time of the frame)
    index = 0
    for pts, samples in frames:
        starts.append((index, pts))
        index += samples
    frame = 0
    times = []
    quiet_for = rate  # samples since the last loud one
    for i, v in enumerate(x):
        if abs(v) > 4000:
            if quiet_for > rate // 5:
                while frame + 1 < len(starts) and starts[frame + 1][0] <= i:
                    frame += 1
                first, pts = starts[frame] if starts else (0, 0.0)
                times.append(pts + (i - first) / rate)
            quiet_for = 0
        else:
            quiet_for += 1
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("recording")
    parser.add_argument("--tolerance-ms", type=float, default=20.0)
    parser.add_argument("--min-pairs", type=int, default=50)
    parser.add_argument("--skip-s", type=float, default=0.0)
    args = parser.parse_args()

    video, video_start = flashes(args.recording)
    skipped = [f for f in video if f < video_start + args.skip_s]
    video = video[len(skipped):]
    audio = clicks(args.recording)
    problems = []
    offsets = []
    for f in video:
        nearest = min(audio, key=lambda t: abs(t - f), default=None)
        if nearest is None or abs(nearest - f) > 0.5:
            problems.append("no click for the flash at %.3f s" % f)
            continue
        offsets.append((nearest - f) * 1000)
    print("flashes=%d" % len(video))
    print("flashes_skipped=%d" % len(skipped))
    print("clicks=%d" % len(audio))
    print("pairs=%d" % len(offsets))
    if offsets:
        print("click_minus_flash_ms_min=%.1f" % min(offsets))
        print("click_minus_flash_ms_max=%.1f" % max(offsets))
        print("click_minus_flash_ms=%s" % ",".join("%.1f" % o for o in offsets))
        worst = max(offsets, key=abs)
        if abs(worst) > args.tolerance_ms:
            problems.append("a click %.1f ms from its flash" % worst)
    if len(offsets) < args.min_pairs:
        problems.append("only %d flash/click pairs" % len(offsets))
    if len(offsets) >= 20:
        drift = sum(offsets[-10:]) / 10 - sum(offsets[:10]) / 10
        print("drift_ms=%.2f" % drift)
        if abs(drift) > 5:
            problems.append("the offset drifts by %.2f ms" % drift)
    for p in problems:
        print("problem: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

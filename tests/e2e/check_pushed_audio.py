#!/usr/bin/env python3
"""Checks the audio of a pushed recording by listening to it.

  check_pushed_audio.py RECORDING --tone-hz HZ --tone-amplitude A [--start-tolerance-ms MS]
                        [--max-gain-db DB] [--max-quiet-ms MS]

ffmpeg decodes the first audio stream (mono, at its own rate) and ffprobe lists the audio and
video packets. The checks: the tone is at its frequency (within 0.05 %) and level (the RMS of a
sine of amplitude A out of 32767, within 0.5 dB, or up to --max-gain-db above it); after the
first 100 ms no 10 ms block falls below half that level (no gaps, until the last 100 ms, where the
stop may cut the stream), or no more of them than --max-quiet-ms allows; the audio packets step
by 1024 samples (each within 1 ms of the first plus its count of frames); the audio and video
streams start within the tolerance of each other. Frequency and level are measured on the tone
itself: a gap, or a jump where the pipeline dropped late samples to stay in real time, is the
gap check's to judge and does not bend the frequency or the level. Prints one key=value line
per measurement and "problem: ..." lines; exits 1 when a check fails, 2 when a tool fails.
"""

import argparse
import array
import math
import subprocess
import sys


def run(args):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if result.returncode != 0:
        sys.stderr.write("%s failed: %s\n" % (args[0], result.stderr.decode(errors="replace")))
        sys.exit(2)
    return result.stdout


def packet_times(path, stream):
    out = run(["ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
               "packet=pts_time", "-of", "default=nw=1:nk=1", path]).decode()
    return [float(line.strip(",")) for line in out.split() if line.strip(",") not in ("", "N/A")]


def rising_crossings(x, begin, end):
    """Interpolated times (in samples) where the signal rises through zero."""
    times = []
    for i in range(begin + 1, end):
        a, b = x[i - 1], x[i]
        if a < 0 <= b:
            times.append(i - 1 + (-a) / (b - a))
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("recording")
    parser.add_argument("--tone-hz", type=float, required=True)
    parser.add_argument("--tone-amplitude", type=float, required=True)
    parser.add_argument("--start-tolerance-ms", type=float, default=20.0)
    # A gain stage on the way (the microphone's gain control) may raise the tone by up to this.
    parser.add_argument("--max-gain-db", type=float, default=0.0)
    # Silence the pipeline inserted for a capture that stalled beyond its drift limit; a build
    # that slows everything down several times (sanitizers) under a loaded machine stalls so.
    parser.add_argument("--max-quiet-ms", type=float, default=0.0)
    args = parser.parse_args()

    rate = int(run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                    "stream=sample_rate", "-of", "default=nw=1:nk=1",
                    args.recording]).decode().split()[0])
    raw = run(["ffmpeg", "-v", "error", "-i", args.recording, "-map", "0:a:0", "-ac", "1",
               "-f", "s16le", "-"])
    x = array.array("h")
    x.frombytes(raw[: len(raw) // 2 * 2])
    if sys.byteorder != "little":
        x.byteswap()
    problems = []

    block = rate // 100
    expected_rms = args.tone_amplitude / math.sqrt(2)
    # The tone's span: skip the encoder's priming, then the first and last 100 ms of sound.
    first_sound = next((i for i, v in enumerate(x) if abs(v) > args.tone_amplitude / 2), None)
    if first_sound is None:
        print("problem: no tone in the recording")
        return 1
    begin = first_sound + rate // 10
    end = len(x) - rate // 10
    if end - begin < rate:
        print("problem: less than a second of tone")
        return 1

    quiet = []
    loud = []
    for start in range(begin, end - block + 1, block):
        seg = x[start : start + block]
        block_rms = math.sqrt(sum(v * v for v in seg) / block)
        (quiet if block_rms < expected_rms / 2 else loud).append(start)

    # The tone's period from the rising crossings, leaving out the intervals that span a gap or
    # a phase jump (further than 10 % from the median period): over an unbroken tone this is the
    # span of all crossings divided by their count.
    crossings = rising_crossings(x, begin, end)
    intervals = [b - a for a, b in zip(crossings, crossings[1:])]
    hz = 0.0
    breaks = 0
    if intervals:
        median = sorted(intervals)[len(intervals) // 2]
        kept = [d for d in intervals if abs(d - median) <= 0.1 * median]
        breaks = len(intervals) - len(kept)
        hz = len(kept) * rate / sum(kept) if kept else 0.0
    print("tone_hz=%.3f" % hz)
    print("tone_breaks=%d" % breaks)
    if abs(hz - args.tone_hz) > args.tone_hz * 5e-4:
        problems.append("tone at %.3f Hz, not %.3f Hz" % (hz, args.tone_hz))

    # The level over the blocks that carry the tone (all of them when there is no gap).
    energy = sum(v * v for start in loud for v in x[start : start + block])
    rms = math.sqrt(energy / (len(loud) * block)) if loud else 0.0
    level_db = 20 * math.log10(max(rms, 1e-9) / expected_rms)
    print("tone_level_db=%.2f" % level_db)
    if level_db < -0.5 or level_db > args.max_gain_db + 0.5:
        problems.append("tone level %.2f dB off" % level_db)

    print("quiet_blocks=%d" % len(quiet))
    if len(quiet) * 10 > args.max_quiet_ms:
        problems.append("%d blocks of 10 ms below half level, first at %.3f s of the decoded audio"
                        % (len(quiet), quiet[0] / rate))

    audio = packet_times(args.recording, "a:0")
    video = packet_times(args.recording, "v:0")
    step = 1024.0 / rate
    worst = max((abs(t - (audio[0] + i * step)) for i, t in enumerate(audio)), default=0)
    print("audio_packets=%d" % len(audio))
    print("audio_timestamp_error_ms=%.2f" % (worst * 1000))
    if len(audio) < 2 or worst > 0.0011:
        problems.append("audio packets do not step by 1024 samples (off by %.2f ms)"
                        % (worst * 1000))
    if video:
        start_ms = (audio[0] - min(video)) * 1000
        print("audio_minus_video_start_ms=%.1f" % start_ms)
        if abs(start_ms) > args.start_tolerance_ms:
            problems.append("audio starts %.1f ms after the video" % start_ms)
    else:
        problems.append("no video packets")

    for p in problems:
        print("problem: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

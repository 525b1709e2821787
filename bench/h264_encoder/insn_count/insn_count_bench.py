#!/usr/bin/env python3
"""Guest instruction counts of the encoder's NEON kernels against their plain forms, and of the
whole encoder on its plain and its NEON kernels, under qemu-aarch64 with the counting plugin.

Builds the plugin (host build) and the driver (aarch64 cross build), then runs every count in a
process of its own. A kernel's count per call is the difference between runs of 2n and n calls
divided by n, so start-up and set-up cancel out. The whole encoder is the whole process on the
ffmpeg lavfi clips below (set-up is below 0.1 % of it). Prints markdown tables for bench/README.md.

  python3 bench/h264_encoder/insn_count/insn_count_bench.py [calls per kernel run] [frames]
"""
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
HOST = os.path.join(ROOT, "build", "bench")
CROSS = os.path.join(ROOT, "build", "aarch64-bench")
SYSROOT = "/usr/aarch64-linux-gnu"
# name, lavfi source, width, height, kbit/s
CLIPS = [
    ("mandelbrot 480p", "mandelbrot=size=854x480:rate=30", 854, 480, 600),
    ("life 480p", "life=size=854x480:rate=30:mold=10:ratio=0.5:death_color=#C83232:life_color=#00ff00",
     854, 480, 600),
    ("testsrc2 + noise patch 720p",
     "testsrc2=size=1280x720:rate=30[a];nullsrc=size=320x240:rate=30,geq=random(1)*255:128:128[n];"
     "[a][n]overlay=x='mod(t*200,960)':y=240",
     1280, 720, 1200),
]


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw)


def build():
    if not os.path.exists(os.path.join(HOST, "CMakeCache.txt")):
        run(["cmake", "-S", ROOT, "-B", HOST, "-G", "Ninja", "-DQX_BUILD_BENCH=ON",
             "-DCMAKE_BUILD_TYPE=Release"])
    if not os.path.exists(os.path.join(CROSS, "CMakeCache.txt")):
        run(["cmake", "-S", ROOT, "-B", CROSS, "-G", "Ninja",
             "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(ROOT, "cmake", "aarch64-linux-gnu.cmake"),
             "-DQX_CROSS_NEON=ON", "-DQX_BUILD_BENCH=ON", "-DCMAKE_BUILD_TYPE=Release"])
    run(["cmake", "--build", HOST, "-j", "6", "--target", "qx_insn_count_plugin"])
    run(["cmake", "--build", CROSS, "-j", "6", "--target", "bench_h264_insn_count"])
    return (os.path.join(HOST, "bench", "h264_encoder", "qx_insn_count_plugin.so"),
            os.path.join(CROSS, "bench", "h264_encoder", "bench_h264_insn_count"))


def counted(plugin, driver, args):
    """The guest instructions of one run of the driver, and its standard output."""
    out = run(["qemu-aarch64", "-L", SYSROOT, "-E", "LD_LIBRARY_PATH=" + SYSROOT + "/lib",
               "-d", "plugin", "-plugin", plugin, driver] + args)
    found = re.search(r"guest_insns (\d+)", out.stderr)
    if not found:
        raise RuntimeError("no count from the plugin: " + out.stderr)
    return int(found.group(1)), out.stdout


def per_call(plugin, driver, name, form, calls):
    one, _ = counted(plugin, driver, ["kernel", name, form, str(calls)])
    two, _ = counted(plugin, driver, ["kernel", name, form, str(2 * calls)])
    return (two - one) / calls


def main():
    calls = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    frames = int(sys.argv[2]) if len(sys.argv) > 2 else 60
    plugin, driver = build()
    names = run(["qemu-aarch64", "-L", SYSROOT, "-E", "LD_LIBRARY_PATH=" + SYSROOT + "/lib",
                 driver, "list"]).stdout.split()
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        jobs = {(n, f): pool.submit(per_call, plugin, driver, n, f, calls)
                for n in names for f in ("plain", "neon")}
        kernels = {key: job.result() for key, job in jobs.items()}
        with tempfile.TemporaryDirectory(prefix="qx-insn-count", dir=CROSS) as tmp:
            encodes = {}
            for clip, source, width, height, kbps in CLIPS:
                path = os.path.join(tmp, clip.replace(" ", "_") + ".yuv")
                run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", source, "-frames:v", str(frames),
                     "-pix_fmt", "yuv420p", "-f", "rawvideo", path])
                for form in ("plain", "neon"):
                    encodes[(clip, form)] = pool.submit(
                        counted, plugin, driver,
                        ["encoder", form, path, str(width), str(height), str(frames), str(kbps)])
            encodes = {key: job.result() for key, job in encodes.items()}

    print(f"Kernels ({calls} and {2 * calls} calls per run; guest instructions per call):\n")
    print("| kernel | plain | NEON | plain / NEON |")
    print("|---|---|---|---|")
    slower = []
    for n in names:
        plain, neon = kernels[(n, "plain")], kernels[(n, "neon")]
        print(f"| {n} | {plain:.0f} | {neon:.0f} | {plain / neon:.2f} |")
        if neon > plain:
            slower.append(n)
    print(f"\nNEON forms with more instructions than their plain form: {len(slower)} of {len(names)}"
          + (f" ({', '.join(slower)})" if slower else ""))
    print(f"\nWhole encoder ({frames} frames, one thread, the encoder's defaults, rate control on):\n")
    print("| clip | kbit/s | plain instructions | NEON instructions | plain / NEON | same stream |")
    print("|---|---|---|---|---|---|")
    for clip, _, _, _, kbps in CLIPS:
        (plain, plain_out), (neon, neon_out) = encodes[(clip, "plain")], encodes[(clip, "neon")]
        print(f"| {clip} | {kbps} | {plain / 1e6:.0f} M | {neon / 1e6:.0f} M | {plain / neon:.2f} | "
              f"{'yes' if plain_out == neon_out else 'NO'} |")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Start-up of the real process: hxza-run under Wine, from its start to the end of its first frame.

    startup.py BIN_DIR [RUNS]

BIN_DIR holds hxza-run.exe, hxza-run-host.dll, HXZAModLoader.dll and FooPlugin.dll: the windows
build's bin folder, or a copy with another build of the loader to compare with. Each case is a
game folder of its own: no patch files, 1,000 and 100,000 patch lines (on 31 pages of the
reference host's unused code), 32 plug-ins. The cases run in
turn, RUNS rounds (default 7), each round in another order, so that a machine whose speed drifts
affects them alike; the script prints each case's median wall time and its ratio to the median
of the start without patch files, and the loader's own figure from its summary line. A run that
fails stops the script with its output.
"""

import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PAGE = 4096
SPARE_CODE = 0x1000000  # the reference host's own code pages, unused by hxza-run
PAGES = 31


def patch_lines(count):
    """`count` lines of 1 to 8 bytes spread over the 31 pages, a comment every 20th line."""
    span = PAGES * PAGE
    lines = []
    for i in range(count):
        if i % 20 == 0:
            lines.append(f"; group {i // 20}")
            continue
        size = 1 + i % 8
        offset = SPARE_CODE + (i * 0x9E37) % (span - size)
        lines.append(f"0x{offset:07X}=" + " ".join(f"{(i + b) & 0xFF:02X}" for b in range(size)))
    return "\n".join(lines) + "\n"


def make_game(root, name, bin_dir, lines=0, plugins=0):
    folder = os.path.join(root, name)
    os.makedirs(folder)
    shutil.copy(os.path.join(bin_dir, "HXZAModLoader.dll"), folder)
    if lines:
        os.makedirs(os.path.join(folder, "patches"))
        with open(os.path.join(folder, "patches", "lines.txt"), "w", newline="\n") as f:
            f.write(patch_lines(lines))
    if plugins:
        os.makedirs(os.path.join(folder, "plugins"))
        for i in range(plugins):
            shutil.copy(os.path.join(bin_dir, "FooPlugin.dll"), os.path.join(folder, "plugins", f"plugin{i:02d}.dll"))
    return folder


def windows_path(path):
    # Z: is the whole Unix file system in every Wine prefix.
    return "Z:" + os.path.abspath(path).replace("/", "\\")


SUMMARY = re.compile(r"Start-up took (\d+) ms: (.*)")


def run_once(bin_dir, game):
    """Wall seconds of one run, and the loader's own summary line (time and counts)."""
    command = ["wine", os.path.join(bin_dir, "hxza-run.exe"), windows_path(game), "frames 1"]
    # The output goes to a file, not a pipe: a Wine service the run starts (winedevice, the
    # desktop) inherits the handle and keeps a pipe open long after the run has ended.
    with tempfile.TemporaryFile() as output:
        start = time.monotonic()
        done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT)
        seconds = time.monotonic() - start
        output.seek(0)
        printed = output.read().decode(errors="replace")
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed with exit code {done.returncode}:\n{printed}")
    # A loader without the summary line (an older build, to compare with) has no figure of its own.
    summary = SUMMARY.search(printed)
    return seconds, int(summary.group(1)) if summary else None, summary.group(2) if summary else "-"


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    bin_dir = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) == 3 else 7
    with tempfile.TemporaryDirectory(prefix="hxza-startup-") as root:
        cases = [
            ("no patch files", make_game(root, "empty", bin_dir)),
            ("1,000 patch lines", make_game(root, "lines1k", bin_dir, lines=1000)),
            ("100,000 patch lines", make_game(root, "lines100k", bin_dir, lines=100_000)),
            ("32 plug-ins", make_game(root, "plugins32", bin_dir, plugins=32)),
        ]
        print(f"load before: {open('/proc/loadavg').read().split()[:3]}")
        run_once(bin_dir, cases[0][1])  # a first run fills Wine's caches for all
        walls = {name: [] for name, _ in cases}
        loader = {name: [] for name, _ in cases}
        counts = {}
        for round_ in range(runs):
            shift = round_ % len(cases)
            for name, game in cases[shift:] + cases[:shift]:
                seconds, ms, what = run_once(bin_dir, game)
                walls[name].append(seconds)
                loader[name].append(ms)
                counts[name] = what
        print(f"load after:  {open('/proc/loadavg').read().split()[:3]}")

    base = statistics.median(walls[cases[0][0]])
    print(f"\n{runs} runs per case, alternating; wall time from the start of hxza-run to the end of its first frame")
    print(f"{'case':<22}{'median s':>10}{'min s':>8}{'max s':>8}{'ratio':>8}{'loader ms':>11}  summary")
    for name, _ in cases:
        w = walls[name]
        ratio = statistics.median(w) / base
        own = [ms for ms in loader[name] if ms is not None]
        own_text = f"{statistics.median(own):.0f}" if own else "-"
        print(f"{name:<22}{statistics.median(w):>10.3f}{min(w):>8.3f}{max(w):>8.3f}{ratio:>8.2f}"
              f"{own_text:>11}  {counts[name]}")
    target = statistics.median(walls["100,000 patch lines"]) / base
    print(f"\n100,000 lines against no patch files: {target:.2f} (target: at most 1.5) -> "
          f"{'met' if target <= 1.5 else 'NOT met'}")


if __name__ == "__main__":
    main()

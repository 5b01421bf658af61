#!/usr/bin/env python3
"""Prints each benchmark's median ratio to its same-run baseline against its target.

Reads Google Benchmark's JSON output (run with repetitions). A ratio is the median CPU time of
the benchmark over the median CPU time of its baseline (<name>_baseline): CPU time rather than
wall time, because the machine is shared and a descheduled thread's wait is not the code's cost.
Always exits 0 when the file reads: a missed target is reported, never a failure.
"""

import json
import sys

# name, what it measures, target ratio (None: reported only)
TARGETS = [
    ("SaveBlock", "buildSaveBlock + applySaveBlock, full host state", 2.0),
    ("Cosave", "cosave image of 5 sections (1 MiB) built and parsed", 1.2),
    ("LogBelowThreshold", "log record below the threshold", 3.0),
    ("LogWritten", "log record to file and console sinks", 2.0),
    ("FrameTimeHook", "frameTimeHook, fake host routines", 1.5),
    ("PatchFile", "100,000-line patch file parsed", 3.0),
    ("PatchFileRecorded", "the same, each line's bytes recorded for crash reports", 3.0),
    ("PatchFileApplied", "the same, written, recorded and checked against other writers", None),
    ("PatchFileCrowded", "the same on 31 pages, most bytes written many times", None),
    ("ScriptGetFlag", "ModLoader.GetFlag through the VM model", None),
]


def medians(path):
    with open(path) as f:
        report = json.load(f)
    result = {}
    counters = {}
    for entry in report["benchmarks"]:
        if entry.get("run_type") == "aggregate" and entry.get("aggregate_name") == "median":
            result[entry["run_name"]] = entry["cpu_time"]
            if "formatted" in entry:
                counters[entry["run_name"]] = entry["formatted"]
    return result, counters


def main():
    values, counters = medians(sys.argv[1])
    print(f"{'benchmark':<20} {'ratio':>7} {'target':>7}  met?   what")
    for name, what, target in TARGETS:
        product, baseline = values.get(name), values.get(name + "_baseline")
        if product is None or not baseline:
            print(f"{name:<20} {'-':>7} {'-':>7}  n/a    {what} (not run)")
            continue
        ratio = product / baseline
        if target is None:
            target_text, met = "report", "-"
        else:
            target_text, met = f"{target:.1f}", "yes" if ratio <= target else "NO"
        print(f"{name:<20} {ratio:7.2f} {target_text:>7}  {met:<5}  {what}")
    for name, count in counters.items():
        print(f"{name}: arguments formatted for records below the threshold (median per run): {count:g}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Says what held each long answer of a dialog run, from what the kernel saw meanwhile.

    long_answers.py samples [answers]

samples: the file proc_sample wrote during the run (the Wine server and the dialog's process).
answers: UIBench's stderr with MQ_LONG_ANSWER_MS set ("long_answer unix_us=... ms=...").

Prints first how long the Wine server waited for the disk in the whole run (server_disk_ms=...), then
one line per long answer: how long it took; how much of it the Wine server spent waiting for the
disk, in which call and where in the kernel; how long the window's thread ran and how long it waited for
a CPU; the CPUs' stolen time. Every Wine request waits while the server waits, the window's included.
"""
import bisect
import re
import sys
from collections import Counter

# x86_64 system call numbers the server makes on files.
SYSCALLS = {0: "read", 1: "write", 2: "open", 3: "close", 4: "stat", 5: "fstat", 6: "lstat", 74: "fsync",
            75: "fdatasync", 76: "truncate", 77: "ftruncate", 82: "rename", 83: "mkdir", 84: "rmdir",
            86: "link", 87: "unlink", 90: "chmod", 257: "openat", 262: "newfstatat", 263: "unlinkat",
            264: "renameat", 265: "linkat", 316: "renameat2", 285: "fallocate", 332: "statx"}


def read_samples(path):
    samples = []
    for line in open(path, errors="replace"):
        p = line.split()
        if not p:
            continue
        if p[0] == "S":
            samples.append({"t": int(p[1]), "cpu": {}, "task": {}})
        elif not samples:
            continue
        elif p[0] == "C":
            samples[-1]["cpu"][p[1]] = {k: int(v) for k, v in (x.split("=") for x in p[2:])}
        elif p[0] == "T":
            head, _, disk = line.rstrip("\n").partition(" | ")
            f = head.split(" ", 8)
            kv = dict(x.split("=") for x in f[4:8])
            samples[-1]["task"][int(f[2])] = {"pid": int(f[1]), "state": f[3], "run": int(kv["run_us"]),
                                              "wait": int(kv["wait_us"]), "name": f[8], "disk": disk}
    return samples


def where(disk):
    """'rename: submit_bio_wait<blkdev_issue_discard' from ' | syscall=82 stack=a<b<c<...'."""
    m = re.search(r"syscall=(-?\d+)", disk)
    call = SYSCALLS.get(int(m.group(1)), "call " + m.group(1)) if m else "?"
    frames = [f for f in re.sub(r".*stack=", "", disk).split("<") if f] if "stack=" in disk else []
    return call + (": " + "<".join(frames[:2]) if frames else "")


def disk_ms(samples, tids, start, end):
    """How long, between start and end (us), one of tids was seen waiting for the disk: each sample's
    state taken to hold until the next sample."""
    us = 0
    for s, after in zip(samples, samples[1:]):
        if any(tid in s["task"] and s["task"][tid]["state"] == "D" for tid in tids):
            us += max(0, min(after["t"], end) - max(s["t"], start))
    return us / 1000


def main():
    samples = read_samples(sys.argv[1])
    answers = [(int(m.group(1)), float(m.group(2))) for m in
               (re.search(r"unix_us=(\d+) ms=([\d.]+)", line) for line in
                (open(sys.argv[2]) if len(sys.argv) > 2 else [])) if m]
    if not samples:
        print("server_disk_ms=-1")
        return
    times = [s["t"] for s in samples]
    # From every sample: the program's threads are gone from the last ones when it ends first.
    seen = {tid: t for s in samples for tid, t in s["task"].items()}
    server = [tid for tid, t in seen.items() if t["name"].startswith("wineserver")]
    window = [tid for tid, t in seen.items() if tid == t["pid"] and not t["name"].startswith("wineserver")]
    print(f"server_disk_ms={disk_ms(samples, server, times[0], times[-1]):.0f}")
    for start, ms in answers:
        end = start + int(ms * 1000)
        a = max(bisect.bisect_left(times, start) - 1, 0)
        b = min(bisect.bisect_right(times, end), len(samples) - 1)
        inside = samples[a:b + 1]
        text = f"{ms:.1f} ms:"
        for tid in server:
            waits = [s["task"][tid]["disk"] for s in inside[1:] if tid in s["task"] and s["task"][tid]["state"] == "D"]
            text += f" server on the disk {disk_ms(inside, [tid], start, end):.0f} ms"
            if waits:
                text += f" ({where(Counter(waits).most_common(1)[0][0])})"
        for tid in window:
            if tid in inside[0]["task"] and tid in inside[-1]["task"]:
                ran = (inside[-1]["task"][tid]["run"] - inside[0]["task"][tid]["run"]) / 1000
                waited = (inside[-1]["task"][tid]["wait"] - inside[0]["task"][tid]["wait"]) / 1000
                text += f", window ran {ran:.1f} ms, waited for a CPU {waited:.1f} ms"
        steal = sum(c["steal"] for c in inside[-1]["cpu"].values()) - sum(c["steal"] for c in inside[0]["cpu"].values())
        print(text + f", stolen {steal * 10} ms")


if __name__ == "__main__":
    main()

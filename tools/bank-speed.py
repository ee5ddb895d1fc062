#!/usr/bin/env python3
"""Classic Sounds against FluidSynth: the CPU time of rendering the same held chord through
the whole instrument (kavel-render) and through FluidSynth, from the same bank.

Each command runs once with the chord and once with an empty song; the difference is the
render alone (start-up and bank load taken out). The commands take turns within every run,
so a busy spell of a shared machine falls on all of them. Both write a 24-bit WAV file.

Usage: tools/bank-speed.py [--render build/kavel-render] [--compare OTHER/kavel-render] [--runs 5] [BANK.sf2 ...]
--compare times a second build (an older one, say) in the same turns.
Skips (exit 0) when FluidSynth or a bank is missing.
"""

import argparse
import os
import resource
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile

DEFAULT_BANKS = ["/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2"]
RATE = 48000
HELD_SECONDS = 22
TAIL_SECONDS = 2.5

# The instrument's own reverb, chorus and delay sends and its master delay and reverb, all off:
# FluidSynth renders with its reverb and chorus off (-R 0 -C 0).
EFFECTS_OFF = ["delay=0", "reverb=0", "chorus=0", "fxDelayOn=0", "fxVerbOn=0"]


def variable_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)


def write_song(path, keys):
    """Type 0 file, 120 bpm at 480 ticks a quarter: the keys struck together at velocity 100,
    released after HELD_SECONDS. No program change: FluidSynth starts channel 1 on program 0,
    and the instrument would take one as a choice of factory sound, over the --set values."""
    track = variable_length(0) + b"\xff\x51\x03" + struct.pack(">I", 500000)[1:]
    events = [(0, bytes([0x90, k, 100])) for k in keys]
    events += [(HELD_SECONDS * 960, bytes([0x80, k, 0])) for k in keys]
    last = 0
    for tick, message in events:
        track += variable_length(tick - last) + message
        last = tick
    track += variable_length(0) + b"\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(track)) + track)


def cpu_seconds(command, env):
    """User plus system time of one child process."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    result = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if result.returncode != 0:
        sys.exit("failed: " + " ".join(command) + "\n" + result.stderr)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def describe(values):
    return "%.3f-%.3f s (median %.3f)" % (min(values), max(values), statistics.median(values))


def measure(bank, render, runs, work, compare=None):
    # The bank in both user slots, so the instrument loads this bank and nothing else.
    home = os.path.join(work, "home-" + os.path.basename(bank))
    for slot in ("Slot C", "Slot D"):
        folder = os.path.join(home, "Documents", "Kavel Lite", "SoundFonts", slot)
        os.makedirs(folder, exist_ok=True)
        link = os.path.join(folder, os.path.basename(bank))
        if not os.path.lexists(link):
            os.symlink(bank, link)
    env = dict(os.environ, HOME=home)
    songs = {"chord": os.path.join(work, "chord.mid"), "empty": os.path.join(work, "empty.mid")}
    out = os.path.join(work, "out.wav")

    def ours(binary, effects):
        command = [binary, "--set", "engine=8", "--set", "sampleProgram=0", "--set", "octave=0",
                   "--tail", str(TAIL_SECONDS), "-o", out]
        if not effects:
            command += sum((["--set", s] for s in EFFECTS_OFF), [])
        return lambda song: command + [song]

    commands = {
        "FluidSynth": lambda song: ["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-r", str(RATE),
                                    "-O", "s24", "-F", out, bank, song],
        "ours, effects off": ours(render, False),
        "ours, default effects": ours(render, True),
    }
    if compare:
        commands["compared, effects off"] = ours(compare, False)
        commands["compared, default effects"] = ours(compare, True)
    times = {name: [] for name in commands}
    for _ in range(runs):
        for name, command in commands.items():
            chord = cpu_seconds(command(songs["chord"]), env)
            empty = cpu_seconds(command(songs["empty"]), env)
            times[name].append(chord - empty)

    print("%s, %d runs, render CPU time (chord minus empty song):" % (os.path.basename(bank), runs))
    for name, values in times.items():
        print("  %-26s %s" % (name, describe(values)))
    for name in commands:
        if name == "FluidSynth":
            continue
        ratios = [f / o for f, o in zip(times["FluidSynth"], times[name]) if o > 0]
        if ratios:
            print("  FluidSynth / %-26s %.2f-%.2fx (median %.2fx; fastest over fastest %.2fx)"
                  % (name, min(ratios), max(ratios), statistics.median(ratios), min(times["FluidSynth"]) / min(times[name])))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description="Classic Sounds render speed against FluidSynth")
    parser.add_argument("--render", default=os.path.join(root, "build", "kavel-render"))
    parser.add_argument("--compare", help="a second kavel-render to time in the same turns")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("banks", nargs="*", default=DEFAULT_BANKS)
    args = parser.parse_args()

    if shutil.which("fluidsynth") is None:
        print("FluidSynth is not installed: nothing to compare against, skipped.")
        return 0
    for binary in filter(None, [args.render, args.compare]):
        if not os.access(binary, os.X_OK):
            sys.exit("no kavel-render at " + binary + " (build it, or pass --render)")
    if args.runs < 1:
        sys.exit("--runs must be at least 1")

    with tempfile.TemporaryDirectory() as work:
        # 24 keys, every other key from C2.
        write_song(os.path.join(work, "chord.mid"), list(range(36, 83, 2)))
        write_song(os.path.join(work, "empty.mid"), [])
        for bank in args.banks:
            if not os.path.isfile(bank):
                print(os.path.basename(bank) + " is not installed, skipped.")
                continue
            measure(os.path.realpath(bank), os.path.abspath(args.render), args.runs, work,
                    os.path.abspath(args.compare) if args.compare else None)
    return 0


if __name__ == "__main__":
    sys.exit(main())

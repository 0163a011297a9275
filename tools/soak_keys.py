#!/usr/bin/env python3
"""Arguments of one soak run of the capture tool, one per line.

    soak_keys.py PROGRAM SEED RUN [--frames N]

The same PROGRAM, SEED and RUN always give the same arguments. A run is a
random key stream for torvane or vesk: every byte value and extended code,
bursts of up to 15 keys in a frame (now and then more, which the keyboard
buffer drops), the program's own command keys more often than the rest, and
in some runs one key held for tens of thousands of frames so that settings
run past their 16-bit wrap points. vesk gets random answers at its prompts,
a random time of day (its fire's seed) and both programs a random frame
time now and then, up to what the virtual clock holds. Esc comes rarely and
never in the long runs, so most runs last all their frames.
"""
import random
import sys

MAX_RUN_NS = 1 << 62  # what the virtual clock holds for a whole run

COMMANDS = {
    "torvane": ["Enter", "+", "-", "p", "l", "o", "k", "i", "j", "c", "f", "s", "Tab"]
    + [str(d) for d in range(1, 10)],
    "vesk": ["+", "-", "R", "r", "Space", "A", "a", "Enter", "C", "W", "P", "T", "S", "t", "s",
             "?", "Up", "Down", "Left", "Right"],
}
# Keys worth holding: each press moves a 16-bit setting one step further.
HELD = {
    "torvane": ["p", "i", "j", "o", "k", "l", "+", "-"],
    "vesk": ["Right", "Left", "Up", "Down", "+", "-", "W", "A"],
}
EXTENDED_NAMED = ["Up", "Down", "Left", "Right"]


def random_key(rng, program):
    roll = rng.random()
    if roll < 0.45:
        return rng.choice(COMMANDS[program])
    if roll < 0.60:
        return rng.choice(EXTENDED_NAMED)
    # any byte but 27, which ends a run (torvane takes the scan code of an
    # extended key as its command too); it comes on its own, rarely
    value = rng.randrange(255)
    if value >= 27:
        value += 1
    return ("ext:%d" if roll < 0.75 else "#%d") % value


def burst_size(rng):
    roll = rng.random()
    if roll < 0.55:
        return 0
    if roll < 0.85:
        return 1
    if roll < 0.97:
        return rng.randint(2, 15)
    return rng.randint(16, 20)


def run_arguments(program, seed, run, frames=None):
    rng = random.Random("%s:%d:%d" % (program, seed, run))
    long_run = rng.random() < 0.25
    if frames is None:
        frames = rng.randint(34000, 37000) if long_run else rng.randint(500, 6000)
    args = [program, "--frames", str(frames)]
    keys = []
    if long_run:
        held = rng.choice(HELD[program])
        # held for 33000 frames or more when the run is that long: past
        # 32767 presses from any start value
        start = rng.randint(0, min(500, frames // 20))
        end = frames - rng.randint(0, min(500, frames // 20))
        other = rng.uniform(0.0, 0.02)
        for f in range(1, frames + 1):
            if start <= f <= end:
                keys.append((f, held))
                if rng.random() < other:
                    keys.append((f, random_key(rng, program)))
            elif rng.random() < 0.3:
                keys.append((f, random_key(rng, program)))
    else:
        for f in range(0, frames + 1):
            for _ in range(burst_size(rng)):
                keys.append((f, random_key(rng, program)))
    if not long_run and rng.random() < 0.1:
        keys.append((rng.randint(1, frames), rng.choice(["Esc", "#27", "ext:27"])))
    keys.sort(key=lambda k: k[0])  # stable: keys of a frame keep their order
    for f, name in keys:
        args += ["--key", "%d:%s" % (f, name)]
    if program == "vesk":
        for _ in range(rng.randint(0, 12)):
            esc = not long_run and rng.random() < 0.03
            args += ["--answer", "Esc" if esc else random_key(rng, program)]
        args += ["--clock", "%02d:%02d:%02d.%02d" % (rng.randrange(24), rng.randrange(60),
                                                     rng.randrange(60), rng.randrange(100))]
    roll = rng.random()
    if roll < 0.15:
        args += ["--frame-ms", "%d.%03d" % (rng.randint(0, 200), rng.randrange(1000))]
        if args[-1] == "0.000":
            args[-1] = "0.001"
    elif roll < 0.2:
        most = min(MAX_RUN_NS // frames // 1000000, 999999999999)
        args += ["--frame-ms", str(rng.randint(1, most))]
    elif program == "torvane" and roll < 0.25:
        args += ["--clock", "23:59:%02d.%02d" % (rng.randrange(60), rng.randrange(100))]
    return args


def main(argv):
    if len(argv) not in (4, 6) or (len(argv) == 6 and argv[4] != "--frames"):
        sys.stderr.write("usage: soak_keys.py torvane|vesk SEED RUN [--frames N]\n")
        return 2
    program = argv[1]
    if program not in COMMANDS:
        sys.stderr.write("soak_keys.py: unknown program '%s'\n" % program)
        return 2
    try:
        seed, run = int(argv[2]), int(argv[3])
        frames = int(argv[5]) if len(argv) == 6 else None
    except ValueError:
        sys.stderr.write("soak_keys.py: SEED, RUN and N are whole numbers\n")
        return 2
    if frames is not None and frames < 1:
        sys.stderr.write("soak_keys.py: N is 1 or more\n")
        return 2
    sys.stdout.write("\n".join(run_arguments(program, seed, run, frames)) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

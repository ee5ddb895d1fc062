#!/usr/bin/env python3
"""Writes source/presets/FactoryTable.cpp, the 500 compiled-in factory sounds.

Usage: python3 tools/gen_factory_table.py [--report | --check]

The table has ten blocks of 50 rows, one per category. Every block is fixed by
three things kept below: its first row (the voiced reference sound), the range
each column has to span over the block, and the rules that step the columns
from row to row:

- cut, decay, release, detune, lfo, delay, reverb, tone, width and chorus walk
  a 53-point grid between two ends lo..hi in a modular order:
      v(i) = lo + (hi - lo) * ((k * i + b) mod 53) / 52,   i = 0..49
  53 is prime, so every step k visits 50 different grid points and neighbours
  never share a point (choices whose neighbours would round to the same stored
  value are still rejected). For each block and column the generator tries every k
  and b, solves lo and hi so the block's first row keeps its reference value
  and the lowest and highest visited points land on the range ends, and keeps
  the choice whose block range comes closest. Among equally close choices it
  takes a stride min(k, 53 - k) no earlier column of the block uses, the larger
  the better: neighbours then sit far apart and the columns do not move in
  lockstep.
- attack and sustain follow a golden-ratio sequence instead, so they do not
  move in step with the grid columns. The sequence starts at the reference
  value's place in the range and is stretched piecewise (below and above that
  start) so the block spans exactly the range ends. Golden-ratio neighbours sit
  at least 38% of the range apart, so they always differ after rounding.
- wave is 0, except the Leads block, which cycles saw, triangle, square
  (1, 2, 3); gain is 0.65 everywhere; no row uses a recorded instrument.

Values are rounded to what the table stores: cut to 0.01 Hz, attack to 0.0001 s,
everything else to 0.001. Names are word + kind + four-digit number r + 49.

--report also prints each block's observed range next to the wanted one;
--check only verifies that the checked-in file is current.
"""

import math
import sys
from decimal import Decimal, ROUND_HALF_UP
from pathlib import Path

OUTPUT = Path(__file__).resolve().parent.parent / "source" / "presets" / "FactoryTable.cpp"

WORDS = ["Dawn", "Mist", "Ocean", "Maple", "Bronze", "Crystal", "Dusk", "River",
         "Satin", "Fern", "Quartz", "Meadow", "Aurora", "Prism", "Hollow", "Radiant",
         "Amber", "Cedar", "Velvet", "Silver", "Lunar", "Copper", "Golden", "Indigo",
         "Coral", "Willow", "Ember", "Ivory", "Opal", "Azure", "Sable", "Pearl"]

COLUMNS = ["wave", "cut", "attack", "decay", "sustain", "release", "detune", "lfo",
           "delay", "reverb", "tone", "width", "chorus", "gain"]

GRID_COLUMNS = ["cut", "decay", "release", "detune", "lfo", "delay", "reverb", "tone",
                "width", "chorus"]
GOLDEN_COLUMNS = ["attack", "sustain"]

DECIMALS = {"cut": 2, "attack": 4}  # all other columns: 3
GAIN = 0.65
BLOCK_SIZE = 50
GRID = 53

# category, name kind, engine, then the range (low, high) of each varying column.
BLOCKS = [
    ("Piano Keys Synth", "Grand", 1, dict(
        cut=(3388, 10400), attack=(0.0028, 0.0088), decay=(0.9, 3.6), sustain=(0.048, 0.092),
        release=(0.4, 1.28), detune=(1, 4), lfo=(0, 0.55), delay=(0, 0.4), reverb=(0, 0.7),
        tone=(0.04, 0.96), width=(0, 1), chorus=(0, 0.5))),
    ("Electric Keys", "Keys", 1, dict(
        cut=(2500, 8000), attack=(0.0022, 0.007), decay=(1.35, 5.4), sustain=(0.108, 0.207),
        release=(0.6, 1.92), detune=(1, 4), lfo=(0, 0.55), delay=(0, 0.392), reverb=(0, 0.7),
        tone=(0.04, 0.96), width=(0, 1), chorus=(0.01, 0.5))),
    ("Organs", "Organ", 4, dict(
        cut=(2500, 8000), attack=(0.0055, 0.0175), decay=(0.225, 0.9), sustain=(0.54, 0.98),
        release=(0.15, 0.48), detune=(1, 4), lfo=(0, 0.55), delay=(0, 0.4), reverb=(0, 0.7),
        tone=(0.04, 0.96), width=(0, 1), chorus=(0, 0.5))),
    ("Clav Keys", "Keys", 1, dict(
        cut=(3100, 9920), attack=(0.002, 0.0035), decay=(0.135, 0.54), sustain=(0.018, 0.034),
        release=(0.1, 0.316), detune=(1, 4), lfo=(0, 0.55), delay=(0, 0.4), reverb=(0.013, 0.7),
        tone=(0.04, 0.942), width=(0, 1), chorus=(0.01, 0.5))),
    ("Bells", "Bell", 2, dict(
        cut=(5500, 17600), attack=(0.002, 0.0053), decay=(1.35, 5.4), sustain=(0, 0),
        release=(1, 3.2), detune=(1, 4), lfo=(0, 0.55), delay=(0, 0.4), reverb=(0, 0.7),
        tone=(0.04, 0.96), width=(0, 1), chorus=(0, 0.5))),
    ("Mallets", "Mallet", 2, dict(
        cut=(2600, 8320), attack=(0.002, 0.0052), decay=(0.45, 1.8), sustain=(0, 0),
        release=(0.35, 1.12), detune=(1.06, 4), lfo=(0, 0.55), delay=(0, 0.4), reverb=(0, 0.7),
        tone=(0.04, 0.96), width=(0, 1), chorus=(0, 0.5))),
    ("Plucked Strings", "Strings", 3, dict(
        cut=(3100, 9920), attack=(0.002, 0.0035), decay=(0.675, 2.7), sustain=(0, 0),
        release=(0.35, 1.12), detune=(1, 4), lfo=(0, 0.55), delay=(0, 0.4), reverb=(0, 0.7),
        tone=(0.04, 0.96), width=(0, 1), chorus=(0, 0.5))),
    ("Basses", "Bass", 7, dict(
        cut=(800, 2560), attack=(0.0028, 0.0088), decay=(0.714, 2.7), sustain=(0.24, 0.46),
        release=(0.15, 0.48), detune=(0, 22), lfo=(0, 0.069), delay=(0, 0.1), reverb=(0.001, 0.06),
        tone=(0.04, 0.96), width=(0, 0.15), chorus=(0, 0.04))),
    ("Log Drums", "Drums", 7, dict(
        cut=(1900, 6080), attack=(0.002, 0.0035), decay=(0.315, 1.26), sustain=(0, 0),
        release=(0.1, 0.32), detune=(0, 22), lfo=(0, 0.07), delay=(0, 0.1), reverb=(0, 0.06),
        tone=(0.04, 0.96), width=(0, 0.15), chorus=(0, 0.04))),
    ("Leads", "Lead", 0, dict(
        cut=(2500, 8000), attack=(0.0055, 0.0175), decay=(0.36, 1.44), sustain=(0.45, 0.862),
        release=(0.175, 0.56), detune=(1, 23), lfo=(0, 0.55), delay=(0, 0.4), reverb=(0, 0.7),
        tone=(0.04, 0.96), width=(0, 1), chorus=(0, 0.5))),
]

# First row of each block: wave, cut, attack, decay, sustain, release, detune, lfo,
# delay, reverb, tone, width, chorus, gain.
REFERENCE_ROWS = [
    [0, 8337.5, 0.0085, 1.419, 0.067, 1.009, 3.83, 0.095, 0.169, 0.471, 0.889, 0.154, 0.202, 0.65],
    [0, 7153.85, 0.0026, 2.674, 0.165, 1.692, 1.17, 0.169, 0.223, 0.565, 0.075, 0.288, 0.269, 0.65],
    [0, 7894.23, 0.008, 0.537, 0.892, 0.467, 1.58, 0.243, 0.277, 0.66, 0.199, 0.423, 0.337, 0.65],
    [0, 3755.77, 0.002, 0.376, 0.032, 0.117, 1.98, 0.317, 0.331, 0.04, 0.323, 0.558, 0.404, 0.65],
    [0, 8292.31, 0.0034, 4.31, 0, 1.465, 2.38, 0.391, 0.385, 0.135, 0.447, 0.692, 0.471, 0.65],
    [0, 4690, 0.0039, 1.618, 0, 0.617, 2.79, 0.465, 0.031, 0.229, 0.571, 0.827, 0.029, 0.65],
    [0, 6510, 0.0029, 2.7, 0, 0.72, 3.19, 0.539, 0.085, 0.323, 0.695, 0.962, 0.096, 0.65],
    [0, 1916.92, 0.0081, 0.909, 0.32, 0.353, 19.04, 0.007, 0.035, 0.036, 0.818, 0.012, 0.013, 0.65],
    [0, 5115.38, 0.002, 0.551, 0, 0.265, 22, 0.016, 0.048, 0.044, 0.942, 0.032, 0.018, 0.65],
    [1, 7471.15, 0.0071, 0.775, 0.712, 0.516, 3.54, 0.201, 0.246, 0.606, 0.128, 0.346, 0.298, 0.65],
]


def stored(column, value):
    """The value as the table stores it, as an exact decimal."""
    quantum = Decimal(1).scaleb(-DECIMALS.get(column, 3))
    rounded = Decimal(repr(float(value))).quantize(quantum, rounding=ROUND_HALF_UP)
    # An end solved a hair below zero must not come out as -0.
    return rounded.copy_abs() if rounded.is_zero() else rounded


def range_error(values, low, high):
    """Worst and summed miss of the block's two ends, as shares of the wanted range."""
    observed = [float(v) for v in values]
    misses = abs(min(observed) - low) / (high - low), abs(max(observed) - high) / (high - low)
    return round(max(misses), 6), round(sum(misses), 6)


def grid_values(lo, hi, k, b):
    return [lo + (hi - lo) * ((k * i + b) % GRID) / (GRID - 1) for i in range(BLOCK_SIZE)]


def solve_ends(reference, low, high, b, p_min, p_max, half_step):
    """Candidate (lo, hi) pairs that put the lowest and highest visited points on
    the range ends while the start point b stays within rounding of the reference."""
    span = (high - low) * (GRID - 1) / (p_max - p_min)
    lo = low - span * p_min / (GRID - 1)
    start = lo + span * b / (GRID - 1)
    if abs(start - reference) <= 0.9 * half_step:
        return [(lo, lo + span)]
    # Pin the start to the nearest value that still rounds to the reference and
    # share the remaining miss between both ends: the spans that put one end
    # exactly, shift both ends alike or miss both by the same amount.
    start = reference + math.copysign(0.9 * half_step, start - reference)
    below = (p_min - b) / (GRID - 1)
    above = (p_max - b) / (GRID - 1)

    spans = [(end - start) / offset for end, offset in ((low, below), (high, above)) if offset != 0]
    spans.append((high - low) / (above - below))
    if below + above != 0:
        spans.append((low + high - 2 * start) / (below + above))
    return [(start - span * b / (GRID - 1), start + span * (GRID - 1 - b) / (GRID - 1))
            for span in spans if span > 0]


# Lowest and highest grid point each (k, b) visits; only 3 of the 53 points are skipped.
VISITED_ENDS = {}
for _k in range(1, GRID):
    for _b in range(GRID):
        _visited = [(_k * i + _b) % GRID for i in range(BLOCK_SIZE)]
        VISITED_ENDS[_k, _b] = (min(_visited), max(_visited))


def choose_progression(column, reference, low, high, strides_taken):
    half_step = 0.5 * 10 ** -DECIMALS.get(column, 3)
    target = stored(column, reference)
    best = None
    for (k, b), (p_min, p_max) in VISITED_ENDS.items():
        for lo, hi in solve_ends(reference, low, high, b, p_min, p_max, half_step):
            ends = (lo + (hi - lo) * p_min / (GRID - 1), lo + (hi - lo) * p_max / (GRID - 1))
            if best is not None and range_error(ends, low, high)[0] > best[0][0] + 1e-3:
                continue  # cheap reject before rounding all 50 values
            if stored(column, lo + (hi - lo) * b / (GRID - 1)) != target:
                continue
            values = [stored(column, v) for v in grid_values(lo, hi, k, b)]
            if any(a == c for a, c in zip(values, values[1:])):
                continue
            stride = min(k, GRID - k)
            key = (*range_error(values, low, high), stride in strides_taken, -stride, k, b)
            if best is None or key < best[0]:
                best = (key, lo, hi, k, b, values)
    if best is None:
        sys.exit(f"no progression fits {column} = {reference} in {low}..{high}")
    return best[1:]


GOLDEN_STEP = (math.sqrt(5) - 1) / 2


def golden_sequence(column, reference, low, high):
    if high == low:
        return [stored(column, low)] * BLOCK_SIZE
    start = (reference - low) / (high - low)
    raw = [start] + [(start + i * GOLDEN_STEP) % 1.0 for i in range(1, BLOCK_SIZE)]
    bottom, top = min(raw), max(raw)

    def stretch(x):
        if x < start:
            return start - (start - x) * start / (start - bottom)
        if x > start:
            return start + (x - start) * (1.0 - start) / (top - start)
        return start

    values = [stored(column, low + (high - low) * stretch(x)) for x in raw]
    values[0] = stored(column, reference)
    assert all(a != c for a, c in zip(values, values[1:])), column
    return values


def literal(value):
    text = format(value, "f")
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return text + ".0f" if "." not in text else text + "f"


def build():
    rows, notes = [], []
    for block, (category, kind, engine, ranges) in enumerate(BLOCKS):
        reference = REFERENCE_ROWS[block]
        columns, strides_taken = {}, set()
        notes.append(f"// {category} (rows {block * BLOCK_SIZE}-{block * BLOCK_SIZE + BLOCK_SIZE - 1}):")
        for column in GRID_COLUMNS:
            low, high = ranges[column]
            lo, hi, k, b, values = choose_progression(column, reference[COLUMNS.index(column)], low, high,
                                                      strides_taken)
            strides_taken.add(min(k, GRID - k))
            columns[column] = values
            notes.append(f"//   {column:<8} lo {lo:.6g} hi {hi:.6g} k {k} b {b}")
        for column in GOLDEN_COLUMNS:
            low, high = ranges[column]
            columns[column] = golden_sequence(column, reference[COLUMNS.index(column)], low, high)

        for i in range(BLOCK_SIZE):
            r = block * BLOCK_SIZE + i
            name = f"{WORDS[r % len(WORDS)]} {kind} {r + 49:04d}"
            wave = 1 + i % 3 if category == "Leads" else 0
            values = [Decimal(wave)] + [columns[c][i] for c in COLUMNS[1:-1]] + [Decimal(repr(GAIN))]
            rows.append((name, category, engine, values))
    return rows, notes


def render(rows, notes):
    lines = [
        "// Generated by tools/gen_factory_table.py; do not edit by hand.",
        "// Columns step through each block as v = lo + (hi - lo) * ((k * i + b) mod 53) / 52;",
        "// attack and sustain follow a golden-ratio sequence (see the generator).",
        "#include \"FactoryTable.h\"",
        "",
    ]
    lines += notes
    lines += ["", "const std::array<FactoryRow, 500> patches {{"]
    for name, category, engine, values in rows:
        numbers = ", ".join(literal(v) for v in values)
        lines.append(f"    {{ \"{name}\", \"{category}\", {engine}, {{ {numbers} }}, -1 }},")
    lines.append("}};")
    return "\n".join(lines) + "\n"


def report(rows):
    """Observed block ranges next to the wanted ones, flagging visible differences."""
    for block, (category, _, _, ranges) in enumerate(BLOCKS):
        block_rows = rows[block * BLOCK_SIZE:(block + 1) * BLOCK_SIZE]
        for column, (low, high) in ranges.items():
            observed = [r[3][COLUMNS.index(column)] for r in block_rows]
            error = range_error(observed, low, high)[0] if high > low else 0.0
            flag = "  <-- off" if error > 0.0005 else ""
            print(f"{category:<17} {column:<8} wanted {low}..{high}  got {min(observed)}..{max(observed)}"
                  f"  ({error:.3%} of range){flag}")


def main():
    rows, notes = build()
    text = render(rows, notes)
    if "--check" in sys.argv:
        if OUTPUT.read_text() != text:
            sys.exit(f"{OUTPUT} is out of date; run tools/gen_factory_table.py")
        return
    if "--report" in sys.argv:
        report(rows)
    OUTPUT.write_text(text)


if __name__ == "__main__":
    main()

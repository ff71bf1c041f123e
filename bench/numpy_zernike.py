#!/usr/bin/env python3
"""The user's alternative to the library, written as a numpy user would: one
joint least-squares fit over every valid pixel of Zernike terms (over the
circle that encloses the data) plus one piston per region, then each region
moved by its piston relative to the largest region's, rounded to whole steps.
The same method as the accuracy benchmark's joint fits: 15 terms, Z2 to Z16
in fringe order (the default), or 45, every term through radial order 8
(piston left out, as the region pistons span it: 44 columns).

Two ways to solve it, as users write it: `lstsq`, numpy's least-squares
call on the design matrix (a column per Zernike term, a 0/1 column per
region), and `normal`, the normal equations gathered by region with bincount
and solved directly, which a user who tunes numpy writes.

usage: numpy_zernike.py DIR [lstsq|normal] [--terms 15|45]
DIR/maps.txt lists "name width height step" per map; DIR/name.i32 holds the
int32 map and DIR/name.labels.i32 its 4-connected region labels (-1 where no
data), both row by row. Prints "maps milliseconds": the number of maps fitted
and the sum over the maps of the fastest of three timed fits, reading the
files left out. The default is lstsq.
"""
import math
import sys
import time

import numpy as np

NO_DATA = 0x7FFFFFF8


def zernike_terms(x, y):
    """Fringe Z2..Z16 at (x, y) on the unit circle, one column each."""
    r2 = x * x + y * y
    return np.column_stack([
        x, y,                                   # Z2, Z3 tilt
        2 * r2 - 1,                             # Z4 power
        x * x - y * y, 2 * x * y,               # Z5, Z6 astigmatism
        (3 * r2 - 2) * x, (3 * r2 - 2) * y,     # Z7, Z8 coma
        6 * r2 * r2 - 6 * r2 + 1,               # Z9 spherical
        x ** 3 - 3 * x * y * y, 3 * x * x * y - y ** 3,   # Z10, Z11 trefoil
        (4 * r2 - 3) * (x * x - y * y), (4 * r2 - 3) * 2 * x * y,   # Z12, Z13
        (10 * r2 * r2 - 12 * r2 + 3) * x, (10 * r2 * r2 - 12 * r2 + 3) * y,   # Z14, Z15
        20 * r2 ** 3 - 30 * r2 * r2 + 12 * r2 - 1,   # Z16 secondary spherical
    ])


def radial(n, m, r2):
    """R_n^m(rho) / rho^m as a polynomial in rho^2."""
    total = np.zeros_like(r2)
    for k in range((n - m) // 2 + 1):
        c = math.factorial(n - k) / (math.factorial(k) * math.factorial((n + m) // 2 - k)
                                     * math.factorial((n - m) // 2 - k))
        total += (-1) ** k * c * r2 ** ((n - m) // 2 - k)
    return total


def zernike_through_order(x, y, order):
    """Every Zernike term of radial order 1..order at (x, y), one column each:
    n from low to high, within an order m from low to high, cosine before
    sine. rho^m cos(m theta) and rho^m sin(m theta) are (x + i y)^m."""
    r2 = x * x + y * y
    z = x + 1j * y
    columns = []
    for n in range(1, order + 1):
        for m in range(n % 2, n + 1, 2):
            power = z ** m
            r = radial(n, m, r2)
            columns.append(r * power.real)
            if m > 0:
                columns.append(r * power.imag)
    return np.column_stack(columns)


def terms_at(x, y, terms):
    return zernike_terms(x, y) if terms == 15 else zernike_through_order(x, y, 8)


def join(phase, labels, step, method, terms=15):
    """Returns the joined map; `phase` is int32, `labels` -1 where no data."""
    valid = (phase < NO_DATA) & (labels >= 0)
    rows, cols = np.nonzero(valid)
    ids = labels[rows, cols]
    count = int(ids.max()) + 1 if ids.size else 0
    if count <= 1:
        return phase.copy()
    top, bottom, left, right = rows.min(), rows.max(), cols.min(), cols.max()
    cy, cx = 0.5 * (top + bottom), 0.5 * (left + right)
    radius = max(0.5, 0.5 * max(right - left + 1, bottom - top + 1))
    z = terms_at((cols - cx) / radius, (rows - cy) / radius, terms)
    values = phase[rows, cols].astype(np.float64)
    # Each region relative to its first value keeps the sums small.
    first = np.full(count, -1)
    first[ids[::-1]] = np.arange(ids.size)[::-1]
    reference = np.where(first >= 0, values[np.maximum(first, 0)], 0.0)
    v = values - reference[ids]

    terms = z.shape[1]
    pixels = np.bincount(ids, minlength=count).astype(np.float64)
    if method == "lstsq":
        design = np.zeros((ids.size, terms + count))
        design[:, :terms] = z
        design[np.arange(ids.size), terms + ids] = 1.0
        solution = np.linalg.lstsq(design, v, rcond=None)[0]
    else:
        solution = solve_normal(z, v, ids, count, pixels)

    largest = int(np.argmax(pixels))
    offsets = reference + solution[terms:] - (reference[largest] + solution[terms + largest])
    steps = np.where(pixels > 0, np.trunc(offsets / step + np.copysign(0.5, offsets)), 0.0)
    joined = phase.copy()
    joined[rows, cols] = (values - steps[ids] * step).astype(np.int32)
    return joined


def solve_normal(z, v, ids, count, pixels):
    """The normal equations of the joint fit, gathered by region."""
    terms = z.shape[1]
    normal = np.zeros((terms + count, terms + count))
    rhs = np.zeros(terms + count)
    normal[:terms, :terms] = z.T @ z
    rhs[:terms] = z.T @ v
    by_region = np.stack([np.bincount(ids, weights=z[:, k], minlength=count) for k in range(terms)], axis=1)
    normal[:terms, terms:] = by_region.T
    normal[terms:, :terms] = by_region
    normal[terms + np.arange(count), terms + np.arange(count)] = np.where(pixels > 0, pixels, 1.0)
    rhs[terms:] = np.bincount(ids, weights=v, minlength=count)
    return np.linalg.solve(normal, rhs)


def main():
    args = sys.argv[1:]
    terms = 15
    if "--terms" in args:
        at = args.index("--terms")
        terms = int(args[at + 1]) if at + 1 < len(args) and args[at + 1].isdigit() else 0
        del args[at:at + 2]
    if terms not in (15, 45) or not args:
        sys.exit(__doc__)
    directory = args[0]
    method = args[1] if len(args) > 1 else "lstsq"
    total = 0.0
    fitted = 0
    with open(directory + "/maps.txt") as manifest:
        for line in manifest:
            name, width, height, step = line.split()
            shape = (int(height), int(width))
            phase = np.fromfile(f"{directory}/{name}.i32", dtype="<i4").reshape(shape)
            labels = np.fromfile(f"{directory}/{name}.labels.i32", dtype="<i4").reshape(shape)
            times = []
            for _ in range(3):
                start = time.perf_counter()
                join(phase, labels, float(step), method, terms)
                times.append(time.perf_counter() - start)
            total += min(times)
            fitted += 1
    print(fitted, total * 1000.0)


if __name__ == "__main__":
    main()

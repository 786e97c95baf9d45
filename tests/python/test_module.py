"""The Python module velstrand: containment, agreement with velstrand-cli, errors, Ctrl+C."""

import doctest
import itertools
import math
import os
import re
import resource
import signal
import subprocess
import sys
import threading
import time
from decimal import Decimal
from fractions import Fraction

import numpy as np
import pytest

import velstrand

INF = float("inf")
NAN = float("nan")


# Exact rational pseudo-inverses, from a full-rank factorisation A = C F with C the pivot
# columns of A and F the non-zero rows of its reduced row echelon form:
# A+ = F^T (F F^T)^-1 (C^T C)^-1 C^T.
def _transpose(a):
    return [list(row) for row in zip(*a)]


def _product(a, b):
    return [[sum((x * y for x, y in zip(row, col)), Fraction(0)) for col in zip(*b)]
            for row in a]


def _inverse(a):
    n = len(a)
    work = [list(row) + [Fraction(int(i == j)) for j in range(n)] for i, row in enumerate(a)]
    for k in range(n):
        pivot = next(i for i in range(k, n) if work[i][k] != 0)
        work[k], work[pivot] = work[pivot], work[k]
        work[k] = [x / work[k][k] for x in work[k]]
        for i in range(n):
            if i != k and work[i][k] != 0:
                work[i] = [x - work[i][k] * y for x, y in zip(work[i], work[k])]
    return [row[n:] for row in work]


def exact_pinv(a):
    m, n = len(a), len(a[0])
    rref = [list(row) for row in a]
    pivots = []
    row = 0
    for col in range(n):
        pivot = next((i for i in range(row, m) if rref[i][col] != 0), None)
        if pivot is None:
            continue
        rref[row], rref[pivot] = rref[pivot], rref[row]
        rref[row] = [x / rref[row][col] for x in rref[row]]
        for i in range(m):
            if i != row and rref[i][col] != 0:
                rref[i] = [x - rref[i][col] * y for x, y in zip(rref[i], rref[row])]
        pivots.append(col)
        row += 1
    if not pivots:
        return [[Fraction(0)] * m for _ in range(n)]
    f = rref[:len(pivots)]
    c = [[a[i][j] for j in pivots] for i in range(m)]
    ft, ct = _transpose(f), _transpose(c)
    return _product(_product(ft, _inverse(_product(f, ft))),
                    _product(_inverse(_product(ct, c)), ct))


def sample_points(lo, hi):
    """Rational matrices inside [lo, hi]: every vertex (for up to 8 interval elements), the
    centre, and the point 2^-40 of the way up from lo, where a pseudo-inverse that jumps at
    a rank drop is already very large."""
    lo = [[Fraction(x) for x in row] for row in lo.tolist()]
    hi = [[Fraction(x) for x in row] for row in hi.tolist()]
    shape = (len(lo), len(lo[0]))
    cells = [(i, j) for i in range(shape[0]) for j in range(shape[1]) if lo[i][j] != hi[i][j]]
    points = [[[(l + h) / 2 for l, h in zip(lr, hr)] for lr, hr in zip(lo, hi)],
              [[l + (h - l) / 2**40 for l, h in zip(lr, hr)] for lr, hr in zip(lo, hi)]]
    if len(cells) <= 8:
        for upper in itertools.product((False, True), repeat=len(cells)):
            point = [list(row) for row in lo]
            for (i, j), up in zip(cells, upper):
                point[i][j] = hi[i][j] if up else lo[i][j]
            points.append(point)
    return points


def _arrays(lo, hi=None):
    lo = np.array(lo, dtype=float)
    return lo, (lo if hi is None else np.array(hi, dtype=float))


# name, lower bounds, upper bounds (None: a point matrix), options, whether every element
# must come out finite.
CONTAINMENT_CASES = [
    ("column", [[1], [2]], None, {}, True),
    ("square", [[1, 2], [3, 4]], None, {}, True),
    ("tall", [[1, 2], [3, 4], [5, 6]], None, {"method": "both"}, True),
    ("wide", [[1, 0, 1], [0, 1, 1]], None, {}, True),
    ("thirds", [[0.1, 0.2], [0.3, 0.7]], None, {"method": "augmented"}, True),
    ("rank 0", [[0, 0], [0, 0]], None, {}, True),
    ("rank 1, all ones", [[1, 1], [1, 1]], None, {}, True),
    ("rank 2 of 3, repeated column", [[1, 1, 0], [2, 2, 1]], None, {}, True),
    ("rank 1, zero column", [[1, 0], [2, 0]], None, {"method": "both"}, True),
    ("rank 1, inexact multiple", [[1, 2], [2, 4]], None, {}, False),
    ("interval scalar", [[1]], [[2]], {}, True),
    ("interval scalar, bisection", [[1]], [[2]], {"bisect": 4}, True),
    ("interval tall", [[1, 2], [3, 4], [5, 6]], [[1.01, 2], [3, 4.02], [5, 6.01]], {}, True),
    ("interval tall, augmented", [[1, 2], [3, 4], [5, 6]], [[1.01, 2], [3, 4.02], [5, 6.01]],
     {"method": "augmented"}, True),
    ("interval wide, both", [[2, 0, 1], [0, 3, 1]], [[2.1, 0.1, 1], [0, 3.1, 1.1]],
     {"method": "both"}, True),
    ("interval wide, bisection", [[2, 0, 1], [0, 3, 1]], [[2.1, 0.1, 1], [0, 3.1, 1.1]],
     {"bisect": 3, "threads": 2}, True),
    ("interval diagonal with signs", [[3, 0], [0, -2]], [[4, 0.5], [0, -1]],
     {"method": "both"}, True),
    ("interval down to rank 0", [[0], [0]], [[1], [0]], {}, False),
    ("widened by eps", [[1, 2], [3, 4]], None, {"eps": 1e-3}, True),
]


@pytest.mark.parametrize("name,lo,hi,options,bounded", CONTAINMENT_CASES,
                         ids=[case[0] for case in CONTAINMENT_CASES])
def test_enclosure_contains_exact_pseudo_inverses(name, lo, hi, options, bounded):
    lo, hi = _arrays(lo, hi)
    result = velstrand.pinv(lo, hi, **options)
    assert result.lo.shape == (lo.shape[1], lo.shape[0])
    assert (np.isfinite(result.lo).all() and np.isfinite(result.hi).all()) == bounded
    eps = options.get("eps", 0)
    points = sample_points(lo - eps, hi + eps) if eps else sample_points(lo, hi)
    for point in points:
        exact = exact_pinv(point)
        for i, j in np.ndindex(result.lo.shape):
            assert result.lo[i, j] <= exact[i][j] <= result.hi[i, j], (name, point, i, j)
    assert result.accuracy[0] == 0.0


def test_solve_contains_exact_solution():
    lo, hi = _arrays([[1, 2], [3, 4], [5, 6]], [[1.01, 2], [3, 4.02], [5, 6.01]])
    b = [1.0, -2.0, 0.5]
    x = velstrand.solve(lo, b, hi=hi, method="both")
    assert x.lo.shape == (2,)
    for point in sample_points(lo, hi):
        exact = _product(exact_pinv(point), [[Fraction(v)] for v in b])
        for i in range(2):
            assert x.lo[i] <= exact[i][0] <= x.hi[i]
    columns = velstrand.solve(lo, np.column_stack([b, b]), hi=hi, method="both")
    assert columns.lo.shape == (2, 2)
    assert np.array_equal(columns.lo[:, 1], x.lo) and np.array_equal(columns.hi[:, 1], x.hi)


def test_result_behaves_as_documented():
    result = velstrand.pinv([[1.0]], [[2.0]], method="greville")
    lo, hi = result
    assert lo is result.lo and hi is result.hi
    assert lo.dtype == np.float64 and not lo.flags.writeable
    assert np.array_equal(result.width, [[1.75]])
    assert result.elapsed >= 0
    assert velstrand.inner_estimate([[1.0]], [[2.0]]).accuracy is None
    # A matrix without rows has the pseudo-inverse without columns.
    assert velstrand.pinv(np.zeros((0, 3))).lo.shape == (3, 0)
    # A Result is accepted wherever an interval matrix is.
    assert velstrand.penrose_residual([[1.0]], result, hi=[[2.0]]) == result.accuracy


def _rounded_up(value, exact):
    """value is exact rounded up: not below it, and the double below it is."""
    return Fraction(value) >= exact and Fraction(math.nextafter(value, -INF)) < exact


def test_result_midpoint_radius_width_and_array_form():
    lo = np.array([[1.0, -INF, -INF, 3.0, -0.1, -1e-17, -1e308]])
    hi = np.array([[1.0, 2.0, INF, INF, 0.9, 1.0, 1e308]])
    # Both widths and both radii of the two finite intervals round down to nearest.
    result = velstrand.Result(lo, hi, 0.0)
    assert result.shape == (1, 7)
    bounds = np.asarray(result)
    assert bounds.shape == (1, 7, 2)
    assert np.array_equal(bounds[..., 0], lo) and np.array_equal(bounds[..., 1], hi)
    mid, rad, width = result.mid, result.rad, result.width
    assert (mid[0, 0], rad[0, 0]) == (1.0, 0.0)
    assert np.isinf(rad[0, 1:4]).all() and np.isinf(width[0, 1:4]).all()
    assert np.isfinite(mid).all()
    for j in range(4, 7):
        low, high, m = (Fraction(v) for v in (lo[0, j], hi[0, j], mid[0, j]))
        assert low <= m <= high
        assert _rounded_up(rad[0, j], max(m - low, high - m))
        assert j == 6 or _rounded_up(width[0, j], high - low)
    # 1e308 - (-1e308) exceeds the largest double: its width rounded up is inf.
    assert np.isinf(width[0, 6]) and np.isfinite(rad[0, 6])


def test_contains_compares_exactly():
    result = velstrand.Result(np.array([0.1, 1.0]), np.array([0.3, 2.0]), 0.0)
    assert result.contains([Fraction(0.1), 2])
    assert result.contains(1.5) is False
    # 1/10 lies below the double 0.1, "0.3" above the double 0.3.
    assert not result.contains([Fraction(1, 10), 1.5])
    assert not result.contains(["0.3", 1.5])
    assert result.contains(["0.2", Fraction(3, 2)])
    assert not result.contains([NAN, 1.5])


def test_scalars_broadcast():
    a = np.array([[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]])
    wide = velstrand.pinv(a, 7.0)
    same = velstrand.pinv(a, np.full(a.shape, 7.0))
    assert np.array_equal(wide.lo, same.lo) and np.array_equal(wide.hi, same.hi)
    low = velstrand.pinv(0.5, a)
    same = velstrand.pinv(np.full(a.shape, 0.5), a)
    assert np.array_equal(low.lo, same.lo) and np.array_equal(low.hi, same.hi)
    x = velstrand.solve(a, 2.0, a + 0.01, 2.5)
    same = velstrand.solve(a, [2.0] * 3, a + 0.01, [2.5] * 3)
    assert x.shape == (2,)
    assert np.array_equal(x.lo, same.lo) and np.array_equal(x.hi, same.hi)


def test_default_method_bounds_a_point_matrix_that_greville_does_not():
    lo = velstrand.generate(50, 20, interval=False)
    assert np.isinf(velstrand.pinv(lo, method="greville").hi).all()
    result = velstrand.pinv(lo)
    assert np.isfinite(result.lo).all() and np.isfinite(result.hi).all()
    assert result.accuracy[0] == 0.0


def test_docstring_examples():
    failed, attempted = doctest.testmod(velstrand)
    assert failed == 0 and attempted > 10


# --- numbers that are not doubles ---------------------------------------------------------

THIRD = np.longdouble(1) / np.longdouble(3)
# A number as given, and its exact value.
NOT_DOUBLES = [
    (2**53 + 1, Fraction(2**53 + 1)),
    (-(2**53 + 3), Fraction(-(2**53 + 3))),
    (2**53, Fraction(2**53)),
    (10**30, Fraction(10**30)),
    (2**64 - 1, Fraction(2**64 - 1)),
    (np.int64(2**62 + 1), Fraction(2**62 + 1)),
    (np.int64(-2**63), Fraction(-2**63)),
    (np.uint64(2**64 - 1), Fraction(2**64 - 1)),
    (THIRD, Fraction(*THIRD.as_integer_ratio())),
    (np.longdouble(2)**-1074 / 3, Fraction(1, 3 * 2**1074)),
    (np.longdouble(0.5), Fraction(1, 2)),
    (Fraction(1, 3), Fraction(1, 3)),
    (Fraction(-1, 10), Fraction(-1, 10)),
    (Fraction(3, 4), Fraction(3, 4)),
    (Fraction(1, 2**1080), Fraction(1, 2**1080)),
    (Decimal("0.1"), Fraction(1, 10)),
    (Decimal("-2.5"), Fraction(-5, 2)),
    (Decimal("1e-400"), Fraction(1, 10**400)),
    ("0.1", Fraction(1, 10)),
    ("-7e-320", Fraction(-7, 10**320)),
    ("123456789012345678901234567890", Fraction(123456789012345678901234567890)),
    ("0x1.00000000000008p0", 1 + Fraction(1, 2**53)),
    ("0x1p-3", Fraction(1, 8)),
]


@pytest.mark.parametrize("value,exact", NOT_DOUBLES, ids=[repr(c[0]) for c in NOT_DOUBLES])
def test_numbers_that_are_not_doubles_are_enclosed_tightly(value, exact):
    # What pinv and solve hand to the core: the lower bounds read down, the upper bounds up.
    lo, hi = velstrand._interval_matrix([[value]], None, "A", "hi")
    low, high = float(lo[0, 0]), float(hi[0, 0])
    assert Fraction(low) <= exact <= Fraction(high)
    if Fraction(low) == exact:
        assert high == low
    else:
        assert high == math.nextafter(low, INF) and exact != Fraction(high)
    # As the lower bound of an interval it is read down, as the upper bound up.
    lower, upper = velstrand._interval_matrix([[value]], [[value]], "A", "hi")
    assert (lower[0, 0], upper[0, 0]) == (low, high)


def test_large_integers_are_enclosed_in_an_array_as_alone():
    values = np.array([2**53 + 1, 3, -(2**53 + 1), 2**62 + 1], dtype=np.int64)
    lo, hi = velstrand._interval_matrix([values], None, "A", "hi")
    for value, low, high in zip(values.tolist(), lo[0], hi[0]):
        assert (low, high) == tuple(velstrand._interval_matrix([[value]], None, "A", "hi")[i][0, 0]
                                    for i in (0, 1))
    assert lo[0, 1] == hi[0, 1] == 3.0


def test_numbers_beside_text_stay_as_given():
    # In a list with text, NumPy would turn the double 0.1 into the text "0.1".
    lo, hi = velstrand._interval_matrix([[0.1, "0.1"]], None, "A", "hi")
    assert lo[0, 0] == hi[0, 0] == 0.1
    assert (lo[0, 1], hi[0, 1]) == (math.nextafter(0.1, -INF), 0.1)


def test_pinv_of_two_to_the_53_plus_one_contains_its_reciprocal():
    exact = Fraction(1, 2**53 + 1)
    for method in velstrand.METHODS:
        result = velstrand.pinv([[2**53 + 1]], method=method)
        assert Fraction(result.lo[0, 0]) <= exact <= Fraction(result.hi[0, 0]), method
        assert result.contains([[exact]])


def test_a_lower_bound_above_its_upper_bound_is_found_between_two_doubles():
    # Both numbers lie between the same two doubles: only their exact values tell.
    with pytest.raises(ValueError, match="lower bound above upper bound at index"):
        velstrand.pinv([["0.10000000000000000001"]], [[Fraction(1, 10)]])
    with pytest.raises(ValueError, match="lower bound above upper bound at index"):
        velstrand.pinv([[Decimal("0.3")]], [["0x1.3333333333333p-2"]])
    assert velstrand.pinv([[Fraction(1, 10)]], [["0.1"]]).contains([[10]])


@pytest.mark.parametrize("value,message", [
    (2**1024, "A has a number beyond the range of doubles at index (0, 0)"),
    (Fraction(-(2**1026), 3), "A has a number beyond the range of doubles at index (0, 0)"),
    (np.longdouble(2)**1100, "A has a number beyond the range of doubles at index (0, 0)"),
    ("1e999", "A has a number beyond the range of doubles at index (0, 0): '1e999'"),
    (Decimal("NaN"), "A has NaN at index (0, 0)"),
    ("nan", "A has NaN at index (0, 0): 'nan'"),
])
def test_numbers_beyond_the_doubles_are_refused(value, message):
    with pytest.raises(ValueError) as raised:
        velstrand.pinv([[value]])
    assert str(raised.value) == message


def test_eps_that_is_not_a_double_is_read_rounded_up():
    # 3e-9 lies above the double nearest to it.
    for eps in (Fraction(3, 10**9), Decimal("3e-9"), "3e-9"):
        assert velstrand._eps(eps) == math.nextafter(3e-9, INF)
    assert velstrand._eps(2**60 + 1) == math.nextafter(2.0**60, INF)


# --- agreement with velstrand-cli --------------------------------------------------------

INTERVAL = re.compile(r"\[([^;\]]+); ([^\]]+)\]")


def matrix_text(lo, hi):
    """The interval matrix in velstrand-cli's text, each bound as its exact hexadecimal literal
    (a decimal text would be read as the two doubles around it)."""
    return "".join(" ".join(f"[{l.hex()}; {h.hex()}]" for l, h in zip(lr, hr)) + "\n"
                   for lr, hr in zip(lo.tolist(), hi.tolist()))


def parse_matrix(text):
    """The bounds of velstrand-cli --hex output."""
    rows = [[(float.fromhex(l), float.fromhex(h)) for l, h in INTERVAL.findall(line)]
            for line in text.splitlines() if line and not line.startswith("#")]
    return np.array([[l for l, _ in r] for r in rows]), np.array([[h for _, h in r] for r in rows])


def comment(text, prefix):
    return next(line for line in text.splitlines() if line.startswith(prefix))[len(prefix):]


CLI_CASES = [
    ("default", (5, 3), [], {}),
    ("both, machine eps", (3, 4), ["--method", "both", "--eps", "machine"],
     {"method": "both", "eps": "machine"}),
    ("bisection, no intersection", (4, 4), ["--bisect", "3", "--threads", "2", "--no-intersect"],
     {"bisect": 3, "threads": 2, "intersect": False}),
    # 3e-9 lies above its nearest double: both read it rounded up.
    ("augmented, eps text", (6, 3), ["--method", "augmented", "--eps", "3e-9"],
     {"method": "augmented", "eps": "3e-9"}),
    ("greville, eps double", (3, 5), ["--eps", (1e-3).hex()], {"eps": 1e-3}),
    ("hull, depth 2", (4, 3), ["--method", "hull", "--bisect", "2"],
     {"method": "hull", "bisect": 2}),
]


@pytest.mark.parametrize("name,shape,args,options", CLI_CASES, ids=[c[0] for c in CLI_CASES])
def test_pinv_is_bit_for_bit_that_of_the_cli(cli, name, shape, args, options):
    lo, hi = velstrand.generate(*shape)
    run = cli(["pinv", "--hex", "--stats", "--inner", *args], matrix_text(lo, hi))
    assert run.returncode == 0, run.stderr
    cli_lo, cli_hi = parse_matrix(run.stdout)
    # The module's default method is not the tool's: both are named.
    result = velstrand.pinv(lo, hi, **{"method": "greville", **options})
    assert np.array_equal(result.lo, cli_lo) and np.array_equal(result.hi, cli_hi)
    # Widths are rounded up, in the tool as in the module.
    width = comment(run.stdout, "# largest pseudo-inverse width: ")
    assert result.width.max() == float.fromhex(width)
    accuracy = INTERVAL.fullmatch(comment(run.stdout, "# accuracy (Penrose residual): "))
    assert result.accuracy == (float.fromhex(accuracy[1]), float.fromhex(accuracy[2]))
    # The inner estimate's widths are written to nearest, in the shortest decimal that reads
    # back as the same double.
    inner = velstrand.inner_estimate(lo, hi, eps=options.get("eps"))
    widths = re.match(r"largest width (\S+), median width (\S+)",
                      comment(run.stdout, "# inner estimate (not verified): "))
    assert inner.width.max() == float(widths[1])
    assert np.median(inner.width) == float(widths[2])


def test_hull_inner_intervals_and_statistics_are_those_of_the_cli(cli):
    lo, hi = velstrand.generate(3, 2)
    run = cli(["pinv", "--hex", "--stats", "--method", "hull"], matrix_text(lo, hi))
    assert run.returncode == 0, run.stderr
    result = velstrand.pinv(lo, hi, method="hull")
    lines = run.stdout.splitlines()
    start = lines.index(next(line for line in lines if line.startswith("# inner interval")))
    inner = [re.findall(r"\[([^;\]]+); ([^\]]+)\]|(empty)", line)
             for line in lines[start + 1:start + 1 + result.shape[0]]]
    inner_lo, inner_hi = result.hull_inner
    for i, row in enumerate(inner):
        for j, (low, high, empty) in enumerate(row):
            if empty:
                assert np.isnan(inner_lo[i, j]) and np.isnan(inner_hi[i, j])
            else:
                assert (inner_lo[i, j], inner_hi[i, j]) == (float.fromhex(low),
                                                            float.fromhex(high))
                assert result.lo[i, j] <= inner_lo[i, j] <= inner_hi[i, j] <= result.hi[i, j]
    stats = re.fullmatch(r"(\d+) of (\d+) elements proved sharp, (\d+) pieces? split, .*",
                         comment(run.stdout, "# hull: "))
    assert (result.hull_stats.proved_sharp, result.hull_stats.elements,
            result.hull_stats.pieces_split) == tuple(int(v) for v in stats.groups())
    assert result.hull_stats.elements == 6 and result.hull_stats.largest_ratio >= 1
    assert velstrand.pinv(lo, hi, method="both").hull_inner is None
def test_parametric_hull_inner_intervals_are_those_of_the_cli(cli):
    # 96 elements: the hull is the parametric enclosure, with an inner interval per element.
    lo, hi = velstrand.generate(12, 8)
    run = cli(["pinv", "--hex", "--method", "hull"], matrix_text(lo, hi))
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("# inner interval"))
    rows = [[INTERVAL.fullmatch(t) for t in re.findall(r"\[[^\]]*\]|empty", line)]
            for line in lines[start + 1:start + 9]]
    cli_lo = np.array([[float.fromhex(t[1]) if t else NAN for t in r] for r in rows])
    cli_hi = np.array([[float.fromhex(t[2]) if t else NAN for t in r] for r in rows])
    result = velstrand.pinv(lo, hi, method="hull")
    inner_lo, inner_hi = result.hull_inner
    assert np.array_equal(inner_lo, cli_lo, equal_nan=True)
    assert np.array_equal(inner_hi, cli_hi, equal_nan=True)
    proved = ~np.isnan(inner_lo)
    assert proved.any()
    assert np.all(result.lo[proved] <= inner_lo[proved])
    assert np.all(inner_lo[proved] <= inner_hi[proved])
    assert np.all(inner_hi[proved] <= result.hi[proved])
    assert velstrand.pinv(lo, hi, method="augmented").hull_inner is None


# 3e-9 lies above its nearest double, 1e-9 below; a hexadecimal text is exact. (A one-ulp
# change of eps rarely shows in a result, so the reading is checked where it happens.)
@pytest.mark.parametrize("text,value", [("3e-9", np.nextafter(3e-9, INF)), ("1e-9", 1e-9),
                                        ("0x1p-30", 2.0**-30), ("-0.3", -0.3)])
def test_eps_text_is_read_rounded_up(text, value):
    assert velstrand._core.read_eps(text) == value


def test_generate_is_bit_for_bit_that_of_the_cli(cli):
    lo = velstrand.generate(5, 3, interval=False)
    run = cli(["generate", "5", "3", "--real", "--hex"])
    assert np.array_equal(lo, [[float.fromhex(v) for v in line.split()]
                               for line in run.stdout.splitlines()])
    lo, hi = velstrand.generate(5, 3)
    assert np.array_equal((lo, hi), parse_matrix(cli(["generate", "5", "3", "--hex"]).stdout))


SOLVE_CASES = [
    ("greville", []),
    ("augmented", ["--method", "augmented"]),
    ("both, bisection, eps", ["--method", "both", "--bisect", "2", "--eps", "1e-6"]),
]


@pytest.mark.parametrize("name,args", SOLVE_CASES, ids=[c[0] for c in SOLVE_CASES])
def test_solve_is_bit_for_bit_that_of_the_cli(cli, tmp_path, name, args):
    lo, hi = velstrand.generate(5, 3)
    b_lo, b_hi = np.array([1.0, -2.0, 0.5, 3.0, 0.0]), np.array([1.0, -1.5, 0.5, 3.25, 0.0])
    (tmp_path / "b.txt").write_text(matrix_text(b_lo[:, None], b_hi[:, None]))
    run = cli(["solve", "--hex", *args, "--rhs", str(tmp_path / "b.txt")], matrix_text(lo, hi))
    assert run.returncode == 0, run.stderr
    x_lo, x_hi = parse_matrix(run.stdout)
    options = dict(zip(args[::2], args[1::2]))
    kwargs = dict(method=options.get("--method", "greville"),
                  bisect=int(options.get("--bisect", 0)), eps=options.get("--eps"))
    x = velstrand.solve(lo, b_lo, hi=hi, b_hi=b_hi, **kwargs)
    assert np.array_equal(x.lo, x_lo[:, 0]) and np.array_equal(x.hi, x_hi[:, 0])
    # Several right-hand sides: each column is solved as on its own.
    b2 = np.array([0.0, 1.0, -1.0, 2.5, 4.0])
    second = velstrand.solve(lo, b2, hi=hi, **kwargs)
    columns = velstrand.solve(lo, np.column_stack([b_lo, b2]), hi=hi,
                              b_hi=np.column_stack([b_hi, b2]), **kwargs)
    assert np.array_equal(columns.lo, np.column_stack([x.lo, second.lo]))
    assert np.array_equal(columns.hi, np.column_stack([x.hi, second.hi]))


# One failure, one message: the texts of velstrand-cli and of the module. name, lower and upper
# bounds (None: a point matrix), the tool's arguments, the module's call, the exception class
# and the start of the message (the core's own text).
MESSAGE_CASES = [
    ("eps inverts an element", [[1.0, 2.0], [3.0, 4.0]], [[1.0, 2.5], [3.0, 4.0]],
     ["--eps", "-0.5"], lambda lo, hi: velstrand.pinv(lo, hi, method="greville", eps=-0.5),
     velstrand.NumericError, "LBound > UBound: "),
    ("point infinity", [[1.0], [INF]], None, [],
     lambda lo, hi: velstrand.pinv(lo, hi, method="greville"), velstrand.UnboundedError,
     "Element (2,1) "),
    ("point minus infinity, augmented", [[-INF, 1.0]], None, ["--method", "augmented"],
     lambda lo, hi: velstrand.pinv(lo, hi, method="augmented"), velstrand.UnboundedError,
     "Element (1,1) "),
    ("overflow", [[1.0, 0.0], [0.0, 2.0**-1070]], None, [],
     lambda lo, hi: velstrand.pinv(lo, hi, method="greville"), velstrand.FloatOverflowError,
     "Floating point overflow (the augmented method may succeed)"),
    ("rank-deficient", [[1.0, 2.0], [2.0, 4.0]], None, ["--method", "augmented"],
     lambda lo, hi: velstrand.pinv(lo, hi, method="augmented"), velstrand.NotVerifiedError,
     "The enclosure could not be verified"),
    ("bisection of an infinite bound", [[1.0]], [[INF]], ["--bisect", "2"],
     lambda lo, hi: velstrand.pinv(lo, hi, method="greville", bisect=2),
     velstrand.UnboundedError, "An element with an infinite bound cannot be bisected"),
    ("inner estimate of an infinite bound", [[1.0]], [[INF]], ["--inner"],
     lambda lo, hi: velstrand.inner_estimate(lo, hi), velstrand.UnboundedError,
     "The inner estimate needs an input matrix with finite bounds"),
]


@pytest.mark.parametrize("name,lo,hi,args,call,error,start", MESSAGE_CASES,
                         ids=[c[0] for c in MESSAGE_CASES])
def test_a_failure_has_one_message_in_the_tool_and_the_module(cli, name, lo, hi, args, call,
                                                             error, start):
    lo, hi = _arrays(lo, hi)
    run = cli(["pinv", *args], matrix_text(lo, hi))
    assert run.returncode == 1 and run.stdout == ""
    with pytest.raises(error) as raised:
        call(lo, hi)
    assert str(raised.value).startswith(start)
    assert run.stderr == f"velstrand-cli: {raised.value}\n"


def _limited(limit):
    """A pre-exec function that limits the address space of the child to limit bytes."""
    def apply():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return apply


def test_a_computation_too_large_for_the_memory_is_refused_before_it_allocates(cli):
    # About 14 GB for the m x m matrices of the Greville steps, under a 3 GB address space.
    limit = _limited(3 << 30)
    script = ("import numpy as np, velstrand\n"
              "try:\n"
              "    velstrand.pinv(np.ones((30000, 1)), method='greville')\n"
              "except MemoryError as error:\n"
              "    print(type(error).__name__, error)\n")
    module = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                            preexec_fn=limit, check=False)
    assert module.returncode == 0, module.stderr
    name, message = module.stdout.rstrip("\n").split(" ", 1)
    assert name == "MemoryError"
    assert message.startswith("Not enough memory to compute the pseudo-inverse of a 30000 x 1 "
                              "matrix (about ")
    tool = subprocess.run([os.environ["VELSTRAND_CLI"], "pinv"], input="1\n" * 30000,
                          capture_output=True, text=True, preexec_fn=limit, check=False)
    assert tool.returncode == 1
    assert tool.stderr == f"velstrand-cli: {message}\n"


# --- errors --------------------------------------------------------------------------------

ERROR_CASES = [
    ("1-D matrix", lambda: velstrand.pinv([1.0, 2.0]), ValueError,
     "A must be a 2-D array, got shape (2,)"),
    ("scalar matrix", lambda: velstrand.pinv(2.0), ValueError,
     "A must be a 2-D array, got a scalar"),
    ("scalar bounds", lambda: velstrand.pinv(1.0, 2), ValueError,
     "A must be a 2-D array, got a scalar"),
    ("ragged rows", lambda: velstrand.pinv([[1.0, 2.0], [3.0]]), ValueError, None),
    ("bounds of two shapes", lambda: velstrand.pinv([[1.0, 2.0]], [[1.0, 2.0, 3.0]]),
     ValueError, "hi has shape (1, 3), A has shape (1, 2)"),
    ("NaN", lambda: velstrand.pinv([[1.0, 2.0], [3.0, NAN]]), ValueError,
     "A has NaN at index (1, 1)"),
    ("NaN upper bound", lambda: velstrand.pinv([[1.0]], [[NAN]]), ValueError,
     "hi has NaN at index (0, 0)"),
    ("lo > hi", lambda: velstrand.pinv([[1.0, 2.0]], [[1.5, 1.0]]), ValueError,
     "lower bound above upper bound at index (0, 1): 2.0 > 1.0"),
    ("bytes", lambda: velstrand.pinv([[b"1"]]), TypeError,
     "A must hold real numbers, got dtype |S1"),
    ("text that is not a number", lambda: velstrand.pinv([["1", "x"]]), ValueError,
     "A has text that is not a number at index (0, 1): 'x'"),
    ("complex", lambda: velstrand.pinv([[1j]]), TypeError,
     "A must hold real numbers, got dtype complex128"),
    ("objects", lambda: velstrand.pinv([[Fraction(1), None]]), TypeError,
     "A must hold real numbers, got a Python object of type NoneType at index (0, 1)"),
    ("unknown method", lambda: velstrand.pinv([[1.0]], method="svd"), ValueError,
     "unknown method 'svd': use 'greville', 'augmented', 'both' or 'hull'"),
    ("bisect too deep", lambda: velstrand.pinv([[1.0]], bisect=31), ValueError,
     "bisect must be from 0 to 30, got 31"),
    ("bisect not whole", lambda: velstrand.pinv([[1.0]], bisect=2.5), TypeError,
     "bisect must be a whole number, got float"),
    ("no threads", lambda: velstrand.pinv([[1.0]], threads=0), ValueError,
     "threads must be from 1 to 1024, got 0"),
    ("infinite eps", lambda: velstrand.pinv([[1.0]], eps=INF), ValueError,
     "eps must be a finite number, its text or 'machine', got inf"),
    ("eps text", lambda: velstrand.pinv([[1.0]], eps="tiny"), ValueError,
     "eps must be a finite number, its text or 'machine', got 'tiny'"),
    ("eps text too large", lambda: velstrand.pinv([[1.0]], eps="1e999"), ValueError,
     "eps must be a finite number, its text or 'machine', got '1e999'"),
    ("b of other rows", lambda: velstrand.solve([[1.0], [2.0]], [1.0, 2.0, 3.0]), ValueError,
     "b has 3 rows, A has 2"),
    ("Result with hi", lambda: velstrand.pinv(velstrand.pinv([[1.0]]), [[1.0]]), TypeError,
     "hi must be None when A is a Result"),
    ("generate without rows", lambda: velstrand.generate(0, 3), ValueError,
     "m must be from 1 to 2147483647, got 0"),
    ("augmented, rank-deficient",
     lambda: velstrand.pinv([[1.0, 2.0], [2.0, 4.0]], method="augmented"),
     velstrand.NotVerifiedError,
     "The enclosure could not be verified: the matrix may be rank-deficient or too wide"),
    ("overflow", lambda: velstrand.pinv([[1.0, 0.0], [0.0, 2.0**-1070]], method="greville"),
     velstrand.FloatOverflowError,
     "Floating point overflow (the augmented method may succeed)"),
    ("eps narrowing past a point", lambda: velstrand.pinv([[1.0]], eps=-1.0),
     velstrand.NumericError, "LBound > UBound: eps -1 turns element (1,1) [1; 1] into [2; 0]"),
    ("inner estimate, infinite bound", lambda: velstrand.inner_estimate([[1.0]], [[INF]]),
     velstrand.UnboundedError, "The inner estimate needs an input matrix with finite bounds"),
    ("residual of a P of the wrong size",
     lambda: velstrand.penrose_residual([[1.0, 2.0]], [[1.0, 2.0]]), velstrand.NumericError,
     "Wrong matrix size"),
]


@pytest.mark.parametrize("name,call,error,message", ERROR_CASES, ids=[c[0] for c in ERROR_CASES])
def test_errors_raise_the_documented_exception(name, call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert type(raised.value) is error
    if message is not None:
        assert str(raised.value) == message


def test_numeric_error_is_a_value_error():
    assert issubclass(velstrand.NumericError, ValueError)
    assert velstrand.NumericError.__module__ == "velstrand"


# --- Ctrl+C and the GIL ------------------------------------------------------------------

def test_ctrl_c_stops_a_long_bisection_within_a_second():
    lo, hi = velstrand.generate(6, 6)
    sent = []
    counts = []
    running = threading.Event()
    counted = [0]

    def count():
        while not running.is_set():
            counted[0] += 1

    def interrupt():
        # The counter advances during the computation only if the GIL is released.
        time.sleep(0.2)
        counts.append(counted[0])
        time.sleep(0.3)
        counts.append(counted[0])
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    counter = threading.Thread(target=count)
    counter.start()
    threading.Thread(target=interrupt).start()
    try:
        with pytest.raises(KeyboardInterrupt):
            velstrand.pinv(lo, hi, bisect=26, threads=2)
        stopped = time.monotonic()
    finally:
        running.set()
        counter.join()
    assert stopped - sent[0] < 1.0
    assert counts[1] - counts[0] > 1000
    # The module is usable again afterwards.
    assert velstrand.pinv([[1.0]], [[2.0]], method="greville").hi[0, 0] == 2.0


def test_an_event_set_by_another_thread_cancels_a_computation():
    lo, hi = velstrand.generate(6, 6)
    cancel = threading.Event()
    outcome = []

    def compute():
        # Off the main thread, where no signal handler runs: only the event can stop it.
        try:
            velstrand.pinv(lo, hi, method="greville", bisect=26, threads=2, cancel=cancel)
            outcome.append("finished")
        except velstrand.CancelledError as error:
            outcome.append(str(error))

    worker = threading.Thread(target=compute)
    worker.start()
    time.sleep(0.3)
    cancel.set()
    worker.join()
    assert outcome == ["Computation cancelled"]
    assert issubclass(velstrand.CancelledError, velstrand.NumericError)
    with pytest.raises(TypeError, match="cancel must be None or have is_set"):
        velstrand.pinv([[1.0]], cancel=True)

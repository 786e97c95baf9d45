"""The Python module velstrand: containment, agreement with velstrand-cli, errors, Ctrl+C."""

import doctest
import itertools
import os
import re
import signal
import threading
import time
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
    result = velstrand.pinv([[1.0]], [[2.0]])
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


def test_docstring_examples():
    failed, attempted = doctest.testmod(velstrand)
    assert failed == 0 and attempted > 10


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
    result = velstrand.pinv(lo, hi, **options)
    assert np.array_equal(result.lo, cli_lo) and np.array_equal(result.hi, cli_hi)
    accuracy = INTERVAL.fullmatch(comment(run.stdout, "# accuracy (Penrose residual): "))
    assert result.accuracy == (float.fromhex(accuracy[1]), float.fromhex(accuracy[2]))
    # The inner estimate's widths are written to nearest, in the shortest decimal that reads
    # back as the same double.
    inner = velstrand.inner_estimate(lo, hi, eps=options.get("eps"))
    widths = re.match(r"largest width (\S+), median width (\S+)",
                      comment(run.stdout, "# inner estimate (not verified): "))
    assert inner.width.max() == float(widths[1])
    assert np.median(inner.width) == float(widths[2])


def test_hull_inner_intervals_are_those_of_the_cli(cli):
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
    inner_lo, inner_hi = result.inner
    assert np.array_equal(inner_lo, cli_lo, equal_nan=True)
    assert np.array_equal(inner_hi, cli_hi, equal_nan=True)
    proved = ~np.isnan(inner_lo)
    assert proved.any()
    assert np.all(result.lo[proved] <= inner_lo[proved])
    assert np.all(inner_lo[proved] <= inner_hi[proved])
    assert np.all(inner_hi[proved] <= result.hi[proved])
    assert velstrand.pinv(lo, hi, method="augmented").inner is None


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


# --- errors --------------------------------------------------------------------------------

ERROR_CASES = [
    ("1-D matrix", lambda: velstrand.pinv([1.0, 2.0]), ValueError,
     "A must be a 2-D array, got shape (2,)"),
    ("ragged rows", lambda: velstrand.pinv([[1.0, 2.0], [3.0]]), ValueError, None),
    ("bounds of two shapes", lambda: velstrand.pinv([[1.0, 2.0]], [[1.0, 2.0, 3.0]]),
     ValueError, "hi has shape (1, 3), A has shape (1, 2)"),
    ("NaN", lambda: velstrand.pinv([[1.0, 2.0], [3.0, NAN]]), ValueError,
     "A has NaN at index (1, 1)"),
    ("NaN upper bound", lambda: velstrand.pinv([[1.0]], [[NAN]]), ValueError,
     "hi has NaN at index (0, 0)"),
    ("lo > hi", lambda: velstrand.pinv([[1.0, 2.0]], [[1.5, 1.0]]), ValueError,
     "lower bound above upper bound at index (0, 1): 2.0 > 1.0"),
    ("strings", lambda: velstrand.pinv([["1"]]), TypeError,
     "A must hold real numbers, got dtype <U1"),
    ("complex", lambda: velstrand.pinv([[1j]]), TypeError,
     "A must hold real numbers, got dtype complex128"),
    ("objects", lambda: velstrand.pinv([[Fraction(1), "x"]]), TypeError,
     "A must hold real numbers, not Python objects"),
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
     velstrand.NumericError,
     "The enclosure could not be verified: the matrix may be rank-deficient or too wide"),
    ("overflow", lambda: velstrand.pinv([[1e300], [1e300]]), velstrand.NumericError,
     "Floating point overflow"),
    ("eps narrowing past a point", lambda: velstrand.pinv([[1.0]], eps=-1.0),
     velstrand.NumericError, "LBound > UBound"),
    ("inner estimate, infinite bound", lambda: velstrand.inner_estimate([[1.0]], [[INF]]),
     velstrand.NumericError, "The inner estimate needs an input matrix with finite bounds"),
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
    assert velstrand.pinv([[1.0]], [[2.0]]).hi[0, 0] == 2.0

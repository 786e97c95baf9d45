"""Verified enclosures of Moore-Penrose pseudo-inverses of interval matrices, on NumPy arrays.

An interval matrix is given as its lower and upper bound arrays, ``(A, hi)``, or as one
array ``A`` for a point matrix; a scalar bound stands for every element. The functions return
enclosures whose every lower bound is rounded toward minus infinity and every upper bound
toward plus infinity, so that the pseudo-inverse of every real matrix inside the input lies
inside the result. The results are the same, bit for bit, as those of ``velstrand-cli`` with
the same options.

Numbers are never rounded to nearest on the way in. A double (a Python float, a float16, 32
or 64, a bool, an integer up to 2^53 in magnitude) is taken as it is, as velstrand-cli reads
its exact hexadecimal form ("0x1.999999999999ap-4"). Every other number is enclosed in the
tightest interval of doubles around it, its lower bound read down and its upper bound read
up, as velstrand-cli reads its decimal text: a Python int or a NumPy int64 or uint64 beyond
2^53, an np.longdouble, a fractions.Fraction (compared exactly with the doubles around it), a
decimal.Decimal and a str such as "0.1" or "1e-400" (read by the number reader of
velstrand-cli: digits and exponents of any length, hexadecimal literals, "inf"). A number
beyond the range of doubles is refused. Note that a decimal literal in Python code is
already a double: 0.1 is the double nearest to it, slightly above 0.1; pass "0.1" or
Fraction(1, 10) to enclose the decimal value itself.

Functions: pinv, solve, inner_estimate, penrose_residual, generate. Results: Result (with
HullStats). Numeric failures raise NumericError (a ValueError) or one of its subclasses
NotVerifiedError, FloatOverflowError, UnboundedError and CancelledError; bad arguments raise
ValueError or TypeError before anything is computed. A long computation runs without the GIL
and stops on Ctrl+C with KeyboardInterrupt.

>>> import velstrand
>>> lo, hi = velstrand.pinv([[1.0]], [[2.0]], method="greville")
>>> print(lo, hi)
[[0.25]] [[2.]]
>>> velstrand.pinv([[2**53 + 1]]).lo[0, 0] < 2.0**-53
True
"""

import math
import operator

import numpy as np

from . import _core
from ._core import (CancelledError, FloatOverflowError, NotVerifiedError, NumericError,
                    UnboundedError)
from ._enclose import NotANumber, enclose_array, enclose_scalar, exact_at
from ._result import HullStats, Result

__all__ = [
    "CancelledError",
    "FloatOverflowError",
    "HullStats",
    "NotVerifiedError",
    "NumericError",
    "Result",
    "UnboundedError",
    "generate",
    "inner_estimate",
    "penrose_residual",
    "pinv",
    "solve",
]
__version__ = _core.__version__

for _public in (Result, HullStats):
    _public.__module__ = __name__

NumericError.__doc__ = """A numeric failure of the computation (a ValueError).

str(error) is the exact message text velstrand-cli prints, for instance "Empty intersection",
"Floating point overflow" or "The enclosure could not be verified: the matrix may be
rank-deficient or too wide". The failures a caller may want to handle in their own way raise
a subclass: NotVerifiedError, FloatOverflowError, UnboundedError, CancelledError.

>>> import velstrand
>>> try:
...     velstrand.pinv([[1.0, 2.0], [2.0, 4.0]], method="augmented")
... except velstrand.NumericError as error:
...     print(type(error).__name__, error)
NotVerifiedError The enclosure could not be verified: the matrix may be rank-deficient or too wide
"""
NotVerifiedError.__doc__ = """The enclosure could not be verified (a NumericError).

Methods "augmented" and "hull" raise it when a matrix inside A may be rank-deficient, or A
is too wide, or a bound is infinite. Method
"greville" needs no rank assumption; a narrower A or a bisection may also help.
"""
FloatOverflowError.__doc__ = """A bound exceeded the largest double (a NumericError)."""
UnboundedError.__doc__ = """A step that needs finite bounds met an infinite one (a NumericError).

For instance the bisection of an element with an infinite bound, the inner estimate of a
matrix with one, or an element whose two bounds are the same infinity, [inf; inf], which
holds no real number.
"""
CancelledError.__doc__ = """The computation was stopped before it ended (a NumericError).

Ctrl+C raises KeyboardInterrupt instead, the exception of Python's signal handler.
"""

METHODS = _core.METHODS
MAX_BISECT = _core.MAX_BISECT
MAX_THREADS = 1024
# The widening of eps="machine": the window's default, 2^-63.
MACHINE_EPS = _core.MACHINE_EPS
_MAX_COUNT = 2**31 - 1


def _bounds(value, name):
    """value as a NumPy array, and the enclosure (lo, hi) of its numbers as float64 arrays of
    its shape."""
    try:
        array = np.asarray(value)
        if array.dtype.kind == "U" and not isinstance(value, np.ndarray):
            # NumPy turns the numbers of a list that also holds text into text; the numbers
            # are kept as they were given instead.
            array = np.array(value, dtype=object)
    except ValueError as error:
        raise ValueError(f"{name} is not a rectangular array: {error}") from None
    try:
        return (array, *enclose_array(array))
    except NotANumber as error:
        raise ValueError(error.describe(name)) from None
    except TypeError as error:
        raise TypeError(f"{name} must hold real numbers, got {error}") from None


def _first_index(mask):
    return tuple(int(i) for i in np.argwhere(mask)[0])


def _check_no_nan(array, name):
    nan = np.isnan(array)
    if nan.any():
        raise ValueError(f"{name} has NaN at index {_first_index(nan)}")


def _shape_text(array):
    return "a scalar" if array.ndim == 0 else f"shape {array.shape}"


def _check_order(lower, upper):
    """ValueError at the first element whose lower bound lies above its upper bound. lower
    and upper are (given array, low, high enclosure); the numbers are compared exactly where
    their enclosures leave the order open."""
    given_lo, lo_low, lo_high = lower
    given_hi, hi_low, hi_high = upper
    above = lo_low > hi_high
    unsure = ~above & (lo_high > hi_low)
    for index in np.argwhere(unsure):
        index = tuple(int(i) for i in index)
        above[index] = exact_at(given_lo, index) > exact_at(given_hi, index)
    if above.any():
        index = _first_index(above)
        raise ValueError(f"lower bound above upper bound at index {index}: "
                         f"{given_lo[index]!r} > {given_hi[index]!r}")


def _interval_matrix(lo, hi, name, hi_name, ndims=(2,)):
    """The checked bounds (lo, hi) of an interval matrix given as lo (an array-like or a
    Result) and hi (None for a point matrix): every number enclosed, the lower bounds read
    down and the upper bounds up; a scalar bound takes the shape of the other."""
    if isinstance(lo, Result):
        if hi is not None:
            raise TypeError(f"{hi_name} must be None when {name} is a Result")
        lo, hi = lo.lo, lo.hi
    lower = _bounds(lo, name)
    _check_no_nan(lower[1], name)
    upper = lower if hi is None else _bounds(hi, hi_name)
    if hi is not None:
        _check_no_nan(upper[1], hi_name)
        if lower[1].ndim == 0 and upper[1].ndim != 0:
            lower = tuple(np.broadcast_to(b, upper[1].shape) for b in lower)
        elif upper[1].ndim == 0:
            upper = tuple(np.broadcast_to(b, lower[1].shape) for b in upper)
        if upper[1].shape != lower[1].shape:
            raise ValueError(f"{hi_name} has shape {upper[1].shape}, {name} has shape "
                             f"{lower[1].shape}")
    lo_low, hi_high = lower[1], upper[2]
    if lo_low.ndim not in ndims:
        wanted = " or ".join(f"{d}-D" for d in ndims)
        raise ValueError(f"{name} must be a {wanted} array, got {_shape_text(lo_low)}")
    if any(size > _MAX_COUNT for size in lo_low.shape):
        raise ValueError(f"{name} is too large: shape {lo_low.shape}")
    if hi is not None:
        _check_order(lower, upper)
    return np.ascontiguousarray(lo_low), np.ascontiguousarray(hi_high)


def _eps(eps):
    """The widening: None, a double, or the upper bound of the enclosure of another number
    (rounded up, so that the widening is at least the number given)."""
    if eps is None:
        return None
    bad = "eps must be a finite number, its text or 'machine', got "
    if isinstance(eps, str):
        return MACHINE_EPS if eps == "machine" else _core.read_eps(eps)
    try:
        _, up = enclose_scalar(eps)
    except TypeError:
        raise TypeError(bad + type(eps).__name__) from None
    except NotANumber:
        raise ValueError(bad + repr(eps)) from None
    if not math.isfinite(up):
        raise ValueError(bad + repr(eps))
    return up


def _count(value, name, low, high):
    try:
        count = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be a whole number, got {type(value).__name__}") from None
    if not low <= count <= high:
        raise ValueError(f"{name} must be from {low} to {high}, got {count}")
    return count


def _cancel(cancel):
    if cancel is not None and not callable(getattr(cancel, "is_set", None)):
        raise TypeError(f"cancel must be None or have is_set(), as threading.Event has, "
                        f"got {type(cancel).__name__}")
    return cancel


def _options(method, intersect, bisect, eps, threads, cancel):
    if method not in METHODS:
        raise ValueError(
            f"unknown method {method!r}: use "
            f"{', '.join(map(repr, METHODS[:-1]))} or {METHODS[-1]!r}"
        )
    return dict(
        eps=_eps(eps),
        method=method,
        intersect=bool(intersect),
        bisect=_count(bisect, "bisect", 0, MAX_BISECT),
        threads=0 if threads is None else _count(threads, "threads", 1, MAX_THREADS),
        cancel=_cancel(cancel),
    )


def pinv(A, hi=None, *, method="both", intersect=True, bisect=0, eps=None, threads=None,
         cancel=None):
    """Enclose the pseudo-inverse of the m x n interval matrix with bounds A and hi.

    Args:
        A: the m x n matrix (any array-like of real numbers), or its lower bounds when hi
            is given, or a Result (the interval matrix it holds). Numbers that are not
            doubles (large ints, Fractions, Decimals, np.longdouble, numbers as text) are
            enclosed in the tightest interval of doubles around them, never rounded to
            nearest: lower bounds are read down, upper bounds up, and an exact value stays
            a point. pinv([[2**53 + 1]]) thus contains 1 / (2^53 + 1).
        hi: the upper bounds, of A's shape, or a scalar for every element; None for the
            point matrix A. With a matrix hi, A may be a scalar for every element.
        method: "both" (the default: the intersection of the two enclosures below, falling
            back on one when the other fails; tight for matrices of full rank, and still an
            enclosure when they are not), "greville" (the interval Greville recursion; needs
            no rank assumption but overestimates quickly as matrices grow: for a 50 x 20
            point matrix every element comes out unbounded; the default of velstrand-cli and
            the window), "augmented" (a verified solution of the augmented system
            [[I, A], [A^T, 0]]: much tighter, but needs every matrix inside A to have full
            rank and raises NotVerifiedError otherwise) or "hull" (the interval hull of the
            pseudo-inverse over A, proved sharp where each element is shown to be monotone,
            otherwise enclosed; needs full rank like "augmented"; bisect, when not 0,
            limits how deep the hull splits A instead of bisecting).
        intersect: intersect the Greville result with the transposed enclosure of the
            pseudo-inverse of A^T (a matrix with fewer rows than columns is always computed
            through its transpose).
        bisect: refine by halving the widest element of A, recursively, this many levels
            deep (0 to 30; 0 for none), and joining the results by a hull. The work doubles
            with every level; the same result bit for bit whatever the number of threads.
        eps: widen every element by eps on both sides first, rounding to nearest (a
            negative eps narrows); a text such as "1e-9", or any number that is not a double,
            is read as velstrand-cli reads --eps, rounded up, so that the widening is at
            least the number given; "machine" is 2^-63, the window's default; None: no
            widening.
        threads: threads of the bisection (1 to 1024); None: one per hardware thread.
        cancel: None, or a threading.Event (any object with is_set()): once another thread
            sets it, the computation stops at its next checkpoint and raises CancelledError.

    Returns:
        A Result: the n x m enclosure as .lo and .hi (it unpacks as ``lo, hi``), with
        .mid, .rad, .width, .shape, .accuracy, .elapsed, contains(point) and, for the hull
        method, .hull_inner and .hull_stats.

    Raises:
        NumericError: the computation failed; the message is the exact text velstrand-cli
            prints, for instance "Empty intersection". Its subclasses NotVerifiedError,
            FloatOverflowError, UnboundedError and CancelledError name the failures a
            caller may handle in their own way.
        ValueError, TypeError: a bad argument (not 2-D, shapes that differ, NaN, text
            that is not a number, a lower bound above its upper bound, an unknown method, an
            option out of range).
        MemoryError: the machine has too little memory for the computation; refused before
            anything is allocated, with the message of velstrand-cli ("Not enough memory to
            compute the pseudo-inverse of a 30000 x 1 matrix (about 57.6 GB needed)").
        KeyboardInterrupt: Ctrl+C; the computation stops at its next Greville column or
            bisection leaf.

    >>> import velstrand
    >>> lo, hi = velstrand.pinv([[1.0]], [[2.0]], method="greville")
    >>> print(lo, hi)
    [[0.25]] [[2.]]
    >>> velstrand.pinv([[1.0]], [[2.0]], method="greville", bisect=3).hi
    array([[1.125]])
    >>> r = velstrand.pinv([["0.1"]])  # the text, not the double nearest to it
    >>> r.contains([[10]]), bool(r.lo[0, 0] < r.hi[0, 0])
    (True, True)
    """
    lo, hi = _interval_matrix(A, hi, "A", "hi")
    options = _options(method, intersect, bisect, eps, threads, cancel)
    out = _core.compute(lo, hi, **options, b_lo=None, b_hi=None)
    p_lo, p_hi = out["p"]
    return Result(p_lo, p_hi, out["seconds"], (*out["widened"], p_lo, p_hi),
                  out.get("hull_inner"), out.get("hull_stats"))


def _right_hand_side(b, b_hi, rows):
    """The checked bounds of b, a scalar b (and b_hi) broadcast to rows values."""
    if not isinstance(b, Result) and np.ndim(b) == 0 and (b_hi is None or np.ndim(b_hi) == 0):
        b = np.broadcast_to(np.asarray(b), (rows,))
        b_hi = None if b_hi is None else np.broadcast_to(np.asarray(b_hi), (rows,))
    return _interval_matrix(b, b_hi, "b", "b_hi", ndims=(1, 2))


def solve(A, b, hi=None, b_hi=None, *, method="both", intersect=True, bisect=0, eps=None,
          threads=None, cancel=None):
    """Enclose x = A+ b, the least-squares solutions of A x = b of minimal norm.

    The pseudo-inverse P of A is enclosed as pinv does with the same options (only A is
    widened by eps, not b), then x is enclosed as velstrand-cli solve encloses it, one
    right-hand side at a time: method "greville" forms P b in interval arithmetic;
    "augmented" and "both" solve the augmented system [[I, A], [A^T, 0]] [r; x] = [b; 0]
    for x directly, which keeps the dependency between A and b that P b loses, and
    intersect that with P b (P b alone when the direct solve cannot be verified).

    Args:
        A, hi: the m x n interval matrix as in pinv: lower bounds A and upper bounds hi
            (None for a point A); numbers that are not doubles are enclosed as pinv
            encloses them.
        b: the right-hand side: m values (shape (m,)), or an m x k matrix for k right-hand
            sides at once, or a scalar for m equal values; or its lower bounds when b_hi is
            given; or a Result.
        b_hi: the upper bounds of b, of b's shape or a scalar; None for a point b.
        method, intersect, bisect, eps, threads, cancel: as in pinv (method "both" by
            default).

    Returns:
        A Result holding x, of shape (n,) for b of shape (m,) or a scalar b, and (n, k)
        otherwise; its .accuracy and .hull_stats are those of the pseudo-inverse enclosure
        used.

    Raises:
        NumericError, ValueError, TypeError, MemoryError, KeyboardInterrupt: as pinv;
            ValueError also when b does not have m rows.

    >>> import velstrand
    >>> x = velstrand.solve([[1.0], [1.0]], [1.0, 3.0])
    >>> x.contains([2]), x.shape
    (True, (1,))
    >>> velstrand.solve([[1.0], [1.0]], 2, [[1.0], [1.5]]).contains([1.6])
    True
    """
    lo, hi = _interval_matrix(A, hi, "A", "hi")
    rhs_lo, rhs_hi = _right_hand_side(b, b_hi, lo.shape[0])
    vector = rhs_lo.ndim == 1
    if rhs_lo.shape[0] != lo.shape[0]:
        raise ValueError(f"b has {rhs_lo.shape[0]} rows, A has {lo.shape[0]}")
    if vector:
        rhs_lo, rhs_hi = rhs_lo.reshape(-1, 1), rhs_hi.reshape(-1, 1)
    options = _options(method, intersect, bisect, eps, threads, cancel)
    out = _core.compute(lo, hi, **options, b_lo=rhs_lo, b_hi=rhs_hi)
    x_lo, x_hi = out["x"]
    if vector:
        x_lo, x_hi = x_lo.reshape(-1), x_hi.reshape(-1)
    return Result(x_lo, x_hi, out["seconds"], (*out["widened"], *out["p"]),
                  hull_stats=out.get("hull_stats"))


def inner_estimate(A, hi=None, *, eps=None, cancel=None):
    """A non-verified inner estimate of the hull of the pseudo-inverses inside A.

    The hull of the floating-point pseudo-inverses of the centre, 32 random vertices and,
    per element, the two vertices chosen by the signs of its first-order derivative (for up
    to 1024 elements; fewer for large matrices, which are then narrower elsewhere). It is
    NOT verified: the true hull contains it up to rounding, so an enclosure's width divided
    by the inner width bounds how much the enclosure overestimates.

    Args:
        A, hi, eps, cancel: as in pinv; the estimate is of A as widened by eps.

    Returns:
        A Result (n x m) whose .accuracy is None.

    Raises:
        NumericError: "The inner estimate needs an input matrix with finite bounds".
        ValueError, TypeError, KeyboardInterrupt: as pinv.

    >>> import velstrand
    >>> inner = velstrand.inner_estimate([[1.0]], [[2.0]])
    >>> print(inner.lo, inner.hi)
    [[0.5]] [[1.]]
    """
    lo, hi = _interval_matrix(A, hi, "A", "hi")
    inner, seconds = _core.inner_estimate(lo, hi, _eps(eps), _cancel(cancel))
    return Result(*inner, seconds)


def penrose_residual(A, P, *, hi=None, p_hi=None):
    """The accuracy estimate of an n x m enclosure P of the pseudo-inverse of A (m x n).

    Returns the interval ((r2 + r1) + r3) + r4 of the squared Frobenius norms of the
    residuals r1 = (P A) P - P, r2 = (A P) A - A, r3 = A P - (A P)^T and
    r4 = P A - (P A)^T, each step rounded outward, as a tuple (lo, hi) of floats. When P
    contains the pseudo-inverse of a matrix inside A, lo is 0.

    Args:
        A, hi: the m x n interval matrix as in pinv (not widened).
        P, p_hi: the n x m interval matrix: bounds, or a Result such as pinv returns.

    Raises:
        NumericError: "Wrong matrix size" unless P is n x m; floating-point failures.
        ValueError, TypeError, KeyboardInterrupt: as pinv.

    >>> import velstrand
    >>> velstrand.penrose_residual([[2.0]], [[0.5]])
    (0.0, 0.0)
    """
    a_lo, a_hi = _interval_matrix(A, hi, "A", "hi")
    p_lo, p_hi = _interval_matrix(P, p_hi, "P", "p_hi")
    return _core.penrose_residual(a_lo, a_hi, p_lo, p_hi)


def generate(m, n, interval=True):
    """The random m x n matrix that ``velstrand-cli generate m n`` prints.

    Every element has a lower bound from -10 up to 10 and a width below 0.01, drawn as the
    window's Generate draws them, from a generator restarted on every call: the same m and n
    always give the same matrix.

    Args:
        m, n: the numbers of rows and columns (1 to 2^31 - 1).
        interval: True for the bounds (lo, hi); False for the lower bounds alone, as
            ``velstrand-cli generate m n --real`` prints them.

    Returns:
        A tuple (lo, hi) of m x n float64 arrays, or the array lo.

    >>> import velstrand
    >>> lo, hi = velstrand.generate(2, 3)
    >>> lo.shape, bool(((hi - lo) < 0.01).all())
    ((2, 3), True)
    """
    m = _count(m, "m", 1, _MAX_COUNT)
    n = _count(n, "n", 1, _MAX_COUNT)
    lo, hi = _core.generate(m, n)
    return (lo, hi) if interval else lo

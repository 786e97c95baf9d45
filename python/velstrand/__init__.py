"""Verified enclosures of Moore-Penrose pseudo-inverses of interval matrices, on NumPy arrays.

An interval matrix is given as its lower and upper bound arrays, ``(A, hi)``, or as one
array ``A`` for a point matrix. The functions return enclosures whose every lower bound is
rounded toward minus infinity and every upper bound toward plus infinity, so that the
pseudo-inverse of every real matrix inside the input lies inside the result. The results
are the same, bit for bit, as those of ``velstrand-cli`` with the same options.

The bounds are the doubles given, as velstrand-cli reads them in their hexadecimal form
("0x1.999999999999ap-4"). A decimal literal in Python is already rounded to the nearest double,
so 0.1 becomes a double slightly above 0.1; velstrand-cli instead reads the text "0.1" as the
two doubles around it. To enclose a decimal value, pass outward bounds or widen with eps.

Functions: pinv, solve, inner_estimate, penrose_residual, generate. Results: Result.
Numeric failures raise NumericError (a ValueError); bad arguments raise ValueError or
TypeError before anything is computed. A long computation runs without the GIL and stops
on Ctrl+C with KeyboardInterrupt.

>>> import velstrand
>>> lo, hi = velstrand.pinv([[1.0]], [[2.0]])
>>> print(lo, hi)
[[0.25]] [[2.]]
"""

import math
import numbers
import operator

import numpy as np

from . import _core
from ._core import NumericError

__all__ = [
    "NumericError",
    "Result",
    "generate",
    "inner_estimate",
    "penrose_residual",
    "pinv",
    "solve",
]
__version__ = _core.__version__

NumericError.__module__ = __name__
NumericError.__doc__ = """A numeric failure of the computation (a ValueError).

str(error) is the exact message text, for instance "Empty intersection", "Floating point
overflow" or "The enclosure could not be verified: the matrix may be rank-deficient or too
wide" (the same texts velstrand-cli prints).

>>> import velstrand
>>> try:
...     velstrand.pinv([[1.0, 2.0], [2.0, 4.0]], method="augmented")
... except velstrand.NumericError as error:
...     print(error)
The enclosure could not be verified: the matrix may be rank-deficient or too wide
"""

METHODS = ("greville", "augmented", "both", "hull")
MAX_BISECT = 30
MAX_THREADS = 1024
# The widening of eps="machine": the window's default, 2^-63.
MACHINE_EPS = _core.MACHINE_EPS
_MAX_COUNT = 2**31 - 1


class Result:
    """An interval matrix computed by pinv, solve or inner_estimate.

    Attributes:
        lo, hi: the lower and upper bounds, read-only float64 arrays of one shape.
        width: hi - lo, element by element (rounded to nearest; inf where unbounded).
        accuracy: for pinv and solve, the interval (lo, hi) of floats
            ((r2 + r1) + r3) + r4, the sum of the squared Frobenius norms of the four
            Penrose residuals of the input (as widened) and the pseudo-inverse enclosure,
            rounded outward; its lower bound is 0 when the enclosure is right. Computed on
            first use (it costs about as much as the enclosure) and kept. None for
            inner_estimate.
        elapsed: seconds taken by the widening and the enclosure (solve: and the solve;
            inner_estimate: the widening and the estimate).
        inner: for pinv with method "hull", the pair (lo, hi) of read-only float64 arrays of
            the intervals proved to lie inside the exact range of each element of the
            pseudo-inverse (NaN where none is proved); None otherwise.

    A Result unpacks into its bounds: ``lo, hi = velstrand.pinv(A)``.

    >>> import velstrand
    >>> r = velstrand.pinv([[1.0]], [[2.0]])
    >>> r.width
    array([[1.75]])
    >>> r.accuracy[0]
    0.0
    """

    __slots__ = ("lo", "hi", "elapsed", "inner", "_residual_of", "_accuracy")

    def __init__(self, lo, hi, elapsed, residual_of=None, inner=None):
        lo.setflags(write=False)
        hi.setflags(write=False)
        self.lo = lo
        self.hi = hi
        self.elapsed = elapsed
        if inner is not None:
            for bound in inner:
                bound.setflags(write=False)
            inner = tuple(inner)
        self.inner = inner
        self._residual_of = residual_of
        self._accuracy = None

    @property
    def width(self):
        return self.hi - self.lo

    @property
    def accuracy(self):
        if self._accuracy is None and self._residual_of is not None:
            self._accuracy = _core.penrose_residual(*self._residual_of)
        return self._accuracy

    def __iter__(self):
        return iter((self.lo, self.hi))

    def __repr__(self):
        return f"Result(lo={self.lo!r}, hi={self.hi!r}, elapsed={self.elapsed!r})"


def _real_array(value, name):
    """value as a float64 ndarray; TypeError unless it holds real numbers."""
    try:
        array = np.asarray(value)
    except ValueError as error:
        raise ValueError(f"{name} is not a rectangular array: {error}") from None
    if array.dtype.kind == "O":
        try:
            array = array.astype(np.float64)
        except (TypeError, ValueError):
            raise TypeError(f"{name} must hold real numbers, not Python objects") from None
    elif array.dtype.kind not in "biuf":
        raise TypeError(f"{name} must hold real numbers, got dtype {array.dtype}")
    return np.ascontiguousarray(array, dtype=np.float64)


def _first_index(mask):
    return tuple(int(i) for i in np.argwhere(mask)[0])


def _check_no_nan(array, name):
    nan = np.isnan(array)
    if nan.any():
        raise ValueError(f"{name} has NaN at index {_first_index(nan)}")


def _interval_matrix(lo, hi, name, hi_name, ndims=(2,)):
    """The checked bounds (lo, hi) of an interval matrix given as lo (an array-like or a
    Result) and hi (None for a point matrix)."""
    if isinstance(lo, Result):
        if hi is not None:
            raise TypeError(f"{hi_name} must be None when {name} is a Result")
        lo, hi = lo.lo, lo.hi
    lo = _real_array(lo, name)
    if lo.ndim not in ndims:
        wanted = " or ".join(f"{d}-D" for d in ndims)
        raise ValueError(f"{name} must be a {wanted} array, got shape {lo.shape}")
    if any(size > _MAX_COUNT for size in lo.shape):
        raise ValueError(f"{name} is too large: shape {lo.shape}")
    _check_no_nan(lo, name)
    if hi is None:
        return lo, lo
    hi = _real_array(hi, hi_name)
    if hi.shape != lo.shape:
        raise ValueError(f"{hi_name} has shape {hi.shape}, {name} has shape {lo.shape}")
    _check_no_nan(hi, hi_name)
    above = lo > hi
    if above.any():
        index = _first_index(above)
        raise ValueError(
            f"lower bound above upper bound at index {index}: {lo[index]!r} > {hi[index]!r}"
        )
    return lo, hi


def _eps(eps):
    if eps is None:
        return None
    if isinstance(eps, str):
        return MACHINE_EPS if eps == "machine" else _core.read_eps(eps)
    if not isinstance(eps, numbers.Real):
        raise TypeError(f"eps must be a finite number, its text or 'machine', "
                        f"got {type(eps).__name__}")
    if not math.isfinite(eps):
        raise ValueError(f"eps must be a finite number, its text or 'machine', got {eps!r}")
    return float(eps)


def _count(value, name, low, high):
    try:
        count = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be a whole number, got {type(value).__name__}") from None
    if not low <= count <= high:
        raise ValueError(f"{name} must be from {low} to {high}, got {count}")
    return count


def _options(method, intersect, bisect, eps, threads):
    if method not in METHODS:
        raise ValueError(
            f"unknown method {method!r}: use 'greville', 'augmented', 'both' or 'hull'"
        )
    return dict(
        eps=_eps(eps),
        method=method,
        intersect=bool(intersect),
        bisect=_count(bisect, "bisect", 0, MAX_BISECT),
        threads=0 if threads is None else _count(threads, "threads", 1, MAX_THREADS),
    )


def pinv(A, hi=None, *, method="greville", intersect=True, bisect=0, eps=None, threads=None):
    """Enclose the pseudo-inverse of the m x n interval matrix with bounds A and hi.

    Args:
        A: the m x n matrix (any array-like of real numbers), or its lower bounds when hi
            is given, or a Result (the interval matrix it holds).
        hi: the upper bounds, of A's shape; None for the point matrix A.
        method: "greville" (the interval Greville recursion; needs no rank assumption but
            overestimates quickly as matrices grow), "augmented" (a verified solution of the
            augmented system [[I, A], [A^T, 0]]: much tighter, but needs every matrix inside
            A to have full rank and raises NumericError otherwise), "both" (their
            intersection, falling back on one when the other fails) or "hull" (the interval
            hull of the pseudo-inverse over A, proved sharp where each element is shown to be
            monotone, otherwise enclosed; needs full rank like "augmented"; bisect, when
            not 0, limits how deep the hull splits A instead of bisecting).
        intersect: intersect the Greville result with the transposed enclosure of the
            pseudo-inverse of A^T (a matrix with fewer rows than columns is always computed
            through its transpose).
        bisect: refine by halving the widest element of A, recursively, this many levels
            deep (0 to 30; 0 for none), and joining the results by a hull. The work doubles
            with every level; the same result bit for bit whatever the number of threads.
        eps: widen every element by eps on both sides first, rounding to nearest (a
            negative eps narrows); a text such as "1e-9" is read as velstrand-cli reads
            --eps, rounded up, so that the widening is at least the number written; "machine"
            is 2^-63, the window's default; None: no widening.
        threads: threads of the bisection (1 to 1024); None: one per hardware thread.

    Returns:
        A Result: the n x m enclosure as .lo and .hi (it unpacks as ``lo, hi``), with
        .width, .accuracy and .elapsed, and for method "hull" the proved inner intervals
        as .inner.

    Raises:
        NumericError: the computation failed; the message is the exact text velstrand-cli
            prints, for instance "Empty intersection".
        ValueError, TypeError: a bad argument (not 2-D, shapes that differ, NaN, a lower
            bound above its upper bound, an unknown method, an option out of range).
        KeyboardInterrupt: Ctrl+C; the computation stops at its next Greville column or
            bisection leaf.

    >>> import velstrand
    >>> lo, hi = velstrand.pinv([[1.0]], [[2.0]])
    >>> print(lo, hi)
    [[0.25]] [[2.]]
    >>> velstrand.pinv([[1.0]], [[2.0]], bisect=3).hi
    array([[1.125]])
    """
    lo, hi = _interval_matrix(A, hi, "A", "hi")
    options = _options(method, intersect, bisect, eps, threads)
    out = _core.compute(lo, hi, **options, b_lo=None, b_hi=None)
    p_lo, p_hi = out["p"]
    return Result(p_lo, p_hi, out["seconds"], (*out["widened"], p_lo, p_hi), out.get("inner"))


def solve(A, b, *, hi=None, b_hi=None, method="greville", intersect=True, bisect=0, eps=None,
          threads=None):
    """Enclose x = A+ b, the least-squares solutions of A x = b of minimal norm.

    The pseudo-inverse P of A is enclosed as pinv does with the same options (only A is
    widened by eps, not b), then x is enclosed as velstrand-cli solve encloses it, one
    right-hand side at a time: method "greville" forms P b in interval arithmetic;
    "augmented" and "both" solve the augmented system [[I, A], [A^T, 0]] [r; x] = [b; 0]
    for x directly, which keeps the dependency between A and b that P b loses, and
    intersect that with P b (P b alone when the direct solve cannot be verified).

    Args:
        A, hi: the m x n interval matrix as in pinv.
        b: the right-hand side: m values (shape (m,)), or an m x k matrix for k right-hand
            sides at once; or its lower bounds when b_hi is given; or a Result.
        b_hi: the upper bounds of b, of b's shape; None for a point b.
        method, intersect, bisect, eps, threads: as in pinv.

    Returns:
        A Result holding x, of shape (n,) for b of shape (m,) and (n, k) otherwise; its
        .accuracy is that of the pseudo-inverse enclosure used.

    Raises:
        NumericError, ValueError, TypeError, KeyboardInterrupt: as pinv; ValueError also
            when b does not have m rows.

    >>> import velstrand
    >>> x = velstrand.solve([[1.0], [1.0]], [1.0, 3.0], method="augmented")
    >>> bool(x.lo[0] <= 2.0 <= x.hi[0]), x.lo.shape
    (True, (1,))
    """
    lo, hi = _interval_matrix(A, hi, "A", "hi")
    rhs_lo, rhs_hi = _interval_matrix(b, b_hi, "b", "b_hi", ndims=(1, 2))
    vector = rhs_lo.ndim == 1
    if rhs_lo.shape[0] != lo.shape[0]:
        raise ValueError(f"b has {rhs_lo.shape[0]} rows, A has {lo.shape[0]}")
    if vector:
        rhs_lo, rhs_hi = rhs_lo.reshape(-1, 1), rhs_hi.reshape(-1, 1)
    options = _options(method, intersect, bisect, eps, threads)
    out = _core.compute(lo, hi, **options, b_lo=rhs_lo, b_hi=rhs_hi)
    x_lo, x_hi = out["x"]
    if vector:
        x_lo, x_hi = x_lo.reshape(-1), x_hi.reshape(-1)
    return Result(x_lo, x_hi, out["seconds"], (*out["widened"], *out["p"]))


def inner_estimate(A, hi=None, *, eps=None):
    """A non-verified inner estimate of the hull of the pseudo-inverses inside A.

    The hull of the floating-point pseudo-inverses of the centre, 32 random vertices and,
    per element, the two vertices chosen by the signs of its first-order derivative (for up
    to 1024 elements; fewer for large matrices, which are then narrower elsewhere). It is
    NOT verified: the true hull contains it up to rounding, so an enclosure's width divided
    by the inner width bounds how much the enclosure overestimates.

    Args:
        A, hi, eps: as in pinv; the estimate is of A as widened by eps.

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
    inner, seconds = _core.inner_estimate(lo, hi, _eps(eps))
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

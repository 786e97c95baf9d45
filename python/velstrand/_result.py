"""Result, the interval matrix that pinv, solve and inner_estimate return, and HullStats."""

import collections

import numpy as np

from . import _core
from ._enclose import enclose_array

HullStats = collections.namedtuple(
    "HullStats", ["elements", "proved_sharp", "pieces_split", "vertex_evaluations",
                  "largest_ratio"])
HullStats.__doc__ = """How sharp the hull method proved its result.

Fields:
    elements: the elements of the pseudo-inverse.
    proved_sharp: those proved monotone on every piece they were decided on: their outer
        and inner intervals differ only by rounding.
    pieces_split: pieces of the input cut in two.
    vertex_evaluations: point matrices enclosed.
    largest_ratio: the largest outer width / inner width among the elements whose inner
        interval has a positive width, rounded to nearest; None when there is none.
"""


def _up(exact_sum, a, b):
    """exact_sum = a + b rounded to nearest, rounded up instead: the error of the sum, found
    by the error-free transformation TwoSum, says whether the nearest double lies below. The
    same double as the core's upward subtraction, which is unique."""
    with np.errstate(invalid="ignore", over="ignore"):
        virtual_b = exact_sum - a
        error = (a - (exact_sum - virtual_b)) + (b - virtual_b)
    return np.where(np.isfinite(exact_sum) & (error > 0), np.nextafter(exact_sum, np.inf),
                    exact_sum)


def difference_up(hi, lo):
    """hi - lo rounded up, element by element (inf where a bound is infinite or the
    difference exceeds the largest double)."""
    with np.errstate(invalid="ignore", over="ignore"):
        nearest = hi - lo
    return _up(nearest, hi, -lo)


def _readonly(array):
    array.setflags(write=False)
    return array


class Result:
    """An interval matrix computed by pinv, solve or inner_estimate.

    Attributes:
        lo, hi: the lower and upper bounds, read-only float64 arrays of one shape.
        shape: their shape.
        width: hi - lo, element by element, rounded up (inf where unbounded), as
            velstrand-cli and the window round widths.
        mid, rad: a midpoint-radius form: [mid - rad, mid + rad] contains [lo, hi]. mid is
            the double nearest to the centre (lo where lo == hi; the finite bound where one
            bound is infinite; 0 where both are), rad the larger distance to a bound,
            rounded up (inf where a bound is infinite).
        accuracy: for pinv and solve, the interval (lo, hi) of floats
            ((r2 + r1) + r3) + r4, the sum of the squared Frobenius norms of the four
            Penrose residuals of the input (as widened) and the pseudo-inverse enclosure,
            rounded outward; its lower bound is 0 when the enclosure is right. Computed on
            first use (it costs about as much as the enclosure) and kept. None for
            inner_estimate.
        hull_inner: method "hull", pinv only: the proved inner interval of each element,
            as a tuple (lo, hi) of read-only arrays; every value between them is the
            pseudo-inverse element of some point matrix inside A. NaN in both where nothing
            is proved. None otherwise.
        hull_stats: method "hull" (pinv and solve): a HullStats for the pseudo-inverse
            enclosure. None otherwise.
        elapsed: seconds taken by the widening and the enclosure (solve: and the solve;
            inner_estimate: the widening and the estimate).

    A Result unpacks into its bounds: ``lo, hi = velstrand.pinv(A)``. As a NumPy array,
    ``np.asarray(result)``, it is its bounds stacked on a last axis of length 2: of shape
    shape + (2,), with [..., 0] the lower and [..., 1] the upper bounds. contains(point)
    tells whether a point lies inside.

    >>> import numpy as np, velstrand
    >>> r = velstrand.pinv([[1.0]], [[2.0]], method="greville")
    >>> r.width
    array([[1.75]])
    >>> r.accuracy[0]
    0.0
    >>> r.contains([[1 / 1.5]]), r.contains([[0.2]]), np.asarray(r)
    (True, False, array([[[0.25, 2.  ]]]))
    """

    __slots__ = ("lo", "hi", "elapsed", "hull_inner", "hull_stats", "_residual_of",
                 "_accuracy")

    def __init__(self, lo, hi, elapsed, residual_of=None, hull_inner=None, hull_stats=None):
        self.lo = _readonly(lo)
        self.hi = _readonly(hi)
        self.elapsed = elapsed
        self.hull_inner = (None if hull_inner is None
                           else tuple(_readonly(bound) for bound in hull_inner))
        self.hull_stats = None if hull_stats is None else HullStats(**hull_stats)
        self._residual_of = residual_of
        self._accuracy = None

    @property
    def shape(self):
        return self.lo.shape

    @property
    def width(self):
        return difference_up(self.hi, self.lo)

    @property
    def mid(self):
        lo, hi = self.lo, self.hi
        with np.errstate(invalid="ignore", over="ignore"):
            centre = 0.5 * lo + 0.5 * hi
        centre = np.clip(centre, lo, hi)
        centre = np.where(np.isinf(hi), np.where(np.isinf(lo), 0.0, lo), centre)
        centre = np.where(np.isinf(lo) & np.isfinite(hi), hi, centre)
        return np.where(lo == hi, lo, centre)

    @property
    def rad(self):
        mid = self.mid
        rad = np.maximum(difference_up(mid, self.lo), difference_up(self.hi, mid))
        return np.where(self.lo == self.hi, 0.0, rad)

    @property
    def accuracy(self):
        if self._accuracy is None and self._residual_of is not None:
            self._accuracy = _core.penrose_residual(*self._residual_of)
        return self._accuracy

    def contains(self, point):
        """True when every element of point lies inside its interval.

        point: an array-like of self.shape, or a scalar for every element, of any numbers
        pinv accepts; a number that is not a double is compared exactly.
        """
        lo, hi = enclose_array(np.asarray(point))
        if np.isnan(lo).any():
            return False
        lo, hi = np.broadcast_to(lo, self.shape), np.broadcast_to(hi, self.shape)
        return bool(((self.lo <= lo) & (hi <= self.hi)).all())

    def __array__(self, dtype=None, copy=None):
        # A new array every time: copy cannot be False.
        if copy is False:
            raise ValueError("a Result has no array of its own to share: its bounds are stacked")
        bounds = np.stack((self.lo, self.hi), axis=-1)
        return bounds if dtype is None else bounds.astype(dtype)

    def __iter__(self):
        return iter((self.lo, self.hi))

    def __repr__(self):
        return f"Result(lo={self.lo!r}, hi={self.hi!r}, elapsed={self.elapsed!r})"

"""The numbers a caller passes, as the tightest intervals of doubles that contain them.

A double (and every float, integer and boolean type that converts to float64 exactly) stays a
point. Other numbers are enclosed exactly: Python ints and NumPy 64-bit integers beyond 2^53,
np.longdouble, fractions.Fraction and other rationals by exact comparison with the double
nearest to them; decimal.Decimal and str by the number reader of velstrand-cli, which reads
any number of digits and any exponent exactly. A number that is not a double becomes the two
doubles around it, so a lower bound read this way is read down and an upper bound up.
"""

import decimal
import math
import numbers
import re
from fractions import Fraction

import numpy as np

from . import _core

_LARGEST = float(np.finfo(np.float64).max)
# The integers whose every value is a double.
_EXACT_INTEGERS = 2**53

_HEX_TEXT = re.compile(r"\s*([+-]?)0[xX]([0-9a-fA-F]*)(?:\.([0-9a-fA-F]*))?(?:[pP]([+-]?\d+))?\s*")


class NotANumber(ValueError):
    """An element that is not a real number: NaN, text that is not a number, a number
    beyond the range of doubles. args: what it is ("NaN", ...), the element as given and,
    once known, its index."""

    def describe(self, name):
        """The message for the array called name: "A has NaN at index (1, 0)"."""
        what, value, *index = self.args
        where = f" at index {index[0]}" if index else ""
        text = f": {value!r}" if isinstance(value, str) else ""
        return f"{name} has {what}{where}{text}"


def _around(nearest, above):
    """The two doubles around a value from the double nearest to it and which side it is on:
    above > 0 when the nearest double lies above the value, < 0 below, 0 when equal."""
    if above > 0:
        return math.nextafter(nearest, -math.inf), nearest
    if above < 0:
        return nearest, math.nextafter(nearest, math.inf)
    return nearest, nearest


def _enclose_rational(value):
    """(lo, hi) around an int or a Fraction. float() of either is correctly rounded, and
    Python compares ints and Fractions with floats exactly."""
    if abs(value) > _LARGEST:
        raise NotANumber("a number beyond the range of doubles", value)
    nearest = float(value)
    return _around(nearest, (nearest > value) - (nearest < value))


def _read_text(text):
    """(lo, hi) of a number written as text, read as velstrand-cli reads it."""
    try:
        return _core.read_number(text)
    except ValueError as error:
        raise NotANumber(str(error), text) from None


def _long_double_fraction(value):
    return Fraction(*value.as_integer_ratio())


def enclose_scalar(value):
    """(lo, hi): the tightest doubles around one number; NotANumber or TypeError otherwise."""
    if isinstance(value, (bool, np.bool_)):
        return float(value), float(value)
    if isinstance(value, str):
        return _read_text(value)
    if isinstance(value, decimal.Decimal):
        if value.is_nan():
            raise NotANumber("NaN", value)
        return _read_text(str(value))
    if isinstance(value, (float, np.floating)):
        if np.isnan(value):
            raise NotANumber("NaN", value)
        if isinstance(value, np.floating) and np.finfo(value.dtype).nmant > 52:
            if np.isinf(value):
                return float(value), float(value)
            return _enclose_rational(_long_double_fraction(value))
        return float(value), float(value)
    if isinstance(value, numbers.Integral):
        return _enclose_rational(int(value))
    if isinstance(value, numbers.Rational):
        return _enclose_rational(Fraction(value.numerator, value.denominator))
    raise TypeError(f"not a real number: {type(value).__name__}")


def _text_value(text):
    """The exact value of a number text the reader accepted: a Fraction or an infinity."""
    hex_match = _HEX_TEXT.fullmatch(text)
    if hex_match:
        sign, whole, part, exponent = hex_match.groups()
        part = part or ""
        digits = int(whole + part or "0", 16)
        value = Fraction(digits) * Fraction(2) ** (int(exponent or 0) - 4 * len(part))
        return -value if sign == "-" else value
    stripped = text.strip().lower()
    if stripped.lstrip("+-") in ("inf", "infinity"):
        return float(stripped)
    return Fraction(stripped)


def exact_value(value):
    """The exact value of a number enclose_scalar accepts: a Fraction or an infinity."""
    if isinstance(value, str):
        return _text_value(value)
    if isinstance(value, decimal.Decimal):
        return float(value) if value.is_infinite() else Fraction(value)
    if isinstance(value, (float, np.floating)):
        if np.isinf(value):
            return float(value)
        return _long_double_fraction(value) if isinstance(value, np.floating) else Fraction(value)
    if isinstance(value, numbers.Rational):
        return Fraction(value.numerator, value.denominator)
    return Fraction(int(value))


def _first_index(mask):
    return tuple(int(i) for i in np.argwhere(mask)[0])


def _enclose_elements(array, lo, hi, indices):
    """Fills (lo, hi) at the given indices of array, element by element."""
    for index in indices:
        index = tuple(int(i) for i in index)
        try:
            lo[index], hi[index] = enclose_scalar(array[index])
        except NotANumber as error:
            raise NotANumber(*error.args[:2], index) from None
        except TypeError:
            raise TypeError(f"a Python object of type {type(array[index]).__name__} at index "
                            f"{index}") from None


def enclose_array(array):
    """(lo, hi) float64 arrays of array's shape around the numbers of a NumPy array.
    NotANumber names the first element that is not a number; TypeError a dtype or an object
    that is not a real number."""
    kind = array.dtype.kind
    if kind == "b" or (kind in "iu" and array.dtype.itemsize <= 4):
        exact = array.astype(np.float64)
        return exact, exact
    if kind in "iu":
        lo = array.astype(np.float64)
        hi = lo.copy()
        big = array > _EXACT_INTEGERS
        if kind == "i":
            big |= array < -_EXACT_INTEGERS
        _enclose_elements(array, lo, hi, np.argwhere(big))
        return lo, hi
    if kind == "f":
        if np.finfo(array.dtype).nmant <= 52:
            exact = array.astype(np.float64)
            return exact, exact
        with np.errstate(over="ignore"):
            nearest = array.astype(np.float64)
        back = nearest.astype(array.dtype)
        lo = np.where(back > array, np.nextafter(nearest, -np.inf), nearest)
        hi = np.where(back < array, np.nextafter(nearest, np.inf), nearest)
        beyond = np.isfinite(array) & (np.abs(array) > _LARGEST)
        if beyond.any():
            index = _first_index(beyond)
            raise NotANumber("a number beyond the range of doubles", array[index], index)
        return lo, hi
    if kind in "UO":
        lo = np.empty(array.shape)
        hi = np.empty(array.shape)
        _enclose_elements(array, lo, hi, np.ndindex(array.shape))
        return lo, hi
    raise TypeError(f"dtype {array.dtype}")


def exact_at(array, index):
    """The exact value of array[index], an element enclose_array accepted."""
    element = array[index]
    if array.dtype.kind in "iu":
        return Fraction(int(element))
    return exact_value(element)

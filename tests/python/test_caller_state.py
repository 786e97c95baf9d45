"""The module computes the same whatever its process did before: fast-math state and fork."""

import ctypes
import multiprocessing
import os
import signal
import time

import numpy as np
import pytest

import velstrand

SMALLEST_NORMAL = 2.2250738585072014e-308


def _both_200():
    """A 200 x 200 interval matrix with the both method: large enough for the second core."""
    lo, hi = velstrand.generate(200, 200)
    r = velstrand.pinv(lo, hi, method="both")
    return lo, hi, r


def _pinv_bounds(args):
    lo, hi = args
    r = velstrand.pinv(lo, hi, method="both")
    return r.lo, r.hi


def test_flush_to_zero_library_does_not_change_the_enclosure():
    path = os.environ.get("VELSTRAND_FAST_MATH_LIBRARY")
    if not path:
        pytest.skip("VELSTRAND_FAST_MATH_LIBRARY is not set; run the tests through ctest")
    expected = {m: velstrand.pinv([[1e-160, 1.0]], method=m) for m in ("greville", "augmented")}
    library = ctypes.CDLL(path)
    library.fast_math_half.restype = ctypes.c_double
    library.fast_math_half.argtypes = [ctypes.c_double]
    assert library.fast_math_half(SMALLEST_NORMAL) == 0.0, "loading it did not set flush-to-zero"
    for method, before in expected.items():
        r = velstrand.pinv([[1e-160, 1.0]], method=method)
        # A+ = [a; 1] / (1 + a^2) with a^2 subnormal: just below 1e-160 and just below 1, with
        # no double in between, so these comparisons decide containment exactly.
        assert r.lo[0, 0] < 1e-160 <= r.hi[0, 0], method
        assert r.lo[1, 0] < 1.0 <= r.hi[1, 0], method
        assert np.array_equal(r.lo, before.lo) and np.array_equal(r.hi, before.hi), method
    # The process keeps the state it chose.
    assert library.fast_math_half(SMALLEST_NORMAL) == 0.0


def _wait(pid, seconds):
    """The exit status of child pid; kills it and fails when it has not ended in time."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done == pid:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.05)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    pytest.fail(f"the forked child did not finish within {seconds} s")


def test_forked_child_computes_and_parent_goes_on():
    lo, hi, r = _both_200()
    pid = os.fork()
    if pid == 0:
        status = 1
        try:
            child = velstrand.pinv(lo, hi, method="both")
            same = np.array_equal(child.lo, r.lo) and np.array_equal(child.hi, r.hi)
            status = 0 if same else 2
        finally:
            os._exit(status)
    assert _wait(pid, 120) == 0
    again = velstrand.pinv(lo, hi, method="both")
    assert np.array_equal(again.lo, r.lo) and np.array_equal(again.hi, r.hi)


def test_fork_pool_workers_compute():
    lo, hi, r = _both_200()
    context = multiprocessing.get_context("fork")
    with context.Pool(2) as pool:
        results = pool.map_async(_pinv_bounds, [(lo, hi)] * 2).get(timeout=180)
    for child_lo, child_hi in results:
        assert np.array_equal(child_lo, r.lo) and np.array_equal(child_hi, r.hi)

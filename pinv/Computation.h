// Computation: one request, one outcome: the enclosure, its accuracy and the inner estimate.
//
// The window, the command-line tool and scripts all run a computation through RunComputation,
// so that they compute the same thing in the same order and report the same failures.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>

#include "ComputeControl.h"
#include "Enclosure.h"
#include "SharpHull.h"
#include "interval/Interval.h"
#include "matrix/Matrix.h"

namespace velstrand {

struct ComputeRequest {
  // The enclosure: method, flags, bisection depth. With the hull method the depth, when set,
  // limits the hull's own splitting instead (kDefaultHullDepth when not set).
  PinvOptions Pinv;
  bool Accuracy = true;  // the Penrose residual of the enclosure
  bool Inner = false;    // the inner estimate, after the accuracy
};

// What a computation left: the enclosure, its accuracy and, when asked for, the inner
// estimate; or the failure that ended it; or the news that it was cancelled.
struct ComputeOutcome {
  IntervalMatrix Result;
  Interval Accuracy;
  // When the accuracy was known (the enclosure, when no accuracy was asked for): the end of
  // the time a front end reports.
  std::chrono::steady_clock::time_point Finished;
  IntervalMatrix Inner;
  // The elements of the pseudo-inverse, and how many of them the inner estimate gave their
  // own derivative vertices (fewer for large matrices; the estimate is narrower at the others).
  std::int64_t InnerElements = 0;
  std::int64_t InnerSampled = 0;
  // The hull method, and with Inner the parametric enclosure behind Augmented and Both
  // (ComputeEnclosureWithInner): the interval proved to lie inside the exact range of each
  // element (none where nothing is proved); the hull method only: how sharp it was proved.
  std::optional<InnerMatrix> HullInner;
  std::optional<SharpHullStats> HullStats;
  std::exception_ptr Failure;          // of the enclosure: no result
  std::exception_ptr AccuracyFailure;  // of the accuracy estimate: a result, no accuracy
  std::exception_ptr InnerFailure;     // of the inner estimate
  bool Cancelled = false;
};

// Computes the enclosure of A the request asks for (ComputeEnclosureControlled), then, if
// asked, its Penrose residual and, if asked and the accuracy did not fail, the inner
// estimate, in the calling thread's fresh environment (rounding to nearest, no pending
// faults). Each step stops at its next column, leaf or larger step once control.Stop is
// requested, and the outcome then says Cancelled. Failures are caught into the outcome,
// never thrown.
ComputeOutcome RunComputation(const IntervalMatrix& A, const ComputeRequest& request,
                              const ComputeControl& control);

// The smallest power of two a for which 1 + a/2 still exceeds 1 at the precision of
// long double: 2^-63 with the x87 extended format and rounding to nearest; 2^-63 as well
// where long double has another precision. The default eps of the eps-extension.
double MachineEpsilon();

}  // namespace velstrand

// Computation: one request, one outcome: everything a front end asks for and everything it shows.
//
// The window, the command-line tool and the Python module all run a computation through
// RunComputation, so that they compute the same thing in the same order and report the same
// failures.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>

#include <velstrand/interval/Interval.h>
#include <velstrand/matrix/Matrix.h>
#include <velstrand/pinv/ComputeControl.h>
#include <velstrand/pinv/Enclosure.h>
#include <velstrand/pinv/SharpHull.h>

namespace velstrand {

struct ComputeRequest {
  // The enclosure: method, flags, bisection depth, the hull's own depth.
  PinvOptions Pinv;
  // Widens A by eps on both sides first (EpsExtend); the outcome's Widened is then the matrix
  // computed with.
  std::optional<double> Eps;
  // The right-hand sides of A x = b, one per column (m x k): x = A+ b is enclosed for each by
  // SolveLeastSquares with the enclosure computed; none: the pseudo-inverse alone.
  std::optional<IntervalMatrix> RightHand;
  // An enclosure of the pseudo-inverse computed already (n x m), by Pinv, for the matrix
  // computed with (A widened by Eps when there is one): taken as the result, so that the steps
  // after the enclosure, a solve among them, run on it without computing it again.
  std::optional<IntervalMatrix> KnownResult;
  bool Accuracy = true;  // the Penrose residual of the enclosure
  // The inner estimate of A+, and of x when there are right-hand sides, after the accuracy.
  bool Inner = false;
  // Bytes per element of the pseudo-inverse that the front end holds afterwards to present
  // it (its text), counted by the memory check beside the result; 0: none.
  std::uint64_t ResultTextBytes = 0;
};

// What a computation left: the enclosure, its accuracy, widths, the solutions and, when asked
// for, the inner estimates; or the failure that ended it; or the news that it was cancelled.
struct ComputeOutcome {
  // With an eps: the input widened by it, the matrix everything below belongs to. Empty
  // without an eps (the input itself was computed with).
  IntervalMatrix Widened;
  IntervalMatrix Result;
  Interval Accuracy;
  // The largest element widths, each rounded toward plus infinity as a front end shows them:
  // of the input as given (before the widening), of the result and of the solutions.
  // WidthFailure holds the fault of a width too large to measure (overflow).
  double InputWidth = 0;
  double ResultWidth = 0;
  double SolutionWidth = 0;
  std::exception_ptr WidthFailure;
  // When the computation started, and when the accuracy was known (the enclosure, when no
  // accuracy was asked for): the time a front end reports. Ended: after the last step.
  std::chrono::steady_clock::time_point Started;
  std::chrono::steady_clock::time_point Finished;
  std::chrono::steady_clock::time_point Ended;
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
  // With right-hand sides: x, one column per right-hand side (n x k), and with Inner its
  // inner estimate (InnerEstimateSolve, not verified).
  IntervalMatrix Solution;
  IntervalMatrix SolutionInner;
  std::exception_ptr Failure;               // of the memory check, eps or enclosure: no result
  std::exception_ptr AccuracyFailure;       // of the accuracy estimate: a result, no accuracy
  std::exception_ptr InnerFailure;          // of the inner estimate
  std::exception_ptr SolveFailure;          // of a least-squares solve: no solution
  std::exception_ptr SolutionInnerFailure;  // of the inner estimate of x
  bool Cancelled = false;
};

// Under a FloatStateGuard (the floating-point state the core is written for, whatever the
// caller set, which is back as it was on return):
// refuses with MemoryRefused when the machine has too little memory for the request
// (CheckRequestMemory with control.Threads), widens A by the request's eps (WidenByEps),
// takes the known result, or else computes the enclosure the request asks for
// (ComputeEnclosureControlled; the hull method
// without a bisection runs SharpHull on control.Threads with its inner intervals and
// statistics), then, if asked, its Penrose residual and, if asked and the accuracy did not
// fail, the inner estimate; then x for each right-hand side and, with Inner and no failure
// before, the inner estimate of x. Each step stops at its next column, leaf or larger step
// once control.Stop is requested, and the outcome then says Cancelled. Failures are caught
// into the outcome, never thrown.
ComputeOutcome RunComputation(const IntervalMatrix& A, const ComputeRequest& request,
                              const ComputeControl& control);

// EpsExtend(A, eps). When a negative eps inverts an element, the NumericError
// "LBound > UBound" goes on to name the first such element in row-major order (row and
// column from 1) and what eps made of it:
// "LBound > UBound: eps -0.75 turns element (1,1) [1; 1] into [1.75; 0.25]".
IntervalMatrix WidenByEps(const IntervalMatrix& A, double eps);

// The smallest power of two a for which 1 + a/2 still exceeds 1 at the precision of
// long double: 2^-63 with the x87 extended format and rounding to nearest; 2^-63 as well
// where long double has another precision. The default eps of the eps-extension.
double MachineEpsilon();

}  // namespace velstrand

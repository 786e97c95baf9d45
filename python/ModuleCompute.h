// ModuleCompute: the computation behind velstrand.pinv, solve and inner_estimate, step for step as
// velstrand-cli runs it.
#pragma once

#include <optional>
#include <stop_token>

#include "matrix/Matrix.h"
#include "pinv/Enclosure.h"

namespace velstrand::python {

struct ModuleRequest {
  IntervalMatrix A;
  std::optional<double> Eps;  // widen A by Eps first (EpsExtend)
  PinvOptions Pinv;           // method, intersection, bisection depth
  int Threads = 0;            // threads of the bisection; 0: all hardware threads
  // The right-hand sides of A x = b, one per column (m x k); none: the pseudo-inverse alone.
  std::optional<IntervalMatrix> RightHand;
};

struct ModuleOutcome {
  IntervalMatrix Widened;  // A after the widening
  IntervalMatrix P;        // the enclosure of the pseudo-inverse
  IntervalMatrix X;        // the least-squares solutions, one column per right-hand side
  // The hull method: per element of P the interval proved to lie inside its exact range.
  std::optional<InnerMatrix> Inner;
  double Seconds = 0;  // the widening, the enclosure and the solve
};

// What velstrand-cli pinv and solve compute with the same options: EpsExtend, then
// RunComputation for the enclosure P, then, for each right-hand side, SolveLeastSquares with P.
// A stop request ends the computation with Cancelled at its next Greville column, bisection
// leaf or step of the augmented system. Numeric failures pass through as NumericError.
ModuleOutcome ComputeAsCli(const ModuleRequest& request, std::stop_token stop);

// The inner estimate of A widened by eps (when given), as RunComputation computes it for
// velstrand-cli --inner; it stops with Cancelled at its next step once a stop is requested.
IntervalMatrix InnerEstimateAsCli(const IntervalMatrix& A, std::optional<double> eps,
                                  std::stop_token stop);

}  // namespace velstrand::python

// ModuleCompute: the computation behind velstrand.pinv, solve and inner_estimate, step for step as
// velstrand-cli runs it.
#pragma once

#include <optional>
#include <stop_token>

#include "matrix/Matrix.h"
#include "pinv/MethodChoice.h"

namespace velstrand::python {

struct ModuleRequest {
  IntervalMatrix A;
  std::optional<double> Eps;  // widen A by Eps first (EpsExtend)
  PinvMethod Method = PinvMethod::Greville;
  bool Intersect = true;
  int BisectDepth = 0;                      // 0: no bisection
  int Threads = 0;                          // threads of the bisection; 0: all hardware threads
  bool Enclosure = true;                    // false: only the inner estimate
  std::optional<IntervalMatrix> RightHand;  // b of x = P b
  bool Inner = false;
};

struct ModuleOutcome {
  IntervalMatrix Widened;  // A after the widening
  IntervalMatrix P;        // the enclosure of the pseudo-inverse
  IntervalMatrix X;        // P b
  IntervalMatrix Inner;    // the inner estimate of the pseudo-inverse (not verified)
  double Seconds = 0;      // the widening, the enclosure and P b, as velstrand-cli times them
};

// The sequence of velstrand-cli pinv and solve: EpsExtend, then the enclosure (a plain run of
// the chosen method, or the parallel bisection), then P b, then the inner estimate, all of A
// as widened. A stop request ends the computation with Cancelled at the next Greville column,
// bisection leaf or step of the augmented system or the inner estimate. Numeric failures
// pass through as NumericError.
ModuleOutcome ComputeAsCli(const ModuleRequest& request, std::stop_token stop);

}  // namespace velstrand::python

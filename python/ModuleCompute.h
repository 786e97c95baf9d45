// ModuleCompute: the computation behind velstrand.pinv, solve and inner_estimate, as
// velstrand-cli runs it.
#pragma once

#include <optional>
#include <stop_token>

#include <velstrand/matrix/Matrix.h>
#include <velstrand/pinv/Computation.h>

namespace velstrand::python {

// RunComputation(A, request) on `threads` threads (0: all hardware threads), which velstrand-cli
// pinv and solve run with the same options. A stop request ends it with Cancelled at its next
// Greville column, bisection leaf or step; the failure of the memory check, the widening, the
// enclosure or a solve passes through as its NumericError (MemoryRefused for the memory).
ComputeOutcome ComputeAsCli(const IntervalMatrix& A, const ComputeRequest& request, int threads,
                            std::stop_token stop);

// The inner estimate of A widened by eps (when given, as WidenByEps), as RunComputation
// computes it for velstrand-cli --inner; it stops with Cancelled at its next step once a stop
// is requested.
IntervalMatrix InnerEstimateAsCli(const IntervalMatrix& A, std::optional<double> eps,
                                  std::stop_token stop);

}  // namespace velstrand::python

// ComputeRun: Compute's pseudo-inversion, accuracy and inner estimate off the window's thread.
#include "ui/ComputeRun.h"

#include <utility>

#include "interval/Rounding.h"
#include "pinv/InnerEstimate.h"
#include "pinv/ParallelBisection.h"
#include "pinv/PenroseResidual.h"

ComputeRun::ComputeRun(const velstrand::IntervalMatrix& A, const ComputeRequest& request,
                       ComputeSavedState saved, std::function<void()> ended)
    : request_(request), saved_(std::move(saved)), ended_(std::move(ended)) {
  thread_ = std::thread([this, &A] { Run(A); });
}

ComputeRun::~ComputeRun() {
  stop_.request_stop();
  thread_.join();
}

const char* ComputeRun::ProgressUnits() const {
  if (request_.Method == velstrand::PinvMethod::Hull) {
    return "steps";
  }
  return request_.Bisect ? "leaves" : "columns";
}

void ComputeRun::Run(const velstrand::IntervalMatrix& A) {
  velstrand::SetRoundToNearest();
  velstrand::ClearFloatFaults();
  velstrand::ComputeOptions options;
  options.Stop = stop_.get_token();
  options.Progress = &progress_;
  try {
    const bool transpose_wide = true;
    if (request_.Method == velstrand::PinvMethod::Hull) {
      velstrand::SharpHullOptions hull;
      hull.MaxDepth = request_.Bisect ? request_.Depth : velstrand::kDefaultHullDepth;
      hull.Stop = options.Stop;
      hull.Progress = options.Progress;
      velstrand::SharpHullResult result = velstrand::SharpHull(A, hull);
      outcome_.Result = std::move(result.Outer);
      outcome_.HullStats = result.Stats;
    } else {
      outcome_.Result =
          request_.Bisect
              ? velstrand::PseudoInverseBisectParallel(A, request_.Method, request_.IntersectTransp,
                                                       transpose_wide, request_.Depth, 0, options)
              : velstrand::ComputeEnclosureControlled(A, request_.Method, request_.IntersectTransp,
                                                      transpose_wide, options);
    }
    // The accuracy and the inner estimate end at their next step once Cancel is called.
    velstrand::ColumnCounter checkpoints(stop_.get_token(), nullptr);
    const velstrand::ColumnObserverScope scope(&checkpoints);
    checkpoints.Checkpoint();
    try {
      outcome_.Accuracy = velstrand::PenroseResidual(A, outcome_.Result);
    } catch (const velstrand::Cancelled&) {
      throw;
    } catch (...) {
      outcome_.AccuracyFailure = std::current_exception();
    }
    outcome_.Finished = std::chrono::steady_clock::now();
    if (request_.Inner && !outcome_.AccuracyFailure) {
      try {
        outcome_.Inner = velstrand::InnerEstimate(A);
      } catch (const velstrand::Cancelled&) {
        throw;
      } catch (...) {
        outcome_.InnerFailure = std::current_exception();
      }
    }
  } catch (const velstrand::Cancelled&) {
    outcome_.Cancelled = true;
  } catch (...) {
    outcome_.Failure = std::current_exception();
  }
  ended_();
}

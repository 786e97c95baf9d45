// PseudoInverse: the interval Greville recursion over the columns of A.
#include "PseudoInverse.h"

#include <atomic>
#include <exception>
#include <mutex>

#include <velstrand/interval/Rounding.h>
#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/matrix/Vector.h>
#include <velstrand/matrix/kernels/KernelPath.h>
#include <velstrand/matrix/kernels/SecondCore.h>
#include "ComputeControl.h"
#include "GrevilleSteps.h"
#include "StepObserver.h"

namespace velstrand {
namespace {

// The recursion over the columns of A (m, n >= 1). Sets `unbounded` when it stopped at a row
// that is [-Infinity, +Infinity] throughout, and then returns the n x m matrix of such rows.
IntervalMatrix Recursion(const IntervalMatrix& A, bool& unbounded) {
  const std::int32_t m = A.RowSize();
  const std::int32_t n = A.ColSize();
  unbounded = false;

  // First column: a^T / s, widened by a hull with a^T when the norm may vanish; a zero
  // column stays the zero row.
  IntervalVectorCol a = GetCol(A, 0);
  Interval s = SumOfSquares(a);
  IntervalMatrix P = Transpose(a);
  if (s.LBound > 0) {
    P = Divide(P, s);
  } else if (s.LBound == 0 && s.UBound > 0) {
    P = Hull(P, Divide(P, s));
  }
  GrevilleColumnDone();

  const GrevilleColumns columns(A);
  GrevilleWorkspace work;
  const IntervalMatrix& I = GrevilleIdentity(m, work);
  for (std::int32_t j = 1; j < n; ++j) {
    a = GetCol(A, j);
    // c = (I - A[0..j-1] * P) * a.
    const IntervalVectorCol c =
        GrevilleResidual(columns, j, P, a, work, {.FromLastUpdate = j >= 2});
    s = SumOfSquares(c);

    // The new row: c^T / s for a residual that cannot vanish, Z for one that is exactly
    // zero, and the hull of both when the residual may or may not vanish.
    IntervalVectorRow b;
    if (s.LBound > 0) {
      b = IntervalVectorRow(Divide(Transpose(c), s));
    } else {
      const IntervalMatrix Z = Divide(Product(Product(Transpose(a), Transpose(P)), P),
                                      SumOfSquares(Product(P, a)) + 1.0);
      if (s.UBound == 0) {
        b = IntervalVectorRow(Z);
      } else {
        b = IntervalVectorRow(Hull(Divide(Transpose(c), s), Z));
      }
    }

    if (AllContain(b, Interval(-Infinity, Infinity))) {
      P.SetRowSize(n);
      P.SetColSize(m);
      FillUnbounded(P);
      unbounded = true;
      return P;
    }

    // P = P * (I - a * b) with b appended as its last row.
    P = GrevilleUpdate(P, I, a, b, work);
    GrevilleColumnDone();
  }
  return P;
}

// The observer of a thread of the two recursions below: passes each step on to the observer
// of the calling thread, one thread at a time, and ends the recursion of A^T at its next step
// once `stop` is set.
class SharedObserver final : public StepObserver {
 public:
  SharedObserver(StepObserver* outer, std::mutex& mutex, const std::atomic<bool>* stop)
      : outer_(outer), mutex_(mutex), stop_(stop) {}

  void ColumnDone() override {
    Check();
    if (outer_ != nullptr) {
      const std::lock_guard<std::mutex> lock(mutex_);
      outer_->ColumnDone();
    }
  }
  void Checkpoint() override {
    Check();
    if (outer_ != nullptr) {
      const std::lock_guard<std::mutex> lock(mutex_);
      outer_->Checkpoint();
    }
  }

 private:
  void Check() const {
    if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) {
      throw Cancelled();
    }
  }

  StepObserver* outer_;
  std::mutex& mutex_;
  const std::atomic<bool>* stop_;
};

}  // namespace

IntervalMatrix PseudoInverse(const IntervalMatrix& A, bool intersect_transp, bool transpose_wide) {
  const FloatStateGuard state;
  const std::int32_t m = A.RowSize();
  const std::int32_t n = A.ColSize();
  if (m == 0 || n == 0) {
    return IntervalMatrix(n, m);
  }

  if (transpose_wide && m < n) {
    return Transpose(PseudoInverse(Transpose(A), false, false));
  }

  bool unbounded = false;
  if (!intersect_transp) {
    return Recursion(A, unbounded);
  }

  // The recursions of A and of A^T are independent: each runs on a core of its own when the
  // kernels may use two (the products inside each then stay on its thread), and the outcome is the
  // one of running them in turn. The enclosure of A^T counts only when the recursion of A ran to
  // its end: its failure is kept until then, and once the recursion of A fails or stops at an
  // unbounded row, the one of A^T is ended at its next step.
  std::mutex observer_mutex;
  std::atomic<bool> transposed_not_needed{false};
  StepObserver* const outer = step_observer;
  SharedObserver own_observer(outer, observer_mutex, nullptr);
  SharedObserver transposed_observer(outer, observer_mutex, &transposed_not_needed);
  IntervalMatrix P;
  IntervalMatrix Q;
  std::exception_ptr transposed_failure;
  const auto transposed = [&] {
    const StepObserverScope scope(&transposed_observer);
    try {
      Q = PseudoInverse(Transpose(A), false, false);
    } catch (...) {
      transposed_failure = std::current_exception();
    }
  };
  const auto own = [&] {
    const StepObserverScope scope(&own_observer);
    try {
      P = Recursion(A, unbounded);
    } catch (...) {
      transposed_not_needed.store(true, std::memory_order_relaxed);
      throw;
    }
    if (unbounded) {
      transposed_not_needed.store(true, std::memory_order_relaxed);
    }
  };
  if (kernels::KernelThreads() >= 2) {
    kernels::RunOnBothCores(transposed, own);
  } else {
    own();
    if (!unbounded) {
      transposed();
    }
  }
  if (unbounded) {
    return P;
  }
  if (transposed_failure) {
    std::rethrow_exception(transposed_failure);
  }
  return Intersect(P, Transpose(Q));
}

}  // namespace velstrand

// Module: velstrand._core, the compiled half of the Python package velstrand.
//
// The functions here take float64 arrays already checked by velstrand/__init__.py (2-D, equal
// shapes, no NaN, lower bounds not above upper bounds). A computation runs on a worker thread
// while the calling thread waits with the GIL released and, every few milliseconds, takes the
// GIL back to run Python's signal handlers: when one raises (KeyboardInterrupt on Ctrl+C), the
// computation is asked to stop, ends at its next checkpoint, and the handler's exception is
// raised.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "ModuleCompute.h"
#include "interval/Rounding.h"
#include "matrix/MatrixOps.h"
#include "matrix/RandomGenerator.h"
#include "pinv/Computation.h"
#include "pinv/ComputeControl.h"
#include "pinv/PenroseResidual.h"
#include "text/NumberReader.h"

namespace py = pybind11;

namespace velstrand::python {
namespace {

using Array = py::array_t<double, py::array::c_style | py::array::forcecast>;

// How often the waiting thread looks for a pending signal.
constexpr auto kSignalPoll = std::chrono::milliseconds(20);

IntervalMatrix ToMatrix(const Array& lo, const Array& hi) {
  if (lo.ndim() != 2 || hi.ndim() != 2 || lo.shape(0) != hi.shape(0) ||
      lo.shape(1) != hi.shape(1)) {
    throw py::value_error("the bounds must be two 2-D arrays of one shape");
  }
  const auto rows = static_cast<std::int32_t>(lo.shape(0));
  const auto cols = static_cast<std::int32_t>(lo.shape(1));
  IntervalMatrix a(rows, cols);
  const auto l = lo.unchecked<2>();
  const auto h = hi.unchecked<2>();
  for (std::int32_t i = 0; i < rows && a.HasStorage(); ++i) {
    Interval* row = a.Row(i);
    for (std::int32_t j = 0; j < cols; ++j) {
      row[j] = Interval(l(i, j), h(i, j));
    }
  }
  return a;
}

py::tuple ToArrays(const IntervalMatrix& a) {
  const py::ssize_t rows = a.RowSize();
  const py::ssize_t cols = a.ColSize();
  py::array_t<double> lo({rows, cols});
  py::array_t<double> hi({rows, cols});
  auto l = lo.mutable_unchecked<2>();
  auto h = hi.mutable_unchecked<2>();
  for (std::int32_t i = 0; i < rows && a.HasStorage(); ++i) {
    const Interval* row = a.Row(i);
    for (std::int32_t j = 0; j < cols; ++j) {
      l(i, j) = row[j].LBound;
      h(i, j) = row[j].UBound;
    }
  }
  return py::make_tuple(lo, hi);
}

// The inner intervals as two arrays, NaN where none is proved.
py::tuple InnerArrays(const InnerMatrix& inner) {
  const py::ssize_t rows = inner.RowSize();
  const py::ssize_t cols = inner.ColSize();
  py::array_t<double> lo({rows, cols});
  py::array_t<double> hi({rows, cols});
  auto l = lo.mutable_unchecked<2>();
  auto h = hi.mutable_unchecked<2>();
  for (std::int32_t i = 0; i < rows; ++i) {
    for (std::int32_t j = 0; j < cols; ++j) {
      const std::optional<Interval>& x = inner.Row(i)[j];
      l(i, j) = x ? x->LBound : std::numeric_limits<double>::quiet_NaN();
      h(i, j) = x ? x->UBound : std::numeric_limits<double>::quiet_NaN();
    }
  }
  return py::make_tuple(lo, hi);
}

PinvMethod MethodNamed(const std::string& name) {
  if (name == "greville") {
    return PinvMethod::Greville;
  }
  if (name == "augmented") {
    return PinvMethod::Augmented;
  }
  if (name == "both") {
    return PinvMethod::Both;
  }
  if (name == "hull") {
    return PinvMethod::Hull;
  }
  throw py::value_error("unknown method '" + name + "'");
}

// Runs work(stop) on a worker thread, in a rounding environment of its own, and returns its
// value or rethrows its exception. Called with the GIL held; the GIL is released while the
// work runs. A pending signal whose handler raises stops the work and raises that exception.
template <typename Work>
auto RunInterruptible(Work work) -> decltype(work(std::stop_token())) {
  using Value = decltype(work(std::stop_token()));
  std::stop_source stop;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::optional<Value> value;
  std::exception_ptr failure;
  std::thread worker([&] {
    SetRoundToNearest();
    ClearFloatFaults();
    try {
      value.emplace(work(stop.get_token()));
    } catch (...) {
      failure = std::current_exception();
    }
    const std::lock_guard<std::mutex> lock(mutex);
    done = true;
    finished.notify_one();
  });
  for (;;) {
    bool ended = false;
    {
      const py::gil_scoped_release release;
      std::unique_lock<std::mutex> lock(mutex);
      ended = finished.wait_for(lock, kSignalPoll, [&done] { return done; });
    }
    if (ended) {
      break;
    }
    if (PyErr_CheckSignals() != 0) {
      stop.request_stop();
      {
        const py::gil_scoped_release release;
        worker.join();
      }
      throw py::error_already_set();
    }
  }
  worker.join();
  if (failure) {
    std::rethrow_exception(failure);
  }
  return std::move(*value);
}

py::dict Compute(const Array& aLo, const Array& aHi, std::optional<double> eps,
                 const std::string& method, bool intersect, int bisect, int threads,
                 std::optional<Array> bLo, std::optional<Array> bHi) {
  ModuleRequest request;
  request.A = ToMatrix(aLo, aHi);
  request.Eps = eps;
  request.Pinv.Method = MethodNamed(method);
  request.Pinv.IntersectTransp = intersect;
  if (bisect > 0) {
    request.Pinv.BisectDepth = bisect;
  }
  request.Threads = threads;
  if (bLo && bHi) {
    request.RightHand = ToMatrix(*bLo, *bHi);
    if (request.RightHand->RowSize() != request.A.RowSize()) {
      throw py::value_error("b must have as many rows as A");
    }
  }
  const ModuleOutcome outcome =
      RunInterruptible([&request](std::stop_token stop) { return ComputeAsCli(request, stop); });
  py::dict result;
  result["widened"] = ToArrays(outcome.Widened);
  result["seconds"] = outcome.Seconds;
  result["p"] = ToArrays(outcome.P);
  if (outcome.Inner) {
    result["inner"] = InnerArrays(*outcome.Inner);
  }
  if (request.RightHand) {
    result["x"] = ToArrays(outcome.X);
  }
  return result;
}

py::tuple Inner(const Array& aLo, const Array& aHi, std::optional<double> eps) {
  const IntervalMatrix A = ToMatrix(aLo, aHi);
  const auto start = std::chrono::steady_clock::now();
  const IntervalMatrix inner = RunInterruptible(
      [&A, eps](std::stop_token stop) { return InnerEstimateAsCli(A, eps, std::move(stop)); });
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return py::make_tuple(ToArrays(inner), seconds);
}

// The eps of velstrand-cli --eps TEXT: the number written, rounded up, so that the widening is
// at least that number.
double ReadEps(const std::string& text) {
  const NumberReading eps = ReadNumber(text, NumberFormat{'.'});
  if (text.empty() || text.front() == ' ' || text.back() == ' ' || !eps.Ok() ||
      !std::isfinite(eps.Enclosure.UBound)) {
    throw py::value_error("eps must be a finite number, its text or 'machine', got '" + text + "'");
  }
  return eps.Enclosure.UBound;
}

py::tuple Residual(const Array& aLo, const Array& aHi, const Array& pLo, const Array& pHi) {
  const IntervalMatrix A = ToMatrix(aLo, aHi);
  const IntervalMatrix P = ToMatrix(pLo, pHi);
  const Interval residual = RunInterruptible([&A, &P](std::stop_token stop) {
    ColumnCounter checkpoints(std::move(stop), nullptr);
    const StepObserverScope scope(&checkpoints);
    return PenroseResidual(A, P);
  });
  return py::make_tuple(residual.LBound, residual.UBound);
}

// The matrix of velstrand-cli generate m n: the generator restarted, then FillRandom.
py::tuple Generate(std::int32_t rows, std::int32_t cols) {
  RestartRandomGenerator();
  IntervalMatrix a;
  FillRandom(a, rows, cols, -10, 10, 0.01);
  return ToArrays(a);
}

}  // namespace
}  // namespace velstrand::python

PYBIND11_MODULE(_core, m) {
  using namespace velstrand::python;
  m.doc() = "The compiled half of velstrand; use the functions of the package velstrand.";
  m.attr("__version__") = VELSTRAND_VERSION;
  py::register_exception<velstrand::NumericError>(m, "NumericError", PyExc_ValueError);
  m.attr("MACHINE_EPS") = velstrand::MachineEpsilon();
  m.def("compute", &Compute, py::arg("a_lo"), py::arg("a_hi"), py::arg("eps"), py::arg("method"),
        py::arg("intersect"), py::arg("bisect"), py::arg("threads"), py::arg("b_lo"),
        py::arg("b_hi"));
  m.def("inner_estimate", &Inner, py::arg("a_lo"), py::arg("a_hi"), py::arg("eps"));
  m.def("read_eps", &ReadEps, py::arg("text"));
  m.def("penrose_residual", &Residual, py::arg("a_lo"), py::arg("a_hi"), py::arg("p_lo"),
        py::arg("p_hi"));
  m.def("generate", &Generate, py::arg("m"), py::arg("n"));
}

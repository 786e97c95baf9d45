// Module: velstrand._core, the compiled half of the Python package velstrand.
//
// The functions here take float64 arrays already checked by velstrand/__init__.py (2-D, equal
// shapes, no NaN, lower bounds not above upper bounds). A computation runs on a worker thread
// while the calling thread waits with the GIL released and, every few milliseconds, takes the
// GIL back to run Python's signal handlers: when one raises (KeyboardInterrupt on Ctrl+C), the
// computation is asked to stop, ends at its next checkpoint, and the handler's exception is
// raised. It also looks at the caller's cancel object (a threading.Event): once that is set,
// the computation is asked to stop and ends with Cancelled.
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

#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/matrix/RandomGenerator.h>
#include <velstrand/pinv/Computation.h>
#include <velstrand/pinv/ComputeControl.h>
#include <velstrand/pinv/PenroseResidual.h>
#include <velstrand/pinv/SharpHull.h>
#include <velstrand/pinv/StepObserver.h>
#include <velstrand/text/NumberReader.h>
#include "ModuleCompute.h"
#include "ModuleErrors.h"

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

// The lower and upper bounds of a rows x cols matrix as two arrays: element(i, j) gives
// element (i, j) as an optional interval, whose bounds are NaN where it has none.
template <typename Element>
py::tuple ToArrays(std::int32_t rows, std::int32_t cols, const Element& element) {
  py::array_t<double> lo({py::ssize_t{rows}, py::ssize_t{cols}});
  py::array_t<double> hi({py::ssize_t{rows}, py::ssize_t{cols}});
  auto l = lo.mutable_unchecked<2>();
  auto h = hi.mutable_unchecked<2>();
  for (std::int32_t i = 0; i < rows; ++i) {
    for (std::int32_t j = 0; j < cols; ++j) {
      const std::optional<Interval> x = element(i, j);
      l(i, j) = x ? x->LBound : std::nan("");
      h(i, j) = x ? x->UBound : std::nan("");
    }
  }
  return py::make_tuple(lo, hi);
}

py::tuple ToArrays(const IntervalMatrix& a) {
  return ToArrays(a.RowSize(), a.ColSize(),
                  [&a](std::int32_t i, std::int32_t j) { return std::optional(a.Row(i)[j]); });
}

// The hull's inner intervals, NaN where no inner interval is proved.
py::tuple ToArrays(const InnerMatrix& a) {
  return ToArrays(a.RowSize(), a.ColSize(),
                  [&a](std::int32_t i, std::int32_t j) { return a.At(i, j); });
}

PinvMethod MethodNamed(const std::string& name) {
  if (const std::optional<PinvMethod> method = PinvMethodNamed(name)) {
    return *method;
  }
  throw py::value_error("unknown method '" + name + "'");
}

py::dict StatsOf(const SharpHullStats& stats) {
  py::dict out;
  out["elements"] = stats.Elements;
  out["proved_sharp"] = stats.ProvedSharp;
  out["pieces_split"] = stats.PiecesSplit;
  out["vertex_evaluations"] = stats.VertexEvaluations;
  out["largest_ratio"] = stats.LargestRatio ? py::cast(*stats.LargestRatio) : py::none();
  return out;
}

// Runs work(stop) on a worker thread and returns its value or rethrows its
// exception; the core's entry points set the floating-point state they compute in. Called with the
// GIL held; the GIL is released while the work runs. A pending signal whose handler raises stops
// the work and raises that exception; cancel (None or an object with is_set()) set asks the work to
// stop, which then ends with Cancelled unless it had already finished.
template <typename Work>
auto RunInterruptible(Work work, const py::object& cancel) -> decltype(work(std::stop_token())) {
  using Value = decltype(work(std::stop_token()));
  std::stop_source stop;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::optional<Value> value;
  std::exception_ptr failure;
  std::thread worker([&] {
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
    bool cancelled = false;
    bool raised = PyErr_CheckSignals() != 0;
    if (!raised && !cancel.is_none()) {
      try {
        cancelled = py::bool_(cancel.attr("is_set")());
      } catch (py::error_already_set& error) {
        // Raised again below, once the work has stopped.
        error.restore();
        raised = true;
      }
    }
    if (raised || cancelled) {
      stop.request_stop();
    }
    if (raised) {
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

py::dict Compute(const Array& a_lo, const Array& a_hi, std::optional<double> eps,
                 const std::string& method, bool intersect, int bisect, int threads,
                 std::optional<Array> b_lo, std::optional<Array> b_hi, const py::object& cancel) {
  const IntervalMatrix A = ToMatrix(a_lo, a_hi);
  ComputeRequest request;
  request.Pinv.Method = MethodNamed(method);
  request.Pinv.IntersectTransp = intersect;
  SetFrontEndDepth(request.Pinv, bisect > 0 ? std::optional<int>(bisect) : std::nullopt);
  request.Eps = eps;
  // The accuracy is computed on demand, by the module's penrose_residual.
  request.Accuracy = false;
  if (b_lo && b_hi) {
    request.RightHand = ToMatrix(*b_lo, *b_hi);
    if (request.RightHand->RowSize() != A.RowSize()) {
      throw py::value_error("b must have as many rows as A");
    }
  }
  const ComputeOutcome outcome = RunInterruptible(
      [&](std::stop_token stop) { return ComputeAsCli(A, request, threads, std::move(stop)); },
      cancel);
  py::dict result;
  result["widened"] = ToArrays(eps ? outcome.Widened : A);
  result["seconds"] = std::chrono::duration<double>(outcome.Ended - outcome.Started).count();
  result["p"] = ToArrays(outcome.Result);
  if (outcome.HullInner) {
    result["hull_inner"] = ToArrays(*outcome.HullInner);
  }
  if (outcome.HullStats) {
    result["hull_stats"] = StatsOf(*outcome.HullStats);
  }
  if (request.RightHand) {
    result["x"] = ToArrays(outcome.Solution);
  }
  return result;
}

py::tuple Inner(const Array& a_lo, const Array& a_hi, std::optional<double> eps,
                const py::object& cancel) {
  const IntervalMatrix A = ToMatrix(a_lo, a_hi);
  const auto start = std::chrono::steady_clock::now();
  const IntervalMatrix inner = RunInterruptible(
      [&A, eps](std::stop_token stop) { return InnerEstimateAsCli(A, eps, std::move(stop)); },
      cancel);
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

// The tightest doubles (lo, hi) around the number a text writes, read as velstrand-cli reads
// the numbers of its matrices; ValueError saying what the text is when it is not a number.
py::tuple ReadNumberText(const std::string& text) {
  const NumberReading reading = ReadNumber(text, NumberFormat{'.'});
  switch (reading.Error) {
    case NumberError::None:
      break;
    case NumberError::NotANumber:
      throw py::value_error("NaN");
    case NumberError::TooLarge:
      throw py::value_error("a number beyond the range of doubles");
    case NumberError::Empty:
    case NumberError::Syntax:
    case NumberError::OtherSeparator:
      throw py::value_error("text that is not a number");
  }
  return py::make_tuple(reading.Enclosure.LBound, reading.Enclosure.UBound);
}

py::tuple Residual(const Array& a_lo, const Array& a_hi, const Array& p_lo, const Array& p_hi) {
  const IntervalMatrix A = ToMatrix(a_lo, a_hi);
  const IntervalMatrix P = ToMatrix(p_lo, p_hi);
  const Interval residual = RunInterruptible(
      [&A, &P](std::stop_token stop) {
        ColumnCounter checkpoints(std::move(stop), nullptr);
        const StepObserverScope scope(&checkpoints);
        return PenroseResidual(A, P);
      },
      py::none());
  return py::make_tuple(residual.LBound, residual.UBound);
}

// The matrix of velstrand-cli generate m n: the generator restarted, then FillRandom.
py::tuple Generate(std::int32_t rows, std::int32_t cols) {
  RestartRandomGenerator();
  IntervalMatrix a;
  FillGenerated(a, rows, cols);
  return ToArrays(a);
}

}  // namespace
}  // namespace velstrand::python

PYBIND11_MODULE(_core, m) {
  using namespace velstrand::python;
  m.doc() = "The compiled half of velstrand; use the functions of the package velstrand.";
  m.attr("__version__") = VELSTRAND_VERSION;
  RegisterErrors(m);
  m.attr("MACHINE_EPS") = velstrand::MachineEpsilon();
  m.attr("MAX_BISECT") = velstrand::kMaxBisectDepth;
  py::list methods;
  for (const velstrand::PinvMethod method : velstrand::kPinvMethods) {
    methods.append(std::string(velstrand::PinvMethodName(method)));
  }
  m.attr("METHODS") = py::tuple(methods);
  m.attr("GENERATE_LOW") = velstrand::kGenerateLow;
  m.attr("GENERATE_HIGH") = velstrand::kGenerateHigh;
  m.attr("GENERATE_WIDTH") = velstrand::kGenerateWidth;
  m.def("compute", &Compute, py::arg("a_lo"), py::arg("a_hi"), py::arg("eps"), py::arg("method"),
        py::arg("intersect"), py::arg("bisect"), py::arg("threads"), py::arg("b_lo"),
        py::arg("b_hi"), py::arg("cancel"));
  m.def("inner_estimate", &Inner, py::arg("a_lo"), py::arg("a_hi"), py::arg("eps"),
        py::arg("cancel"));
  m.def("read_eps", &ReadEps, py::arg("text"));
  m.def("read_number", &ReadNumberText, py::arg("text"));
  m.def("penrose_residual", &Residual, py::arg("a_lo"), py::arg("a_hi"), py::arg("p_lo"),
        py::arg("p_hi"));
  m.def("generate", &Generate, py::arg("m"), py::arg("n"));
}

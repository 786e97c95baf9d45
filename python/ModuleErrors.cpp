// ModuleErrors: the Python exceptions of the module and the translation of the core's failures.
#include "ModuleErrors.h"

#include <exception>
#include <string>
#include <string_view>

#include <velstrand/interval/NumericError.h>
#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/pinv/AugmentedSystem.h>
#include <velstrand/pinv/ComputeControl.h>
#include <velstrand/pinv/InnerEstimate.h>
#include <velstrand/pinv/MemoryEstimate.h>
#include <velstrand/pinv/RealInput.h>

namespace py = pybind11;

namespace velstrand::python {
namespace {

// The classes, created once when the module is imported and kept for the process.
struct ErrorClasses {
  PyObject* Numeric = nullptr;
  PyObject* NotVerified = nullptr;
  PyObject* FloatOverflow = nullptr;
  PyObject* Unbounded = nullptr;
  PyObject* Cancelled = nullptr;
};

// The function-local static is created at first use; RegisterErrors fills it and the translator
// reads the same object later.
ErrorClasses& Classes() {
  static ErrorClasses classes;
  return classes;
}

// A new exception class m.name derived from base.
PyObject* AddClass(py::module_& m, const char* name, PyObject* base) {
  const std::string qualified = std::string("velstrand.") + name;
  PyObject* type = PyErr_NewException(qualified.c_str(), base, nullptr);
  if (type == nullptr) {
    throw py::error_already_set();
  }
  // add_object takes a reference of its own, so the one from PyErr_NewException stays with the
  // returned pointer and keeps the class alive even if the attribute is deleted.
  m.add_object(name, py::handle(type));
  return type;
}

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// The size test must come first: with a text shorter than end the subtraction would wrap around
// and substr would throw.
bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Chooses the class by the core's message constants, so a changed constant still matches, while a
// message that fits none gets the base class.
PyObject* ClassOf(std::string_view message) {
  const ErrorClasses& classes = Classes();
  if (StartsWith(message, kEnclosureNotVerified)) {
    return classes.NotVerified;
  }
  if (StartsWith(message, kFloatOverflow)) {
    return classes.FloatOverflow;
  }
  if (StartsWith(message, kInfiniteBisection) ||
      StartsWith(message, kInnerEstimateNeedsFiniteBounds) ||
      EndsWith(message, kHoldsNoRealNumber)) {
    return classes.Unbounded;
  }
  return classes.Numeric;
}

}  // namespace

void RegisterErrors(py::module_& m) {
  ErrorClasses& classes = Classes();
  // Created first because the other four derive from it; catching NumericError in Python therefore
  // catches them too, cancellation included.
  classes.Numeric = AddClass(m, "NumericError", PyExc_ValueError);
  classes.NotVerified = AddClass(m, "NotVerifiedError", classes.Numeric);
  classes.FloatOverflow = AddClass(m, "FloatOverflowError", classes.Numeric);
  classes.Unbounded = AddClass(m, "UnboundedError", classes.Numeric);
  classes.Cancelled = AddClass(m, "CancelledError", classes.Numeric);
  // pybind11 takes a plain function pointer here, so the lambda captures nothing and gets the
  // classes through Classes(). An exception that fits no clause leaves the lambda and goes on to
  // the next translator.
  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      if (failure) {
        std::rethrow_exception(failure);
      }
    } catch (const MemoryRefused& error) {
      PyErr_SetString(PyExc_MemoryError, error.what());
    } catch (const NumericError& error) {
      PyErr_SetString(ClassOf(error.what()), error.what());
    } catch (const Cancelled& error) {
      PyErr_SetString(Classes().Cancelled, error.what());
    }
  });
}

}  // namespace velstrand::python

// ModuleErrors: the Python exceptions of the module and the translation of the core's failures.
#pragma once

#include <pybind11/pybind11.h>

namespace velstrand::python {

// Adds NumericError (a ValueError) and its subclasses NotVerifiedError, FloatOverflowError,
// UnboundedError and CancelledError to m, and translates the core's exceptions into them by
// their message texts: a failure a caller handles in its own way gets its own class, every
// other numeric failure NumericError itself; a computation refused for want of memory raises
// Python's MemoryError. The message is the core's text unchanged.
void RegisterErrors(pybind11::module_& m);

}  // namespace velstrand::python

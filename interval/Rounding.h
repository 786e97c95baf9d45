// Rounding: the only place where the floating-point rounding direction and state are changed.
//
// Two guards. FloatStateGuard gives a whole computation the floating-point state it is written
// for, whatever its caller set, and gives the caller's state back afterwards. Inside it, every
// interval operation opens a RoundingScope, computes the lower bound under RoundDown and the
// upper bound under RoundUp, and the scope puts the direction back on every exit path,
// exceptions included. Both keep what they saved in the guard itself, so they nest freely.
#pragma once

#include <cfenv>
#include <cfloat>

static_assert(FLT_EVAL_METHOD == 0,
              "doubles must be evaluated at double precision, or directed rounding is wrong");

#if defined(__FAST_MATH__)
#error "Velstrand must not be built with -ffast-math: it breaks directed rounding"
#endif

namespace velstrand {

enum RoundingDirection : int { RoundDown = 0, RoundUp = 1 };

// RoundDown selects rounding toward minus infinity, RoundUp toward plus infinity;
// any other value changes nothing.
void SetRounding(int direction);
// Selects rounding to nearest (the direction in force outside interval operations).
void SetRoundToNearest();
// True when the direction in force is rounding to nearest.
bool IsRoundToNearest();

// Clears the sticky overflow and invalid-operation flags.
void ClearFloatFaults();
// Throws NumericError("Floating point overflow") or NumericError("Invalid floating point
// operation") when the corresponding flag has been raised since ClearFloatFaults.
void ThrowOnFloatFaults();
// True when the overflow or the invalid-operation flag has been raised since
// ClearFloatFaults; for kernels that test once at their end and then decide how to report.
bool FloatFaultsRaised();

// The direction in force, as an opaque token for RestoreRoundingMode.
int CurrentRoundingMode();
// Puts back a direction read by CurrentRoundingMode.
void RestoreRoundingMode(int mode);

// Thrown by FloatStateGuard where the processor does not take the state a computation needs.
inline constexpr const char* kFloatStateUnavailable =
    "Could not set the floating-point state the computation needs";

// The state every computation of the core runs in, on every thread that computes: rounding to
// nearest; subnormal numbers neither flushed to zero as results nor read as zero as operands
// (the flush-to-zero and denormals-are-zero bits that -ffast-math start-up code sets in
// MXCSR); every exception masked, so that faults only raise flags; no flag raised; and on x86
// the x87 unit, which long double arithmetic uses, at its full 64-bit precision and rounding
// to nearest.
//
// The constructor saves the calling thread's whole floating-point state, sets this one and
// reads it back; where it did not take, it puts the caller's state back and throws
// NumericError(kFloatStateUnavailable), so nothing is computed in a state that could give a
// wrong bound. The destructor puts the caller's state back as it was, the sticky flags
// included, on every exit path. Public entry points hold one for their whole run; threads
// that compute a piece of a run hold their own.
class FloatStateGuard {
 public:
  FloatStateGuard();
  ~FloatStateGuard();
  FloatStateGuard(const FloatStateGuard&) = delete;
  FloatStateGuard& operator=(const FloatStateGuard&) = delete;

 private:
  void RestoreSaved();

#if defined(__x86_64__) || defined(__i386__)
  // Saved and put back through the registers themselves: the C library's environment calls
  // need not carry flush-to-zero, denormals-are-zero or the x87 precision, and cost more.
  unsigned int saved_mxcsr_;          // the SSE state, its flags included
  unsigned short saved_x87_control_;  // the x87 precision, direction and exception masks
  unsigned short saved_x87_flags_;    // the x87 sticky exception flags
#else
  std::fenv_t saved_;
#endif
};

// Saves the direction in force on construction and puts it back on destruction. The saved
// direction is a member, so a scope opened inside another (an interval operation inside a
// kernel's scope, say) restores its own direction and leaves the outer one intact.
class RoundingScope {
 public:
  RoundingScope() : saved_(CurrentRoundingMode()) {}
  ~RoundingScope() { RestoreRoundingMode(saved_); }
  RoundingScope(const RoundingScope&) = delete;
  RoundingScope& operator=(const RoundingScope&) = delete;

 private:
  int saved_;
};

// Hides a value from the optimiser so that the arithmetic around it stays on its side of
// a change of direction: the compiler may neither fold it nor move it across SetRounding.
//
// -frounding-math stops the compiler from folding inexact constants, but it still treats a
// change of direction as invisible to arithmetic held in registers: a call to SetRounding
// orders loads and stores, not register arithmetic. Opaque is therefore needed
//   - on an operand that is already in a register (or a constant) when the direction is
//     set, so that the operation can be neither hoisted above SetRounding nor merged with
//     the same operation computed under another direction, and
//   - on a result that stays in a register until the direction is changed or restored, so
//     that the operation cannot sink below that call.
// Arithmetic on values loaded from memory after SetRounding whose results are stored to
// memory before the next change needs no barrier (the calls order the memory accesses), nor
// does code entered through a call after the direction is set, such as a kernel's loop in
// its own function; the accumulators such a loop returns in registers still need Opaque
// before the scope closes.
inline double Opaque(double v) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("" : "+x"(v) : : "memory");
#else
  asm volatile("" : "+m"(v) : : "memory");
#endif
  return v;
}

}  // namespace velstrand

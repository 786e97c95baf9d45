// Rounding: the only place where the floating-point rounding direction is changed.
//
// Every interval operation follows one protocol: SaveRounding, the lower bound under
// RoundDown, the upper bound under RoundUp, RestoreRounding. RoundingScope performs the
// save and the restore, so the direction is put back on every exit path, exceptions
// included. SaveRounding and RestoreRounding share one slot per thread, so they do not nest;
// RoundingScope keeps the direction it saved in the guard itself, so scopes nest freely.
#pragma once

#include <cfloat>

static_assert(FLT_EVAL_METHOD == 0,
              "doubles must be evaluated at double precision, or directed rounding is wrong");

#if defined(__FAST_MATH__)
#error "Velstrand must not be built with -ffast-math: it breaks directed rounding"
#endif

namespace velstrand {

enum RoundingDirection : int { RoundDown = 0, RoundUp = 1 };

// Reads the current direction into this thread's saved slot.
void SaveRounding();
// RoundDown selects rounding toward minus infinity, RoundUp toward plus infinity;
// any other value changes nothing.
void SetRounding(int direction);
// Puts back the direction held in this thread's saved slot.
void RestoreRounding();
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

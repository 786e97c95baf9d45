// Rounding: the only place where the floating-point rounding direction is changed.
//
// Every interval operation follows one protocol: SaveRounding, the lower bound under
// RoundDown, the upper bound under RoundUp, RestoreRounding. RoundingScope performs the
// save and the restore, so the direction is put back on every exit path, exceptions
// included. The saved direction lives in one slot per thread.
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

// SaveRounding on construction, RestoreRounding on destruction.
class RoundingScope {
 public:
  RoundingScope() { SaveRounding(); }
  ~RoundingScope() { RestoreRounding(); }
  RoundingScope(const RoundingScope&) = delete;
  RoundingScope& operator=(const RoundingScope&) = delete;
};

// Hides a value from the optimiser so that the arithmetic around it stays on its side of
// a change of direction: the compiler may neither fold it nor move it across SetRounding.
inline double Opaque(double v) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("" : "+x"(v) : : "memory");
#else
  asm volatile("" : "+m"(v) : : "memory");
#endif
  return v;
}

}  // namespace velstrand

// Rounding: directed rounding through the C++ floating-point environment, and the state guard.
#include "Rounding.h"

#include <cfenv>

#include "NumericError.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace velstrand {
namespace {

#if defined(__x86_64__) || defined(__i386__)
// MXCSR: every exception masked (bits 7 to 12), rounding to nearest (bits 13 and 14 clear),
// flush-to-zero (bit 15) and denormals-are-zero (bit 6) off, no flag raised (bits 0 to 5).
constexpr unsigned int kFreshMxcsr = 0x1F80;
// x87 control word: every exception masked, 64-bit precision, rounding to nearest.
constexpr unsigned short kFreshX87Control = 0x037F;

// The x87 exception flags: bits 0 to 5 of the status word.
constexpr unsigned short kX87Flags = 0x3F;

unsigned short X87Control() {
  unsigned short control = 0;
  asm volatile("fnstcw %0" : "=m"(control));
  return control;
}

void SetX87Control(unsigned short control) {
  asm volatile("fldcw %0" : : "m"(control));
}

unsigned short X87Flags() {
  unsigned short status = 0;
  asm volatile("fnstsw %0" : "=m"(status));
  return status & kX87Flags;
}

// Sets the x87 exception flags to `flags` and leaves the rest of its state as it is.
void SetX87Flags(unsigned short flags) {
  if (flags == 0) {
    asm volatile("fnclex");
    return;
  }
  // The status word can only be written through the whole environment: 28 bytes in the
  // 32-bit layout, which fnstenv also stores in 64-bit mode, with the status word at byte 4.
  unsigned short environment[14];
  asm volatile("fnstenv %0" : "=m"(environment));
  environment[2] = static_cast<unsigned short>((environment[2] & ~kX87Flags) | flags);
  asm volatile("fldenv %0" : : "m"(environment));
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// Sets the state FloatStateGuard promises and reports whether it took: the registers read
// back hold exactly the fresh values, which are the whole state on x86. Registers that hold
// them already are not written, so a guard inside another costs a few register reads.
bool SetFreshState() {
  if (_mm_getcsr() != kFreshMxcsr) {
    _mm_setcsr(kFreshMxcsr);
  }
  if (X87Control() != kFreshX87Control) {
    SetX87Control(kFreshX87Control);
  }
  if (X87Flags() != 0) {
    asm volatile("fnclex");
  }
  return _mm_getcsr() == kFreshMxcsr && X87Control() == kFreshX87Control && X87Flags() == 0;
}
#else
// Sets the state FloatStateGuard promises and reports whether it took. The C environment does
// not name flush-to-zero, so subnormal numbers are tried as results and as operands (both
// products are exact), and the flags that may raise are cleared again.
bool SetFreshState() {
  if (std::fesetenv(FE_DFL_ENV) != 0) {
    return false;
  }
  const double half_min = Opaque(Opaque(0x1p-1022) * Opaque(0.5));
  const bool kept = half_min == 0x1p-1023 && Opaque(Opaque(half_min) * Opaque(2.0)) == 0x1p-1022;
  std::feclearexcept(FE_ALL_EXCEPT);
  return kept && std::fegetround() == FE_TONEAREST && std::fetestexcept(FE_ALL_EXCEPT) == 0;
}
#endif

}  // namespace

FloatStateGuard::FloatStateGuard() {
#if defined(__x86_64__) || defined(__i386__)
  saved_mxcsr_ = _mm_getcsr();
  saved_x87_control_ = X87Control();
  saved_x87_flags_ = X87Flags();
#else
  std::fegetenv(&saved_);
#endif
  if (!SetFreshState()) {
    RestoreSaved();
    throw NumericError(kFloatStateUnavailable);
  }
}

FloatStateGuard::~FloatStateGuard() {
  RestoreSaved();
}

void FloatStateGuard::RestoreSaved() {
#if defined(__x86_64__) || defined(__i386__)
  if (_mm_getcsr() != saved_mxcsr_) {
    _mm_setcsr(saved_mxcsr_);
  }
  if (X87Control() != saved_x87_control_) {
    SetX87Control(saved_x87_control_);
  }
  if (X87Flags() != saved_x87_flags_) {
    SetX87Flags(saved_x87_flags_);
  }
#else
  std::fesetenv(&saved_);
#endif
}

void SetRounding(int direction) {
  if (direction == RoundDown) {
    std::fesetround(FE_DOWNWARD);
  } else if (direction == RoundUp) {
    std::fesetround(FE_UPWARD);
  }
}

int CurrentRoundingMode() {
  return std::fegetround();
}

void RestoreRoundingMode(int mode) {
  std::fesetround(mode);
}

void SetRoundToNearest() {
  std::fesetround(FE_TONEAREST);
}

bool IsRoundToNearest() {
  return std::fegetround() == FE_TONEAREST;
}

void ClearFloatFaults() {
  std::feclearexcept(FE_OVERFLOW | FE_INVALID);
}

bool FloatFaultsRaised() {
  return std::fetestexcept(FE_OVERFLOW | FE_INVALID) != 0;
}

void ThrowOnFloatFaults() {
  const int raised = std::fetestexcept(FE_OVERFLOW | FE_INVALID);
  if (raised & FE_INVALID) {
    throw NumericError(kFloatInvalid);
  }
  if (raised & FE_OVERFLOW) {
    throw NumericError(kFloatOverflow);
  }
}

}  // namespace velstrand

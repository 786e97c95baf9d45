// Rounding: directed rounding through the C++ floating-point environment.
#include "Rounding.h"

#include <cfenv>

#include "NumericError.h"

namespace velstrand {
namespace {

thread_local int saved_rounding = FE_TONEAREST;

}  // namespace

void SaveRounding() {
  saved_rounding = std::fegetround();
}

void SetRounding(int direction) {
  if (direction == RoundDown) {
    std::fesetround(FE_DOWNWARD);
  } else if (direction == RoundUp) {
    std::fesetround(FE_UPWARD);
  }
}

void RestoreRounding() {
  std::fesetround(saved_rounding);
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

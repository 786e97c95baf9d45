// FloatEnvMinGW: the C library's rounding and exception-flag calls for MinGW-w64, without CPUID.
//
// MinGW-w64's fesetround, feclearexcept and fetestexcept execute CPUID on every call to ask
// whether the processor has SSE, which every x86-64 processor has. Under a hypervisor CPUID
// traps to it, and each call then costs tens of microseconds, which directed rounding pays
// for every interval operation. These definitions do what MinGW-w64's do to the x87 and SSE
// registers, without CPUID; linked with the rounding module, they take the place of the C
// library's. The rounding direction is read from the SSE control register, which governs
// the arithmetic of doubles on x86-64.
#include <cfenv>

namespace {

constexpr unsigned kRoundingBits = FE_TONEAREST | FE_DOWNWARD | FE_UPWARD | FE_TOWARDZERO;
// The SSE control register keeps the rounding direction three bits above the x87 position.
constexpr int kSseRoundingShift = 3;

unsigned SseControl() {
  unsigned value = 0;
  __asm__ volatile("stmxcsr %0" : "=m"(value) : : "memory");
  return value;
}

void SetSseControl(unsigned value) {
  __asm__ volatile("ldmxcsr %0" : : "m"(value) : "memory");
}

// The x87 environment as fnstenv stores it in 32-bit protected mode.
struct X87Environment {
  unsigned short control;
  unsigned short unused_control;
  unsigned short status;
  unsigned short unused_status;
  unsigned short rest[10];
};
static_assert(sizeof(X87Environment) == 28);

}  // namespace

extern "C" {

int __cdecl fegetround(void) {
  return static_cast<int>((SseControl() >> kSseRoundingShift) & kRoundingBits);
}

int __cdecl fesetround(int mode) {
  const auto bits = static_cast<unsigned>(mode);
  if ((bits & ~kRoundingBits) != 0) {
    return 1;
  }
  unsigned short control = 0;
  __asm__ volatile("fnstcw %0" : "=m"(control) : : "memory");
  control = static_cast<unsigned short>((control & ~kRoundingBits) | bits);
  __asm__ volatile("fldcw %0" : : "m"(control) : "memory");
  SetSseControl((SseControl() & ~(kRoundingBits << kSseRoundingShift)) |
                (bits << kSseRoundingShift));
  return 0;
}

int __cdecl feclearexcept(int excepts) {
  const unsigned flags = static_cast<unsigned>(excepts) & FE_ALL_EXCEPT;
  X87Environment environment{};
  __asm__ volatile("fnstenv %0" : "=m"(environment) : : "memory");
  environment.status = static_cast<unsigned short>(environment.status & ~flags);
  __asm__ volatile("fldenv %0" : : "m"(environment) : "memory");
  SetSseControl(SseControl() & ~flags);
  return 0;
}

int __cdecl fetestexcept(int excepts) {
  unsigned short status = 0;
  __asm__ volatile("fnstsw %0" : "=m"(status) : : "memory");
  return static_cast<int>((status | SseControl()) & static_cast<unsigned>(excepts) & FE_ALL_EXCEPT);
}

}  // extern "C"

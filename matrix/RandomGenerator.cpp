// RandomGenerator: a Mersenne Twister in its default state, yielding 31-bit draws.
#include "RandomGenerator.h"

#include <random>

namespace velstrand {
namespace {

std::mt19937& Engine() {
  static std::mt19937 engine;
  return engine;
}

}  // namespace

std::int32_t RandomDraw() {
  return static_cast<std::int32_t>(Engine()() >> 1);
}

void RestartRandomGenerator() {
  Engine().seed(std::mt19937::default_seed);
}

}  // namespace velstrand

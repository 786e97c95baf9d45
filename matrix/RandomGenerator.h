// RandomGenerator: the process-wide pseudo-random integer source of FillRandom.
#pragma once

#include <cstdint>

namespace velstrand {

// The next draw, an integer from 0 to 2147483647. The sequence starts from the same fixed
// state in every run of the program.
std::int32_t RandomDraw();
// Returns the generator to its fixed starting state.
void RestartRandomGenerator();

}  // namespace velstrand

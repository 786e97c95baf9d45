// ShortestWriting: the shortest outward writer for callers that already hold a FloatStateGuard.
#pragma once

#include <velstrand/text/NumberFormat.h>

namespace velstrand {

// WriteShortestText(out, v, rounding) without a FloatStateGuard of its own: the caller holds
// one for all it writes (a whole matrix, say), so the state is not saved and set per number.
char* WriteShortestInState(char* out, double v, TextRounding rounding);

}  // namespace velstrand

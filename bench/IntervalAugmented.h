// IntervalAugmented: the augmented-system enclosure formed with interval products throughout.
#pragma once

#include <velstrand/matrix/Matrix.h>

namespace velstrand::bench {

// The enclosure PseudoInverseAugmented computed before its products were formed in
// midpoint-radius form: the same system, every product an interval product, G X formed as an
// interval product rather than bounded by magnitudes. Refuses with the same error.
IntervalMatrix PseudoInverseIntervalAugmented(const IntervalMatrix& A);

}  // namespace velstrand::bench

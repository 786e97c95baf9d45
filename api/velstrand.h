// velstrand: the public C++ API of the Velstrand core in one header.
//
// A program links Velstrand::pinv (CMake) or velstrand (pkg-config) and includes this header
// or the ones below it, all as <velstrand/...>. No compile option is needed: the core sets the
// floating-point state it relies on itself.
#pragma once

#include <velstrand/Version.h>
#include <velstrand/interval/Interval.h>
#include <velstrand/interval/IntervalOps.h>
#include <velstrand/interval/NumericError.h>
#include <velstrand/matrix/EigenMatrix.h>
#include <velstrand/matrix/Matrix.h>
#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/matrix/RandomGenerator.h>
#include <velstrand/matrix/Vector.h>
#include <velstrand/pinv/AugmentedSystem.h>
#include <velstrand/pinv/Computation.h>
#include <velstrand/pinv/ComputeControl.h>
#include <velstrand/pinv/Enclosure.h>
#include <velstrand/pinv/InnerEstimate.h>
#include <velstrand/pinv/LeastSquares.h>
#include <velstrand/pinv/MemoryEstimate.h>
#include <velstrand/pinv/ParallelBisection.h>
#include <velstrand/pinv/PenroseResidual.h>
#include <velstrand/pinv/SharpHull.h>
#include <velstrand/text/MatrixText.h>
#include <velstrand/text/NumberFormat.h>
#include <velstrand/text/NumberReader.h>
#include <velstrand/text/RealText.h>

// MemoryEstimate: the peak memory of each method, counted matrix by matrix, and the machine's.
#include "MemoryEstimate.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

#include "ParallelBisection.h"
#include "ParametricEnclosure.h"
#include "Platform.h"

namespace velstrand {
namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();
// Per row of a matrix: the row's own allocation with its allocator header, and its pointer.
constexpr std::uint64_t kRowBytes = 48;

std::uint64_t SaturatedProduct(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kSaturated / a) {
    return kSaturated;
  }
  return a * b;
}

std::uint64_t SaturatedSum(std::uint64_t a, std::uint64_t b) {
  return b > kSaturated - a ? kSaturated : a + b;
}

// The saturated sum of all parts.
template <typename... Parts>
std::uint64_t Sum(Parts... parts) {
  std::uint64_t total = 0;
  ((total = SaturatedSum(total, parts)), ...);
  return total;
}

// Matrices of doubles (the augmented system's and the inner estimate's, held by Eigen).
// Each is one allocation, which a large size takes in whole pages with a header: up to a page
// more than its elements.
std::uint64_t DoubleMemory(std::int64_t rows, std::int64_t cols) {
  constexpr std::uint64_t kPageBytes = 4096;
  return SaturatedSum(MemoryNeed(rows, cols, sizeof(double), 0), kPageBytes);
}

// The buffers an interval product holds while it runs, for the largest of the products
// counted: the right factor packed as four arrays of doubles and the running sums as two,
// both with the result's columns padded to a multiple of 8.
class KernelBuffers {
 public:
  // A rows x inner by inner x cols product.
  KernelBuffers& Product(std::int64_t rows, std::int64_t inner, std::int64_t cols) {
    const std::int64_t padded = (cols + 7) / 8 * 8;
    packed_ = std::max(packed_, MemoryNeed(inner, padded, 4 * sizeof(double), 0));
    sums_ = std::max(sums_, MemoryNeed(rows, padded, 2 * sizeof(double), 0));
    return *this;
  }
  std::uint64_t Bytes() const { return SaturatedSum(packed_, sums_); }

 private:
  std::uint64_t packed_ = 0;
  std::uint64_t sums_ = 0;
};

// One Greville recursion (no transposing, no intersecting) over the c columns of an r x c
// matrix: the r x r identity; in a column step the r x r residual map or projector, and the
// kernels' buffers for the r x r products; P before and after the step (up to c x r), and
// the column vectors; from the second column on, A^T and P^T (c x r each) for the residual,
// and A^T packed once as a right factor (the r x r packed factor the buffers count is kept
// from step to step). A single column takes no step.
std::uint64_t GrevilleRun(std::int64_t r, std::int64_t c) {
  if (c <= 1) {
    return Sum(MatrixMemory(r, r), SaturatedProduct(3, MatrixMemory(r, 1)));
  }
  const std::uint64_t buffers =
      KernelBuffers().Product(r, c - 1, r).Product(1, r, r).Product(c - 1, r, r).Bytes();
  const std::int64_t padded = (r + 7) / 8 * 8;
  const std::uint64_t packed_columns = MemoryNeed(c, padded, 4 * sizeof(double), 0);
  return Sum(SaturatedProduct(2, MatrixMemory(r, r)), buffers,
             SaturatedProduct(4, MatrixMemory(c, r)), SaturatedProduct(6, MatrixMemory(r, 1)),
             packed_columns);
}

// PseudoInverse(A, IntersectTransp, TransposeWide) for an m x n A, with its result.
std::uint64_t GrevilleMemory(std::int64_t m, std::int64_t n, bool intersect, bool transpose_wide) {
  if (transpose_wide && m < n) {
    // A^T, the run on it, then its result and the result's transpose.
    return Sum(MatrixMemory(n, m),
               std::max(GrevilleRun(n, m), SaturatedProduct(2, MatrixMemory(m, n))));
  }
  const std::uint64_t first = GrevilleRun(m, n);
  if (!intersect) {
    return first;
  }
  // The run on A and, at the same time, A^T and the run on it; then P, that run's result, its
  // transpose and the intersection.
  return std::max(Sum(first, MatrixMemory(n, m), GrevilleRun(n, m)),
                  SaturatedProduct(4, MatrixMemory(n, m)));
}

// The panels DirectedProduct packs, while it runs, for a product of no more than `size` rows,
// terms and columns, on each of the two threads it may run on: a panel of each factor (up to
// 96 x 256 and 256 x 2016 doubles, their rows and columns rounded up to whole tiles of at most
// 32) and one tile's edge.
std::uint64_t DirectedBuffers(std::int64_t size) {
  const std::int64_t terms = std::min<std::int64_t>(256, size);
  const std::int64_t rows = std::min<std::int64_t>(96, size) + 32;
  const std::int64_t cols = std::min<std::int64_t>(2016, size) + 32;
  return SaturatedProduct(2, Sum(MemoryNeed(terms, SaturatedSum(rows, cols), sizeof(double), 0),
                                 MemoryNeed(32, 32, sizeof(double), 0)));
}

// The augmented system of a tall r x c matrix (r >= c), s = r + c, with q right-hand columns
// (q = r for the pseudo-inverse, whose right-hand side is the identity and whose Y0 is a
// block of C) and `count` rows of the result kept, in doubles unless said otherwise: A's
// midpoints and radii throughout, next to them
// - the approximate inverse from the normal equations: the c x c Gram matrix, its Cholesky
//   factor, the solve and its inverse, c x r and r x r products and C itself (s x s);
// - or, when that fails, from LU: the old C, the midpoint matrix, its factors, the inverse
//   and the new C, all s x s;
// - then, next to C: Y0 and the midpoints of the right-hand side (when it is not the
//   identity); the residual, the product of a block with Y0 and its radius, then Z; next to
//   Z the s x s |H| with the blocks and radius of its products; next to Z and |H| the
//   iterate X, the magnitudes (in the radius's storage), the correction bound and the
//   result as intervals.
std::uint64_t AugmentedTall(std::int64_t r, std::int64_t c, std::int64_t q, std::int64_t count) {
  const std::int64_t s = r + c;
  const std::uint64_t square = DoubleMemory(s, s);
  const std::uint64_t rhs = DoubleMemory(s, q);
  const std::uint64_t held = Sum(SaturatedProduct(2, DoubleMemory(r, c)), DirectedBuffers(s));
  const std::uint64_t structured =
      Sum(SaturatedProduct(4, DoubleMemory(c, c)), DoubleMemory(c, r), DoubleMemory(r, r), square);
  const std::uint64_t lu = SaturatedProduct(5, square);
  const std::uint64_t y0 = q == r ? 0 : SaturatedProduct(2, rhs);
  const std::uint64_t radius = std::max(rhs, DoubleMemory(s, r));
  const std::uint64_t z = Sum(SaturatedProduct(4, rhs), DoubleMemory(r, q), radius);
  const std::uint64_t h = Sum(SaturatedProduct(2, rhs), square, radius,
                              SaturatedProduct(2, DoubleMemory(s, std::max(r, c))));
  const std::uint64_t iteration =
      Sum(SaturatedProduct(5, rhs), square, radius, MatrixMemory(count, q));
  return Sum(held, std::max({structured, lu, Sum(square, y0, std::max({z, h, iteration}))}));
}

// PseudoInverseAugmented for an m x n A, with its result; a wide A goes through A^T.
std::uint64_t AugmentedMemory(std::int64_t m, std::int64_t n) {
  if (m < n) {
    return Sum(MatrixMemory(n, m), AugmentedTall(n, m, n, m), MatrixMemory(n, m));
  }
  return AugmentedTall(m, n, m, n);
}

// LeastSquaresAugmented for an m x n A and one right-hand side; a wide A goes through A^T.
std::uint64_t LeastSquaresMemory(std::int64_t m, std::int64_t n) {
  if (m < n) {
    return Sum(MatrixMemory(n, m), AugmentedTall(n, m, 1, n));
  }
  return AugmentedTall(m, n, 1, n);
}

// The parametric enclosure (of A+ or of A+ b) for an m x n A, r = max(m, n), c = min(m, n):
// first the augmented systems of the box and the centre, next to the box's enclosure, the
// centre's and A's centre and radii; then, next to those, its factors and their bounds
// (P and its copy: eight c x r, Q and I - A A+: four c x c and four r x r), the bounds of
// products and rates (up to four c x c, eight r x r and eight c x r at a time), the sums and
// the result with its inner intervals; a wide A adds its transpose and transposed results.
std::uint64_t ParametricMemory(std::int64_t m, std::int64_t n) {
  const std::int64_t r = std::max(m, n);
  const std::int64_t c = std::min(m, n);
  const std::uint64_t held = Sum(SaturatedProduct(4, MatrixMemory(c, r)),
                                 SaturatedProduct(3, DoubleMemory(r, c)), DirectedBuffers(r + c));
  const std::uint64_t factors =
      Sum(SaturatedProduct(19, DoubleMemory(c, r)), SaturatedProduct(8, DoubleMemory(c, c)),
          SaturatedProduct(12, DoubleMemory(r, r)), MatrixMemory(c, r),
          MemoryNeed(c, r, sizeof(std::optional<Interval>), 48));
  const std::uint64_t wide = m < n ? SaturatedProduct(3, MatrixMemory(c, r)) : 0;
  return Sum(held, wide, std::max(AugmentedMemory(m, n), factors));
}

// The narrowing of the hull by vertices, next to the parametric result: the factors it keeps
// (the box four times, A+ four times, (A^T A)^-1 and I - A A+ twice each, the augmented
// inverse) and on every thread two vertex matrices with their transposes.
std::uint64_t VertexNarrowingMemory(std::int64_t m, std::int64_t n, std::uint64_t threads) {
  const std::int64_t r = std::max(m, n);
  const std::int64_t c = std::min(m, n);
  return Sum(SaturatedProduct(9 + 4 * threads, DoubleMemory(c, r)),
             SaturatedProduct(4, DoubleMemory(c, c)), SaturatedProduct(4, DoubleMemory(r, r)),
             DoubleMemory(r + c, r + c), SaturatedProduct(threads, DirectedBuffers(r + c)));
}

// The augmented method: PseudoInverseAugmented, or the parametric enclosure where it runs.
std::uint64_t AugmentedMethodMemory(std::int64_t m, std::int64_t n) {
  return ParametricPays(static_cast<std::int32_t>(m), static_cast<std::int32_t>(n))
             ? ParametricMemory(m, n)
             : AugmentedMemory(m, n);
}

std::uint64_t EnclosureMemory(const ComputeShape& shape) {
  const std::int64_t m = shape.Rows;
  const std::int64_t n = shape.Cols;
  const PinvOptions& options = shape.Request.Pinv;
  const std::uint64_t greville =
      GrevilleMemory(m, n, options.IntersectTransp, options.TransposeWide);
  switch (options.Method) {
    case PinvMethod::Greville:
      return greville;
    case PinvMethod::Augmented:
      return AugmentedMethodMemory(m, n);
    case PinvMethod::Hull: {
      // An augmented system on every thread that evaluates vertices, the enclosure it starts
      // from, and the sign patterns: two vertices of two bits per input element for each
      // element, twice.
      const std::uint64_t threads = static_cast<std::uint64_t>(std::max(shape.Threads, 1));
      const std::uint64_t monotone = Sum(SaturatedProduct(threads + 1, AugmentedMemory(m, n)),
                                         MemoryNeed(m * n, m * n, 1, 64));
      if (m * n > kMonotoneHullElements &&
          ParametricFits(static_cast<std::int32_t>(m), static_cast<std::int32_t>(n))) {
        // Up to kVertexNarrowingElements the parametric result is held while the vertices
        // narrow it, and up to kMonotoneRefineElements monotonicity may narrow it instead
        // (where the vertices cannot).
        if (m * n > kVertexNarrowingElements) {
          return ParametricMemory(m, n);
        }
        const std::uint64_t vertices = VertexNarrowingMemory(m, n, threads);
        return Sum(ParametricMemory(m, n),
                   m * n > kMonotoneRefineElements ? vertices : std::max(vertices, monotone));
      }
      return monotone;
    }
    case PinvMethod::Both:
      break;
  }
  // The Greville result waits for the augmented one, then both and their intersection.
  return std::max(greville,
                  Sum(MatrixMemory(n, m), std::max(AugmentedMethodMemory(m, n),
                                                   SaturatedProduct(2, MatrixMemory(n, m)))));
}

// The bisection: every thread walks down to its piece holding its input and the two halves,
// and on each level below holds the two halves and the finished upper result next to its
// enclosure; the results of the pieces wait for their hull, which adds half as many again.
std::uint64_t BisectionMemory(const ComputeShape& shape, std::uint64_t enclosure) {
  const int levels = std::max(shape.Request.Pinv.BisectDepth.value_or(0), 0);
  const int cut = BisectionSubtreeLevels(levels, shape.Threads, shape.Rows, shape.Cols);
  const std::uint64_t pieces = std::uint64_t{1} << cut;
  const std::uint64_t threads = std::min<std::uint64_t>(std::max(shape.Threads, 1), pieces);
  const std::uint64_t input = MatrixMemory(shape.Rows, shape.Cols);
  const std::uint64_t result = MatrixMemory(shape.Cols, shape.Rows);
  const auto below = static_cast<std::uint64_t>(levels - cut);
  const std::uint64_t per_thread =
      Sum(SaturatedProduct(3 + 2 * below, input), SaturatedProduct(below, result), enclosure);
  const std::uint64_t running =
      Sum(SaturatedProduct(pieces, result), SaturatedProduct(threads, per_thread));
  return std::max(running, SaturatedProduct(pieces + pieces / 2, result));
}

// The Penrose residual of P (n x m) for A (m x n): each condition's products and difference,
// of which the third and fourth hold a product, its transpose and their difference; and the
// kernels' buffers for the products.
std::uint64_t AccuracyMemory(std::int64_t m, std::int64_t n) {
  const std::uint64_t buffers =
      KernelBuffers().Product(n, m, n).Product(n, n, m).Product(m, n, m).Product(m, m, n).Bytes();
  return Sum(buffers, std::max({SaturatedProduct(3, MatrixMemory(m, m)),
                                SaturatedProduct(3, MatrixMemory(n, n)),
                                Sum(MatrixMemory(n, n), SaturatedProduct(2, MatrixMemory(n, m))),
                                Sum(MatrixMemory(m, m), SaturatedProduct(2, MatrixMemory(m, n)))}));
}

// The inner estimate of a tall r x c matrix in doubles: the centre, radii, vertex and
// derivative matrices, the sample pseudo-inverses and their hull, the r x r projector with
// its two operands and the c x c Gram inverse, and the result; a wide matrix adds its
// transposed copies.
std::uint64_t InnerMemory(std::int64_t m, std::int64_t n) {
  const std::int64_t r = std::max(m, n);
  const std::int64_t c = std::min(m, n);
  const std::uint64_t estimate =
      Sum(SaturatedProduct(10, DoubleMemory(r, c)), SaturatedProduct(3, DoubleMemory(r, r)),
          DoubleMemory(c, c), MatrixMemory(c, r));
  return m < n ? Sum(estimate, SaturatedProduct(2, MatrixMemory(n, m))) : estimate;
}

}  // namespace

std::uint64_t AvailableMemory() {
  return platform::MemoryLeft();
}

std::uint64_t MemoryNeed(std::int64_t rows, std::int64_t cols, std::uint64_t bytes_per_element,
                         std::uint64_t bytes_per_row) {
  const auto r = static_cast<std::uint64_t>(rows < 0 ? 0 : rows);
  const auto c = static_cast<std::uint64_t>(cols < 0 ? 0 : cols);
  return SaturatedSum(SaturatedProduct(SaturatedProduct(r, c), bytes_per_element),
                      SaturatedProduct(r, bytes_per_row));
}

std::uint64_t MemorySum(std::initializer_list<std::uint64_t> parts) {
  std::uint64_t total = 0;
  for (const std::uint64_t part : parts) {
    total = SaturatedSum(total, part);
  }
  return total;
}

std::uint64_t MatrixMemory(std::int64_t rows, std::int64_t cols) {
  if (rows <= 0 || cols <= 0) {
    return 0;
  }
  return MemoryNeed(rows, cols, sizeof(Interval), kRowBytes);
}

std::uint64_t ComputeMemory(const ComputeShape& shape) {
  const std::int64_t m = shape.Rows;
  const std::int64_t n = shape.Cols;
  const std::uint64_t input = MatrixMemory(m, n);
  const std::uint64_t result = MatrixMemory(n, m);
  // The eps-extension and its checked copy, which then replaces the input.
  const bool extend = shape.Request.Eps.has_value();
  const std::uint64_t extension = extend ? SaturatedProduct(2, input) : 0;
  // The extended copy then stays beside the caller's input until the end.
  const std::uint64_t extended = extend ? input : 0;
  std::uint64_t enclosure = EnclosureMemory(shape);
  if (shape.Request.Pinv.BisectDepth) {
    enclosure = BisectionMemory(shape, enclosure);
  }
  std::uint64_t after = 0;
  if (shape.Request.Accuracy) {
    after = std::max(after, Sum(result, AccuracyMemory(m, n)));
  }
  if (shape.Request.Inner) {
    after = std::max(after, Sum(result, InnerMemory(m, n)));
  }
  if (shape.Request.RightHand && shape.Request.Pinv.Method != PinvMethod::Greville) {
    after = std::max(after, Sum(result, ParametricPays(static_cast<std::int32_t>(m),
                                                       static_cast<std::int32_t>(n))
                                            ? ParametricMemory(m, n)
                                            : LeastSquaresMemory(m, n)));
  }
  return Sum(extended, std::max({extension, enclosure, after}));
}

std::string MemoryText(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 999.5 && unit + 1 < std::size(kUnits)) {
    value /= 1000;
    ++unit;
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3g %s", value, kUnits[unit]);
  return buffer;
}

std::string MemoryNeedText(std::uint64_t need) {
  return (need == kSaturated ? "more than " : "about ") + MemoryText(need) + " needed";
}

std::uint64_t RequestMemory(std::int32_t m, std::int32_t n, const ComputeRequest& request,
                            int threads) {
  ComputeShape shape;
  shape.Rows = m;
  shape.Cols = n;
  shape.Request.Pinv = request.Pinv;
  shape.Request.Eps = request.Eps;
  shape.Request.Accuracy = request.Accuracy;
  shape.Request.Inner = request.Inner;
  if (request.RightHand) {
    shape.Request.RightHand.emplace();
  }
  const bool parallel = request.Pinv.BisectDepth || request.Pinv.Method == PinvMethod::Hull;
  shape.Threads = parallel ? ResolveThreads(threads) : 1;
  const std::uint64_t output =
      request.ResultTextBytes == 0
          ? 0
          : Sum(MatrixMemory(n, m), MemoryNeed(n, m, request.ResultTextBytes, 0));
  return std::max(ComputeMemory(shape), output);
}

void CheckRequestMemory(std::int32_t m, std::int32_t n, const ComputeRequest& request,
                        int threads) {
  const std::uint64_t need = RequestMemory(m, n, request, threads);
  if (need > AvailableMemory()) {
    throw MemoryRefused("Not enough memory to compute the pseudo-inverse of a " +
                        std::to_string(m) + " x " + std::to_string(n) + " matrix (" +
                        MemoryNeedText(need) + ")");
  }
}

void CheckGenerateMemory(std::int32_t m, std::int32_t n, std::uint64_t text_bytes) {
  const std::uint64_t need = Sum(MatrixMemory(m, n), MemoryNeed(m, n, text_bytes, 0));
  if (need > AvailableMemory()) {
    throw MemoryRefused("Not enough memory to generate a " + std::to_string(m) + " x " +
                        std::to_string(n) + " matrix (" + MemoryNeedText(need) + ")");
  }
}

}  // namespace velstrand

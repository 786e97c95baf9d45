// SharpHull: derivative signs over pieces of the box, vertex enclosures, splitting, joining.
#include "SharpHull.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <velstrand/interval/Rounding.h>
#include <velstrand/matrix/MatrixOps.h>
#include "AugmentedSystem.h"
#include "OrderedScheduler.h"
#include "ParametricEnclosure.h"
#include "PowerOfTwoScaling.h"
#include "StepObserver.h"
#include "VertexNarrowing.h"

namespace velstrand {
namespace {

// Runs task(t) for t = 0 .. count - 1 on the ordered scheduler and counts each finished task
// in the progress.
template <typename Task>
void RunTasks(std::size_t count, const SharpHullOptions& options, const Task& task) {
  if (options.Progress != nullptr) {
    options.Progress->AddTotal(count);
  }
  OrderedRunOptions pool;
  pool.Threads = options.Threads;
  pool.Stop = options.Stop;
  RunOrdered(count, pool, [&](std::size_t t) {
    task(t);
    if (options.Progress != nullptr) {
      options.Progress->Advance();
    }
  });
}

using Bits = std::vector<std::uint64_t>;

bool BitAt(const Bits& bits, std::size_t k) {
  return ((bits[k / 64] >> (k % 64)) & 1U) != 0;
}
void SetBit(Bits& bits, std::size_t k) {
  bits[k / 64] |= std::uint64_t{1} << (k % 64);
}

// A piece of the (tall) input box with the elements still open on it.
struct Piece {
  IntervalMatrix Box;              // m x n
  IntervalMatrix Enclosure;        // n x m, contains B+ for every point matrix B inside Box
  std::vector<std::int32_t> Open;  // elements k * m + l, in increasing order
  int Depth = 0;
};

// Remainders up to this share of the largest element of a piece's enclosure count as rounding:
// the augmented system encloses each element only to a few units in the last place of that
// scale. They arise where a derivative is zero throughout, as off the diagonal of a diagonal
// matrix, and an enclosure cannot prove its sign.
constexpr double kNegligibleRemainder = 0x1p-46;

// What the derivative signs decided on a piece. An element is bounded through two vertices:
// the entries whose derivative has a proved sign at the bound that minimises (maximises) it,
// the others at their midpoints. By the mean value theorem the element then stays within the
// remainder (the sum over those others of the largest derivative magnitude times their radius)
// of its values at the two vertices.
struct Decision {
  std::vector<std::int32_t> Varying;  // entries i * n + j of positive width
  std::vector<double> Centre;         // midpoints of the varying entries
  // Per vertex, over the varying entries: the first words hold a bit for each entry at its
  // upper bound, the others one for each entry at its midpoint.
  std::vector<Bits> Vertices;
  // Elements bounded through vertices: those decided, and the undecided ones that are not
  // left to the halves of the piece.
  std::vector<std::int32_t> Bounded;
  std::vector<std::size_t> LowVertex;
  std::vector<std::size_t> HighVertex;
  std::vector<double> Remainder;        // an upper bound
  std::vector<char> Decided;            // per bounded element
  std::vector<std::int32_t> Undecided;  // left to the halves
  std::int32_t SplitEntry = -1;  // their widest entry of unknown sign, first in row-major order
};
// The enclosures of (A^T A)^-1 and I - A A+ over the box that the derivative needs.
struct Factors {
  IntervalMatrix Q;  // n x n
  IntervalMatrix R;  // m x m; empty for a square box, where I - A A+ = 0
};

Factors EncloseFactors(const Piece& piece) {
  Factors f;
  f.Q = Product(piece.Enclosure, Transpose(piece.Enclosure));
  const std::int32_t m = piece.Box.RowSize();
  if (m == piece.Box.ColSize()) {
    return f;
  }
  IntervalMatrix identity(m, m);
  SetIdentity(identity);
  f.R = Difference(identity, Product(piece.Box, piece.Enclosure));
  // I - A A+ is an orthogonal projector: its elements lie in [-1, 1].
  const Interval unit(-1.0, 1.0);
  for (std::int32_t i = 0; i < m; ++i) {
    Interval* row = f.R.Row(i);
    for (std::int32_t l = 0; l < m; ++l) {
      row[l] = Intersect(row[l], unit);
    }
  }
  return f;
}

double Magnitude(const Interval& x) {
  return std::max(-x.LBound, x.UBound);
}

// Splitting cuts one entry per level, so only an element with no more entries of unknown sign
// than levels_left is left to the halves of the piece; every other element is bounded here.
Decision Decide(const Piece& piece, int levels_left) {
  const std::int32_t m = piece.Box.RowSize();
  const std::int32_t n = piece.Box.ColSize();
  Decision d;
  std::vector<double> widths;
  std::vector<Interval> radii;  // upper bounds of the distance from the midpoint to either bound
  for (std::int32_t i = 0; i < m; ++i) {
    const Interval* row = piece.Box.Row(i);
    for (std::int32_t j = 0; j < n; ++j) {
      if (row[j].LBound < row[j].UBound) {
        const double c = row[j].Mid();
        d.Varying.push_back(i * n + j);
        d.Centre.push_back(c);
        widths.push_back(row[j].Width());
        radii.emplace_back(std::max((Interval(row[j].UBound) - Interval(c)).UBound,
                                    (Interval(c) - Interval(row[j].LBound)).UBound));
      }
    }
  }
  const Factors f = EncloseFactors(piece);
  const IntervalMatrix& P = piece.Enclosure;
  double scale = 0.0;
  for (std::int32_t k = 0; k < n; ++k) {
    for (std::int32_t l = 0; l < m; ++l) {
      scale = std::max(scale, Magnitude(P.Row(k)[l]));
    }
  }
  const double negligible = kNegligibleRemainder * scale;
  const std::size_t count = d.Varying.size();
  const std::size_t words = (count + 63) / 64;
  std::map<Bits, std::size_t> index;
  auto vertex = [&](Bits bits) {
    const auto [it, added] = index.emplace(bits, d.Vertices.size());
    if (added) {
      d.Vertices.push_back(std::move(bits));
    }
    return it->second;
  };

  double split_width = -1.0;
  std::vector<std::size_t> unknown;
  for (const std::int32_t e : piece.Open) {
    const std::int32_t k = e / m;
    const std::int32_t l = e % m;
    const Interval* Pk = P.Row(k);
    Bits grows(words, 0);  // bit v: the element does not decrease along Varying[v]
    Bits falls(words, 0);  // bit v: the element does not increase along Varying[v]
    Interval remainder;
    unknown.clear();
    for (std::size_t v = 0; v < count; ++v) {
      const std::int32_t i = d.Varying[v] / n;
      const std::int32_t j = d.Varying[v] % n;
      Interval D = -(Pk[i] * P.Row(j)[l]);
      if (m != n) {
        D = D + f.Q.Row(k)[j] * f.R.Row(i)[l];
      }
      if (D.LBound >= 0.0) {
        SetBit(grows, v);
      } else if (D.UBound <= 0.0) {
        SetBit(falls, v);
      } else {
        unknown.push_back(v);
        remainder = remainder + Interval(Magnitude(D)) * radii[v];
      }
    }
    const bool decided = remainder.UBound <= negligible;
    const bool split = !decided && unknown.size() <= static_cast<std::size_t>(levels_left);
    if (split) {
      d.Undecided.push_back(e);
      for (const std::size_t v : unknown) {
        if (widths[v] > split_width || (widths[v] == split_width && d.Varying[v] < d.SplitEntry)) {
          split_width = widths[v];
          d.SplitEntry = d.Varying[v];
        }
      }
    }
    if (!split) {
      // Low vertex: upper bounds where the element falls; high vertex: where it grows. The
      // entries of unknown sign sit at their midpoints in both.
      Bits low(2 * words, 0);
      Bits high(2 * words, 0);
      for (std::size_t w = 0; w < words; ++w) {
        low[w] = falls[w];
        high[w] = grows[w];
      }
      for (const std::size_t v : unknown) {
        SetBit(low, words * 64 + v);
        SetBit(high, words * 64 + v);
      }
      d.Bounded.push_back(e);
      d.LowVertex.push_back(vertex(std::move(low)));
      d.HighVertex.push_back(vertex(std::move(high)));
      d.Remainder.push_back(remainder.UBound);
      d.Decided.push_back(decided ? 1 : 0);
    }
    CheckpointReached();
  }
  return d;
}

IntervalMatrix VertexMatrix(const IntervalMatrix& box, const Decision& d, const Bits& bits) {
  IntervalMatrix point(box);
  const std::int32_t n = box.ColSize();
  const std::size_t centre_bits = bits.size() / 2 * 64;
  for (std::size_t v = 0; v < d.Varying.size(); ++v) {
    Interval& x = point.Row(d.Varying[v] / n)[d.Varying[v] % n];
    x = Interval(BitAt(bits, centre_bits + v) ? d.Centre[v] : BitAt(bits, v) ? x.UBound : x.LBound);
  }
  return point;
}

// The enclosure of a piece: its own augmented system, narrowed by its parent's enclosure.
// When the piece's own system cannot be proved, the parent's enclosure holds for it still.
IntervalMatrix PieceEnclosure(const IntervalMatrix& box, const IntervalMatrix& parent) {
  try {
    return Intersect(PseudoInverseAugmented(box), parent);
  } catch (const NumericError& error) {
    if (std::string_view(error.what()) != kEnclosureNotVerified) {
      throw;
    }
    return parent;
  }
}

// The hull of one element as gathered so far.
struct ElementHull {
  double OuterLow = Infinity;    // below the hull's lower end
  double OuterHigh = -Infinity;  // above the hull's upper end
  double InnerLow = Infinity;    // above the hull's lower end
  double InnerHigh = -Infinity;  // below the hull's upper end
  bool Sharp = true;

  void Join(const Interval& part) {
    OuterLow = std::min(OuterLow, part.LBound);
    OuterHigh = std::max(OuterHigh, part.UBound);
  }
};

// The hull of a tall A by monotonicity. A non-null `start` (n x m) contains A+ over the whole
// box and narrows the enclosure of A that the derivative is bounded with. `sharp` receives,
// per element k * m + l, whether it was proved monotone on every piece.
SharpHullResult HullTall(const IntervalMatrix& A, const SharpHullOptions& options,
                         const IntervalMatrix* start, std::vector<char>& sharp) {
  const std::int32_t m = A.RowSize();
  const std::int32_t n = A.ColSize();
  SharpHullResult result;
  result.Stats.Elements = static_cast<std::int64_t>(n) * m;
  std::vector<ElementHull> hull(static_cast<std::size_t>(n) * m);

  std::vector<Piece> level(1);
  level[0].Box = A;
  level[0].Open.resize(hull.size());
  for (std::size_t e = 0; e < hull.size(); ++e) {
    level[0].Open[e] = static_cast<std::int32_t>(e);
  }
  RunTasks(1, options, [&](std::size_t) {
    level[0].Enclosure =
        start != nullptr ? Intersect(PseudoInverseAugmented(A), *start) : PseudoInverseAugmented(A);
  });

  while (!level.empty()) {
    std::vector<Decision> decisions(level.size());
    RunTasks(level.size(), options, [&](std::size_t p) {
      decisions[p] = Decide(level[p], std::max(options.MaxDepth - level[p].Depth, 0));
    });

    // The vertices of all pieces, each evaluated once; each keeps only the bounds its elements
    // need. A vertex whose enclosure cannot be proved gives no bounds, and its elements fall
    // back on their piece's enclosure.
    struct Use {
      std::size_t Piece;
      std::size_t Bounded;  // index into the piece's Bounded
      bool High;
    };
    std::vector<std::pair<std::size_t, std::size_t>> vertices;  // (piece, vertex)
    std::vector<std::vector<Use>> uses;
    std::vector<std::size_t> first_vertex(level.size());
    std::vector<std::vector<double>> low_value(level.size());
    std::vector<std::vector<double>> high_value(level.size());
    for (std::size_t p = 0; p < level.size(); ++p) {
      const Decision& d = decisions[p];
      first_vertex[p] = vertices.size();
      for (std::size_t v = 0; v < d.Vertices.size(); ++v) {
        vertices.emplace_back(p, v);
      }
      uses.resize(vertices.size());
      for (std::size_t r = 0; r < d.Bounded.size(); ++r) {
        uses[first_vertex[p] + d.LowVertex[r]].push_back({p, r, false});
        uses[first_vertex[p] + d.HighVertex[r]].push_back({p, r, true});
      }
      low_value[p].resize(d.Bounded.size());
      high_value[p].resize(d.Bounded.size());
    }
    std::vector<char> proved(vertices.size(), 0);
    std::mutex mutex;
    RunTasks(vertices.size(), options, [&](std::size_t t) {
      const auto [p, v] = vertices[t];
      IntervalMatrix value;
      try {
        value = PseudoInverseAugmented(
            VertexMatrix(level[p].Box, decisions[p], decisions[p].Vertices[v]));
      } catch (const NumericError& error) {
        if (std::string_view(error.what()) != kEnclosureNotVerified) {
          throw;
        }
        return;
      }
      const std::lock_guard<std::mutex> lock(mutex);
      for (std::int32_t k = 0; k < n; ++k) {
        const Interval* row = value.Row(k);
        for (std::int32_t l = 0; l < m; ++l) {
          ElementHull& h = hull[static_cast<std::size_t>(k) * m + l];
          h.InnerLow = std::min(h.InnerLow, row[l].UBound);
          h.InnerHigh = std::max(h.InnerHigh, row[l].LBound);
        }
      }
      for (const Use& use : uses[t]) {
        const std::int32_t e = decisions[use.Piece].Bounded[use.Bounded];
        const Interval x = value.Row(e / m)[e % m];
        if (use.High) {
          high_value[use.Piece][use.Bounded] = x.UBound;
        } else {
          low_value[use.Piece][use.Bounded] = x.LBound;
        }
      }
      proved[t] = 1;
    });
    result.Stats.VertexEvaluations += static_cast<std::int64_t>(vertices.size());

    std::vector<Piece> next;
    for (std::size_t p = 0; p < level.size(); ++p) {
      const Piece& piece = level[p];
      const Decision& d = decisions[p];
      for (std::size_t r = 0; r < d.Bounded.size(); ++r) {
        const std::int32_t k = d.Bounded[r] / m;
        const std::int32_t l = d.Bounded[r] % m;
        ElementHull& h = hull[static_cast<std::size_t>(d.Bounded[r])];
        const std::size_t low = first_vertex[p] + d.LowVertex[r];
        const std::size_t high = first_vertex[p] + d.HighVertex[r];
        const Interval own = piece.Enclosure.Row(k)[l];
        if (proved[low] != 0 && proved[high] != 0) {
          // The minimum lies within the remainder below the low vertex's enclosure, the
          // maximum within it above the high one's.
          const Interval remainder(d.Remainder[r]);
          h.Join(Intersect(Interval((Interval(low_value[p][r]) - remainder).LBound,
                                    (Interval(high_value[p][r]) + remainder).UBound),
                           own));
          h.Sharp = h.Sharp && d.Decided[r] != 0;
        } else {
          h.Join(own);
          h.Sharp = false;
        }
      }
      if (d.Undecided.empty()) {
        continue;
      }
      Piece lower;
      Piece upper;
      SplitWidest(piece.Box, lower.Box, upper.Box, d.SplitEntry / n, d.SplitEntry % n);
      for (Piece* half : {&lower, &upper}) {
        half->Enclosure = piece.Enclosure;
        half->Open = d.Undecided;
        half->Depth = piece.Depth + 1;
      }
      next.push_back(std::move(lower));
      next.push_back(std::move(upper));
      ++result.Stats.PiecesSplit;
    }
    level = std::move(next);
    if (!level.empty()) {
      RunTasks(level.size(), options, [&](std::size_t p) {
        level[p].Enclosure = PieceEnclosure(level[p].Box, level[p].Enclosure);
      });
    }
  }

  result.Outer = IntervalMatrix(n, m);
  result.Inner = InnerMatrix(n, m);
  sharp.assign(hull.size(), 0);
  for (std::int32_t k = 0; k < n; ++k) {
    for (std::int32_t l = 0; l < m; ++l) {
      const ElementHull& h = hull[static_cast<std::size_t>(k) * m + l];
      const Interval outer(h.OuterLow, h.OuterHigh);
      result.Outer.Row(k)[l] = outer;
      if (h.Sharp) {
        ++result.Stats.ProvedSharp;
        sharp[static_cast<std::size_t>(k) * m + l] = 1;
      }
      if (h.InnerLow <= h.InnerHigh) {
        const Interval inner(h.InnerLow, h.InnerHigh);
        result.Inner.Row(k)[l] = inner;
        if (inner.Width() > 0.0) {
          const double ratio = outer.Width() / inner.Width();
          result.Stats.LargestRatio = std::max(result.Stats.LargestRatio.value_or(ratio), ratio);
        }
      }
    }
  }
  return result;
}

double MaxMagnitude(const IntervalMatrix& a) {
  double scale = 0.0;
  for (std::int32_t k = 0; k < a.RowSize(); ++k) {
    for (std::int32_t l = 0; l < a.ColSize(); ++l) {
      scale = std::max(scale, Magnitude(a.Row(k)[l]));
    }
  }
  return scale;
}

// Counts an element as sharp when its outer and inner widths differ by no more than
// `negligible` (an element without an inner interval: when its outer width is that small),
// and takes its outer / inner width into the largest ratio.
void CountSharp(const Interval& outer, const std::optional<Interval>& inner, double negligible,
                SharpHullStats& stats) {
  const double inner_width = inner ? inner->Width() : 0.0;
  if ((Interval(outer.Width()) - Interval(inner_width)).UBound <= negligible) {
    ++stats.ProvedSharp;
  }
  if (inner && inner->Width() > 0.0) {
    const double ratio = outer.Width() / inner->Width();
    stats.LargestRatio = std::max(stats.LargestRatio.value_or(ratio), ratio);
  }
}

// True when every element of the parametric result has an inner interval and an outer one at
// most kVertexNarrowingRatio times as wide. Beyond that the enclosures of the derivative's
// factors are too wide to prove its signs, and the vertices would narrow nothing.
bool WithinVertexRatio(const ParametricResult& parametric) {
  for (std::int32_t k = 0; k < parametric.Outer.RowSize(); ++k) {
    for (std::int32_t l = 0; l < parametric.Outer.ColSize(); ++l) {
      const std::optional<Interval>& inner = parametric.Inner.Row(k)[l];
      if (!inner ||
          !(parametric.Outer.Row(k)[l].Width() <= kVertexNarrowingRatio * inner->Width())) {
        return false;
      }
    }
  }
  return true;
}

// The parametric enclosure of a tall A, narrowed by the derivative signs and the vertices they
// name (VertexNarrowing) when A has at most options.VertexElements elements; a column of the
// result per task. Sets narrowed when it was.
ParametricResult NarrowedParametric(const IntervalMatrix& A, const SharpHullOptions& options,
                                    bool& narrowed) {
  ParametricResult parametric;
  DerivativeFactors factors;
  RunTasks(1, options, [&](std::size_t) { parametric = ParametricPseudoInverseTall(A, factors); });
  const std::int64_t elements = static_cast<std::int64_t>(A.RowSize()) * A.ColSize();
  const double order = static_cast<double>(A.RowSize()) + A.ColSize();
  if (elements > options.VertexElements ||
      static_cast<double>(elements) * order * order > kVertexNarrowingWork ||
      factors.PMid.Rows() != A.ColSize() || !WithinVertexRatio(parametric)) {
    return parametric;
  }
  const VertexNarrowing narrowing(A, &parametric.Outer, factors);
  if (!narrowing.Usable()) {
    return parametric;
  }
  RunTasks(static_cast<std::size_t>(A.RowSize()), options, [&](std::size_t j) {
    narrowing.NarrowColumn(static_cast<std::int32_t>(j), parametric.Outer, parametric.Inner);
  });
  narrowed = true;
  return parametric;
}

// The hull from the parametric enclosure (narrowed by vertices where that pays), a wide A
// through A^T: its outer enclosure and its proved inner intervals. Elements whose outer and
// inner widths differ by no more than the rounding of the enclosures (an element without an
// inner interval: whose outer width is that small) count as sharp. Sets narrowed as
// NarrowedParametric does.
SharpHullResult ParametricHull(const IntervalMatrix& A, const SharpHullOptions& options,
                               bool& narrowed) {
  ParametricResult parametric =
      A.RowSize() >= A.ColSize() ? NarrowedParametric(A, options, narrowed)
                                 : Transposed(NarrowedParametric(Transpose(A), options, narrowed));
  SharpHullResult result;
  result.Stats.Elements = static_cast<std::int64_t>(A.RowSize()) * A.ColSize();
  result.Stats.VertexEvaluations = 1;
  const double negligible = kNegligibleRemainder * MaxMagnitude(parametric.Outer);
  for (std::int32_t k = 0; k < parametric.Outer.RowSize(); ++k) {
    for (std::int32_t l = 0; l < parametric.Outer.ColSize(); ++l) {
      CountSharp(parametric.Outer.Row(k)[l], parametric.Inner.Row(k)[l], negligible, result.Stats);
    }
  }
  result.Outer = std::move(parametric.Outer);
  result.Inner = std::move(parametric.Inner);
  return result;
}

// The hull by monotonicity, a wide A through A^T; `start` (n x m, or null) and `sharp` (per
// element k * m + l of the n x m result) as in HullTall.
SharpHullResult MonotoneHull(const IntervalMatrix& A, const SharpHullOptions& options,
                             const IntervalMatrix* start, std::vector<char>& sharp) {
  if (A.RowSize() >= A.ColSize()) {
    return HullTall(A, options, start, sharp);
  }
  // The pseudo-inverse of A^T is the transpose of that of A, element by element.
  IntervalMatrix start_tall;
  if (start != nullptr) {
    start_tall = Transpose(*start);
  }
  std::vector<char> tall_sharp;
  SharpHullResult tall =
      HullTall(Transpose(A), options, start != nullptr ? &start_tall : nullptr, tall_sharp);
  sharp.assign(tall_sharp.size(), 0);
  for (std::int32_t i = 0; i < A.ColSize(); ++i) {
    for (std::int32_t j = 0; j < A.RowSize(); ++j) {
      sharp[static_cast<std::size_t>(i) * A.RowSize() + j] =
          tall_sharp[static_cast<std::size_t>(j) * A.ColSize() + i];
    }
  }
  SharpHullResult result;
  result.Stats = tall.Stats;
  result.Outer = Transpose(tall.Outer);
  result.Inner = InnerMatrix(A.ColSize(), A.RowSize());
  for (std::int32_t i = 0; i < A.ColSize(); ++i) {
    for (std::int32_t j = 0; j < A.RowSize(); ++j) {
      result.Inner.Row(i)[j] = tall.Inner.Row(j)[i];
    }
  }
  return result;
}

// The parametric hull narrowed by monotonicity: outer intervals intersected, inner intervals
// joined (both lie inside the range of the element, which is an interval, so their hull does
// too). Sharp are the elements proved monotone (`sharp`, per element as in HullTall) and those
// whose joined outer and inner widths differ by rounding alone.
SharpHullResult Refine(const SharpHullResult& parametric, const SharpHullResult& monotone,
                       const std::vector<char>& sharp) {
  SharpHullResult result;
  result.Stats = monotone.Stats;
  result.Stats.VertexEvaluations += parametric.Stats.VertexEvaluations;
  result.Stats.ProvedSharp = 0;
  result.Stats.LargestRatio.reset();
  result.Outer = Intersect(parametric.Outer, monotone.Outer);
  result.Inner = InnerMatrix(result.Outer.RowSize(), result.Outer.ColSize());
  const double negligible = kNegligibleRemainder * MaxMagnitude(result.Outer);
  for (std::int32_t k = 0; k < result.Outer.RowSize(); ++k) {
    for (std::int32_t l = 0; l < result.Outer.ColSize(); ++l) {
      std::optional<Interval> inner = parametric.Inner.Row(k)[l];
      if (const std::optional<Interval>& other = monotone.Inner.Row(k)[l]; other) {
        inner = inner ? Interval(std::min(inner->LBound, other->LBound),
                                 std::max(inner->UBound, other->UBound))
                      : *other;
      }
      result.Inner.Row(k)[l] = inner;
      SharpHullStats counted;
      CountSharp(result.Outer.Row(k)[l], inner, negligible, counted);
      if (counted.ProvedSharp != 0 ||
          sharp[static_cast<std::size_t>(k) * result.Outer.ColSize() + l] != 0) {
        ++result.Stats.ProvedSharp;
      }
      if (counted.LargestRatio) {
        result.Stats.LargestRatio =
            std::max(result.Stats.LargestRatio.value_or(0.0), *counted.LargestRatio);
      }
    }
  }
  return result;
}

// The hull of a matrix with rows and columns: for a large interval matrix that fits it the
// parametric enclosure, narrowed by the vertices of the derivative signs over the whole box, or
// where that did not run, by monotonicity on pieces where that is likely to pay (a matrix of
// at most kMonotoneRefineElements elements whose parametric outer and inner intervals already
// agree to kMonotoneRefineRatio); otherwise the hull of the derivative signs.
SharpHullResult HullAnyShape(const IntervalMatrix& A, const SharpHullOptions& options) {
  const std::int64_t elements = static_cast<std::int64_t>(A.RowSize()) * A.ColSize();
  if (elements <= options.MonotoneElements || !ParametricFits(A.RowSize(), A.ColSize()) ||
      MaxWidth(A) == 0.0) {
    std::vector<char> sharp;
    return MonotoneHull(A, options, nullptr, sharp);
  }
  bool narrowed = false;
  SharpHullResult parametric = ParametricHull(A, options, narrowed);
  if (narrowed || elements > options.MonotoneRefineElements ||
      parametric.Stats.ProvedSharp == elements || !parametric.Stats.LargestRatio ||
      *parametric.Stats.LargestRatio > kMonotoneRefineRatio) {
    return parametric;
  }
  std::vector<char> sharp;
  const SharpHullResult monotone = MonotoneHull(A, options, &parametric.Outer, sharp);
  return Refine(parametric, monotone, sharp);
}
}  // namespace

SharpHullResult SharpHull(const IntervalMatrix& A, const SharpHullOptions& options) {
  const FloatStateGuard state;
  if (options.Progress != nullptr) {
    options.Progress->Start(0);
  }
  if (options.Stop.stop_requested()) {
    throw Cancelled();
  }
  if (A.RowSize() == 0 || A.ColSize() == 0) {
    SharpHullResult empty;
    empty.Outer = IntervalMatrix(A.ColSize(), A.RowSize());
    empty.Inner = InnerMatrix(A.ColSize(), A.RowSize());
    return empty;
  }
  std::exception_ptr first;
  try {
    return HullAnyShape(A, options);
  } catch (const NumericError& error) {
    if (std::string_view(error.what()) != kEnclosureNotVerified) {
      throw;
    }
    first = std::current_exception();
  }
  // The enclosure of A was refused: once more on 2^s A, whose products stay within the double
  // range. The hull of the pseudo-inverses of 2^s A is 2^-s times that of A, so the outer
  // bounds scale back outward and the inner ones inward.
  const int s = ScalingExponent(A);
  if (s == 0) {
    std::rethrow_exception(first);
  }
  SharpHullResult result;
  try {
    result = HullAnyShape(ScaleOutward(A, s), options);
  } catch (const NumericError& error) {
    if (std::string_view(error.what()) != kEnclosureNotVerified) {
      throw;
    }
    std::rethrow_exception(first);
  }
  result.Outer = ScaleOutward(result.Outer, s);
  for (std::int32_t k = 0; k < result.Inner.RowSize(); ++k) {
    std::optional<Interval>* row = result.Inner.Row(k);
    for (std::int32_t l = 0; l < result.Inner.ColSize(); ++l) {
      if (row[l]) {
        row[l] = ScaleInward(*row[l], s);
      }
    }
  }
  return result;
}

}  // namespace velstrand

// EnclosureChecks: building small test matrices and comparing enclosures, shared by the pinv tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <velstrand/interval/Interval.h>
#include <velstrand/matrix/Matrix.h>
#include <velstrand/text/RealText.h>
#include "ExactRational.h"
#include "support/Samples.h"

namespace velstrand::test {

inline IntegerMatrix ToInteger(const Rows& a) {
  IntegerMatrix r;
  for (const auto& row : a) r.emplace_back(row.begin(), row.end());
  return r;
}

// The point matrix of the given rows.
inline IntervalMatrix Points(const std::vector<std::vector<double>>& rows) {
  IntervalMatrix a(static_cast<std::int32_t>(rows.size()),
                   static_cast<std::int32_t>(rows[0].size()));
  for (std::int32_t i = 0; i < a.RowSize(); ++i) {
    for (std::int32_t j = 0; j < a.ColSize(); ++j) a.Row(i)[j] = Interval(rows[i][j]);
  }
  return a;
}

inline IntervalMatrix Intervals(std::initializer_list<std::initializer_list<Interval>> rows) {
  IntervalMatrix a(static_cast<std::int32_t>(rows.size()),
                   static_cast<std::int32_t>(rows.begin()->size()));
  std::int32_t i = 0;
  for (const auto& row : rows) {
    std::int32_t j = 0;
    for (const Interval& x : row) a.Row(i)[j++] = x;
    ++i;
  }
  return a;
}

// Bit-for-bit equality of every bound (the sign of a zero bound aside).
inline void ExpectSame(const IntervalMatrix& actual, const IntervalMatrix& expected) {
  ASSERT_EQ(actual.RowSize(), expected.RowSize());
  ASSERT_EQ(actual.ColSize(), expected.ColSize());
  for (std::int32_t i = 0; i < actual.RowSize(); ++i) {
    for (std::int32_t j = 0; j < actual.ColSize(); ++j) {
      EXPECT_EQ(actual.At(i, j).LBound, expected.At(i, j).LBound) << "(" << i << "," << j << ")";
      EXPECT_EQ(actual.At(i, j).UBound, expected.At(i, j).UBound) << "(" << i << "," << j << ")";
    }
  }
}

// Every bound equal bit for bit, the sign of a zero included.
inline void ExpectIdentical(const IntervalMatrix& actual, const IntervalMatrix& expected) {
  ASSERT_EQ(actual.RowSize(), expected.RowSize());
  ASSERT_EQ(actual.ColSize(), expected.ColSize());
  for (std::int32_t i = 0; i < actual.RowSize(); ++i) {
    EXPECT_EQ(std::memcmp(actual.Row(i), expected.Row(i),
                          sizeof(Interval) * static_cast<std::size_t>(actual.ColSize())),
              0)
        << "row " << i;
  }
}

// Every element of the enclosure p contains the element of the exact pseudo-inverse.
inline void ExpectEncloses(const IntervalMatrix& p, const RationalMatrix& exact) {
  ASSERT_EQ(static_cast<std::size_t>(p.RowSize()), exact.size());
  ASSERT_EQ(static_cast<std::size_t>(p.ColSize()), exact[0].size());
  for (std::int32_t i = 0; i < p.RowSize(); ++i) {
    for (std::int32_t j = 0; j < p.ColSize(); ++j) {
      const Interval x = p.At(i, j);
      const Rational& r = exact[i][j];
      EXPECT_LE(CompareDoubleRational(x.LBound, r), 0)
          << "(" << i << "," << j << ") " << FifteenDigitIntervalText(x) << " misses "
          << static_cast<double>(r.Num()) / static_cast<double>(r.Den());
      EXPECT_GE(CompareDoubleRational(x.UBound, r), 0)
          << "(" << i << "," << j << ") " << FifteenDigitIntervalText(x) << " misses "
          << static_cast<double>(r.Num()) / static_cast<double>(r.Den());
    }
  }
}

// Every element of inner lies within the matching element of outer.
inline void ExpectWithin(const IntervalMatrix& inner, const IntervalMatrix& outer) {
  ASSERT_EQ(inner.RowSize(), outer.RowSize());
  ASSERT_EQ(inner.ColSize(), outer.ColSize());
  for (std::int32_t i = 0; i < inner.RowSize(); ++i) {
    for (std::int32_t j = 0; j < inner.ColSize(); ++j) {
      EXPECT_TRUE(outer.At(i, j).Contains(inner.At(i, j)))
          << "(" << i << "," << j << ") " << FifteenDigitIntervalText(inner.At(i, j))
          << " not within " << FifteenDigitIntervalText(outer.At(i, j));
    }
  }
}

// The exact pseudo-inverses of the centre a and of vertex matrices of [a - 1/64, a + 1/64]
// (scaled by 64 to integers): all 2^(mn) vertices for up to max_all_elements elements, a
// spread of 64 otherwise.
inline std::vector<RationalMatrix> CentreAndVertices(const Rows& a, std::size_t max_all_elements) {
  const std::size_t m = a.size();
  const std::size_t n = a[0].size();
  std::vector<RationalMatrix> exacts{ExactPseudoInverse(ToInteger(a))};
  const std::size_t elements = m * n;
  const bool all = elements <= max_all_elements;
  const unsigned long long patterns = all ? (1ULL << elements) : 64;
  for (unsigned long long k = 0; k < patterns; ++k) {
    const unsigned long long pattern =
        all ? k : (k * 2654435761ULL) ^ (k << (max_all_elements - 1));
    IntegerMatrix vertex = detail::Scaled(ToInteger(a), 64);
    for (std::size_t e = 0; e < elements; ++e) {
      vertex[e / n][e % n] += ((pattern >> e) & 1) != 0 ? -1 : 1;
    }
    exacts.push_back(ExactPseudoInverse(vertex, 64));
  }
  return exacts;
}

struct FullRankCase {
  const char* name;
  Rows a;
};

// Full column rank (tall), nonsingular (square) and full row rank (wide) integer matrices
// that stay so throughout [a - 1/64, a + 1/64].
inline const FullRankCase kFullRankCases[] = {
    {"1x1", {{3}}},
    {"single column", {{2}, {-1}, {2}}},
    {"single row", {{3, 4, 12}}},
    {"tall 3x2", {{1, 0}, {1, 1}, {1, 2}}},
    {"tall 4x3", {{1, -2, 3}, {0, 1, -1}, {2, 2, 1}, {-3, 0, 1}}},
    {"square 2x2", {{1, 2}, {3, 4}}},
    {"square 3x3", {{4, 1, 0}, {1, 4, 1}, {0, 1, 4}}},
    {"wide 2x3", {{1, 2, 3}, {4, 5, 6}}},
    {"wide 2x4", {{1, 0, -1, 2}, {3, 1, 0, -2}}},
};

}  // namespace velstrand::test

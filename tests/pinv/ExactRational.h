// ExactRational: exact rationals, their exact comparison with doubles, exact pseudo-inverses.
#pragma once

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace velstrand::test {

// A reduced fraction num / den with den > 0 over 128-bit integers. Every operation checks for
// overflow and throws std::overflow_error rather than giving a wrong value.
class Rational {
 public:
  using Int = __int128;

  Rational() = default;
  Rational(Int n, Int d) : num_(n), den_(d) { Normalize(); }

  Int Num() const { return num_; }
  Int Den() const { return den_; }
  bool IsZero() const { return num_ == 0; }

  friend Rational operator+(const Rational& x, const Rational& y) {
    return Rational(Add(Mul(x.num_, y.den_), Mul(y.num_, x.den_)), Mul(x.den_, y.den_));
  }
  friend Rational operator-(const Rational& x, const Rational& y) { return x + (-y); }
  friend Rational operator-(const Rational& x) { return Rational(-x.num_, x.den_); }
  friend Rational operator*(const Rational& x, const Rational& y) {
    return Rational(Mul(x.num_, y.num_), Mul(x.den_, y.den_));
  }
  friend Rational operator/(const Rational& x, const Rational& y) {
    if (y.num_ == 0) {
      throw std::domain_error("division by zero");
    }
    return Rational(Mul(x.num_, y.den_), Mul(x.den_, y.num_));
  }

 private:
  static Int Mul(Int a, Int b) {
    Int r;
    if (__builtin_mul_overflow(a, b, &r)) {
      throw std::overflow_error("rational overflow");
    }
    return r;
  }
  static Int Add(Int a, Int b) {
    Int r;
    if (__builtin_add_overflow(a, b, &r)) {
      throw std::overflow_error("rational overflow");
    }
    return r;
  }
  static Int Abs(Int a) { return a < 0 ? -a : a; }
  void Normalize() {
    if (den_ == 0) {
      throw std::domain_error("zero denominator");
    }
    if (den_ < 0) {
      num_ = -num_;
      den_ = -den_;
    }
    Int a = Abs(num_);
    Int b = den_;
    while (b != 0) {
      const Int t = a % b;
      a = b;
      b = t;
    }
    if (a > 1) {
      num_ /= a;
      den_ /= a;
    }
  }

  Int num_ = 0;
  Int den_ = 1;
};

// The sign of d - r, exactly: -1, 0 or +1, for every double d (infinite d compares beyond
// every rational). Bounds far from r are decided by their binary exponents; close ones by
// integer arithmetic on d = M * 2^e, whose operands then stay within 128 bits.
inline int CompareDoubleRational(double d, const Rational& r) {
  using Int = Rational::Int;
  if (std::isinf(d)) {
    return d > 0 ? 1 : -1;
  }
  const int sign_d = d > 0 ? 1 : (d < 0 ? -1 : 0);
  const int sign_r = r.Num() > 0 ? 1 : (r.Num() < 0 ? -1 : 0);
  if (sign_d != sign_r || sign_d == 0) {
    return sign_d > sign_r ? 1 : (sign_d < sign_r ? -1 : 0);
  }
  auto bit_length = [](Int v) {
    int bits = 0;
    for (; v != 0; v >>= 1) ++bits;
    return bits;
  };
  const Int p = r.Num() < 0 ? -r.Num() : r.Num();
  const Int q = r.Den();
  const int P = bit_length(p);  // 2^(P-1) <= p < 2^P
  const int Q = bit_length(q);
  if (P > 120 || Q > 70) {
    throw std::overflow_error("rational too large to compare");
  }
  int E = 0;
  const double mantissa = std::frexp(std::fabs(d), &E);  // 2^(E-1) <= |d| < 2^E
  int magnitude = 0;                                     // the sign of |d| - p / q
  if (E - 1 >= P - Q + 1) {
    magnitude = 1;
  } else if (E <= P - Q - 1) {
    magnitude = -1;
  } else {
    const Int M = static_cast<Int>(std::ldexp(mantissa, 53));
    const int e = E - 53;  // |d| = M * 2^e
    Int lhs = M * q;
    Int rhs = p;
    if (e >= 0) {
      lhs <<= e;
    } else {
      rhs <<= -e;
    }
    magnitude = lhs > rhs ? 1 : (lhs < rhs ? -1 : 0);
  }
  return sign_d * magnitude;
}

using RationalMatrix = std::vector<std::vector<Rational>>;
using IntegerMatrix = std::vector<std::vector<Rational::Int>>;

namespace detail {

inline Rational::Int CheckedMul(Rational::Int a, Rational::Int b) {
  Rational::Int r;
  if (__builtin_mul_overflow(a, b, &r)) {
    throw std::overflow_error("integer overflow");
  }
  return r;
}

inline Rational::Int CheckedAdd(Rational::Int a, Rational::Int b) {
  Rational::Int r;
  if (__builtin_add_overflow(a, b, &r)) {
    throw std::overflow_error("integer overflow");
  }
  return r;
}

inline IntegerMatrix Multiply(const IntegerMatrix& a, const IntegerMatrix& b) {
  const std::size_t cols = b.empty() ? 0 : b[0].size();
  IntegerMatrix r(a.size(), std::vector<Rational::Int>(cols, 0));
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < cols; ++j) {
      for (std::size_t k = 0; k < b.size(); ++k) {
        r[i][j] = CheckedAdd(r[i][j], CheckedMul(a[i][k], b[k][j]));
      }
    }
  }
  return r;
}

inline IntegerMatrix Transposed(const IntegerMatrix& a) {
  const std::size_t cols = a.empty() ? 0 : a[0].size();
  IntegerMatrix t(cols, std::vector<Rational::Int>(a.size()));
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < cols; ++j) t[j][i] = a[i][j];
  }
  return t;
}

inline IntegerMatrix Scaled(const IntegerMatrix& a, Rational::Int f) {
  IntegerMatrix r = a;
  for (auto& row : r) {
    for (auto& v : row) v = CheckedMul(v, f);
  }
  return r;
}

// Indices of the pivot columns of a, found by exact elimination: they are linearly
// independent and span the column space.
inline std::vector<std::size_t> PivotColumns(const IntegerMatrix& a) {
  std::vector<std::vector<Rational>> w(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (const Rational::Int v : a[i]) w[i].emplace_back(v, 1);
  }
  std::vector<std::size_t> pivots;
  std::size_t row = 0;
  const std::size_t cols = a.empty() ? 0 : a[0].size();
  for (std::size_t col = 0; col < cols && row < w.size(); ++col) {
    std::size_t p = row;
    while (p < w.size() && w[p][col].IsZero()) ++p;
    if (p == w.size()) {
      continue;
    }
    std::swap(w[p], w[row]);
    for (std::size_t i = row + 1; i < w.size(); ++i) {
      const Rational f = w[i][col] / w[row][col];
      for (std::size_t j = col; j < cols; ++j) w[i][j] = w[i][j] - f * w[row][j];
    }
    pivots.push_back(col);
    ++row;
  }
  return pivots;
}

inline Rational::Int Determinant(const IntegerMatrix& a) {
  const std::size_t n = a.size();
  if (n == 1) {
    return a[0][0];
  }
  Rational::Int det = 0;
  for (std::size_t j = 0; j < n; ++j) {
    IntegerMatrix minor;
    for (std::size_t i = 1; i < n; ++i) {
      std::vector<Rational::Int> r;
      for (std::size_t k = 0; k < n; ++k) {
        if (k != j)
          r.push_back(a[i][k]);
      }
      minor.push_back(r);
    }
    const Rational::Int term = CheckedMul(a[0][j], Determinant(minor));
    det = CheckedAdd(det, j % 2 == 0 ? term : -term);
  }
  return det;
}

// The adjugate: adj(a) * a = det(a) * identity.
inline IntegerMatrix Adjugate(const IntegerMatrix& a) {
  const std::size_t n = a.size();
  IntegerMatrix adj(n, std::vector<Rational::Int>(n, 1));
  if (n == 1) {
    return adj;
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      IntegerMatrix minor;
      for (std::size_t r = 0; r < n; ++r) {
        if (r == i)
          continue;
        std::vector<Rational::Int> row;
        for (std::size_t c = 0; c < n; ++c) {
          if (c != j)
            row.push_back(a[r][c]);
        }
        minor.push_back(row);
      }
      const Rational::Int cofactor = Determinant(minor);
      adj[j][i] = (i + j) % 2 == 0 ? cofactor : -cofactor;
    }
  }
  return adj;
}

}  // namespace detail

// The Moore-Penrose pseudo-inverse of the rational matrix W / scale, for an integer m x n
// matrix W (m, n >= 1) and scale > 0, in exact arithmetic. With F the pivot columns and G
// the pivot rows of W (bases of its column and row spaces), W+ = G^T (F^T W G^T)^-1 F^T,
// and (W / scale)+ = scale * W+. The result is checked against the four Penrose conditions
// in integer arithmetic; a failed check or an overflow throws.
inline RationalMatrix ExactPseudoInverse(const IntegerMatrix& W, Rational::Int scale = 1) {
  using detail::Multiply;
  using detail::Transposed;
  using Int = Rational::Int;
  const std::size_t m = W.size();
  const std::size_t n = W[0].size();
  const std::vector<std::size_t> columns = detail::PivotColumns(W);
  const std::vector<std::size_t> rows = detail::PivotColumns(Transposed(W));
  const std::size_t r = columns.size();

  // W+ = N / d with N integer.
  IntegerMatrix N(n, std::vector<Int>(m, 0));
  Int d = 1;
  if (r > 0) {
    IntegerMatrix F(m, std::vector<Int>(r));
    IntegerMatrix G(r, std::vector<Int>(n));
    for (std::size_t k = 0; k < r; ++k) {
      for (std::size_t i = 0; i < m; ++i) F[i][k] = W[i][columns[k]];
      for (std::size_t j = 0; j < n; ++j) G[k][j] = W[rows[k]][j];
    }
    const IntegerMatrix M = Multiply(Multiply(Transposed(F), W), Transposed(G));
    d = detail::Determinant(M);
    N = Multiply(Multiply(Transposed(G), detail::Adjugate(M)), Transposed(F));
    Int g = d < 0 ? -d : d;
    for (const auto& row : N) {
      for (Int v : row) {
        v = v < 0 ? -v : v;
        while (v != 0) {
          const Int t = g % v;
          g = v;
          v = t;
        }
      }
    }
    if (d < 0)
      g = -g;
    d /= g;
    for (auto& row : N) {
      for (auto& v : row) v /= g;
    }
  }

  const IntegerMatrix WN = Multiply(W, N);
  const IntegerMatrix NW = Multiply(N, W);
  if (Multiply(WN, W) != detail::Scaled(W, d) || Multiply(NW, N) != detail::Scaled(N, d) ||
      Transposed(WN) != WN || Transposed(NW) != NW) {
    throw std::logic_error("reference pseudo-inverse fails the Penrose conditions");
  }

  RationalMatrix result(n, std::vector<Rational>(m));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < m; ++j)
      result[i][j] = Rational(detail::CheckedMul(N[i][j], scale), d);
  }
  return result;
}

}  // namespace velstrand::test

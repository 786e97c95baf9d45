// VectorCol and VectorRow: matrices of one column and of one row, with shape-checked conversions.
#pragma once

#include <velstrand/matrix/Matrix.h>

namespace velstrand {

// An m x 1 matrix; element i is the single entry of row i.
template <typename T>
class VectorCol : public Matrix<T> {
 public:
  VectorCol() : Matrix<T>(0, 1) {}
  explicit VectorCol(std::int32_t length) : Matrix<T>(length, 1) {}
  // Throws "Wrong matrix size" unless m has exactly one column.
  explicit VectorCol(const Matrix<T>& m) : Matrix<T>(CheckedShape(m)) {}
  explicit VectorCol(Matrix<T>&& m) : Matrix<T>(CheckedShape(std::move(m))) {}
  VectorCol(const VectorCol& v) : Matrix<T>(v) {}
  VectorCol(VectorCol&& v) noexcept = default;
  VectorCol& operator=(const VectorCol& v) {
    this->Assign(v);
    return *this;
  }
  VectorCol& operator=(VectorCol&& v) noexcept = default;
  ~VectorCol() override = default;

  std::int32_t Length() const { return this->RowSize(); }
  void SetLength(std::int32_t length) { this->SetRowSize(length); }
  // Element i for reading or writing; throws "Wrong index of matrix" when i >= Length().
  T& Element(std::int32_t i) { return this->Row(i)[0]; }
  const T& Element(std::int32_t i) const { return this->Row(i)[0]; }

 private:
  template <typename M>
  static M&& CheckedShape(M&& m) {
    if (m.ColSize() != 1) {
      throw NumericError(kWrongSize);
    }
    return std::forward<M>(m);
  }
};

// A 1 x n matrix; element j is entry j of row 0, read with At(0, j).
template <typename T>
class VectorRow : public Matrix<T> {
 public:
  VectorRow() : Matrix<T>(1, 0) {}
  // Throws "Wrong matrix size" unless m has exactly one row.
  explicit VectorRow(const Matrix<T>& m) : Matrix<T>(CheckedShape(m)) {}
  explicit VectorRow(Matrix<T>&& m) : Matrix<T>(CheckedShape(std::move(m))) {}
  VectorRow(const VectorRow& v) : Matrix<T>(v) {}
  VectorRow(VectorRow&& v) noexcept = default;
  VectorRow& operator=(const VectorRow& v) {
    this->Assign(v);
    return *this;
  }
  VectorRow& operator=(VectorRow&& v) noexcept = default;
  ~VectorRow() override = default;

  std::int32_t Length() const { return this->ColSize(); }
  void SetLength(std::int32_t length) { this->SetColSize(length); }

 private:
  template <typename M>
  static M&& CheckedShape(M&& m) {
    if (m.RowSize() != 1) {
      throw NumericError(kWrongSize);
    }
    return std::forward<M>(m);
  }
};

using IntervalVectorCol = VectorCol<Interval>;
using IntervalVectorRow = VectorRow<Interval>;

}  // namespace velstrand

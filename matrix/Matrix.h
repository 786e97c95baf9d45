// Matrix: a rectangular matrix with one separately allocated array per row; deep copies only.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include <velstrand/interval/Interval.h>

namespace velstrand {

// RowSize x ColSize elements; a negative count throws NumericError("Negative matrix size")
// before anything is allocated. A matrix with a zero count has no storage but
// remembers both counts. Otherwise it holds RowSize rows, each a contiguous array of
// ColSize elements, every fresh element default-constructed ([0, 0] for Interval). Copies
// go element by element through the element type's checked assignment. The destructor is
// the only virtual operation.
template <typename T>
class Matrix {
 public:
  using Element = T;

  Matrix() = default;
  Matrix(std::int32_t rows, std::int32_t cols) : row_size_(rows), col_size_(cols) { Allocate(); }
  Matrix(const Matrix& source) : row_size_(source.row_size_), col_size_(source.col_size_) {
    if (row_size_ != 0 && col_size_ != 0) {
      data_ = std::make_unique<std::unique_ptr<T[]>[]>(static_cast<std::size_t>(row_size_));
      for (std::int32_t i = 0; i < row_size_; ++i) {
        data_[i] = std::make_unique<T[]>(static_cast<std::size_t>(col_size_));
        for (std::int32_t j = 0; j < col_size_; ++j) {
          data_[i][j] = source.At(i, j);
        }
      }
    }
  }
  Matrix(Matrix&& source) noexcept
      : row_size_(std::exchange(source.row_size_, 0)),
        col_size_(std::exchange(source.col_size_, 0)),
        data_(std::move(source.data_)) {}
  Matrix& operator=(const Matrix& source) { return Assign(source); }
  Matrix& operator=(Matrix&& source) noexcept {
    row_size_ = std::exchange(source.row_size_, 0);
    col_size_ = std::exchange(source.col_size_, 0);
    data_ = std::move(source.data_);
    return *this;
  }
  virtual ~Matrix() = default;

  // A changed count discards every element and allocates fresh [0, 0] storage; an equal
  // count changes nothing.
  void SetRowSize(std::int32_t rows) {
    if (rows == row_size_) {
      return;
    }
    data_.reset();
    row_size_ = rows;
    Allocate();
  }
  void SetColSize(std::int32_t cols) {
    if (cols == col_size_) {
      return;
    }
    data_.reset();
    col_size_ = cols;
    Allocate();
  }

  // Resizes to the source's counts, then copies every element in row-major order through
  // the checked assignment. A failing element leaves the earlier ones copied.
  Matrix& Assign(const Matrix& source) {
    if (this == &source) {
      return *this;
    }
    SetRowSize(source.row_size_);
    SetColSize(source.col_size_);
    for (std::int32_t i = 0; i < row_size_ && data_; ++i) {
      for (std::int32_t j = 0; j < col_size_; ++j) {
        data_[i][j] = source.At(i, j);
      }
    }
    return *this;
  }

  // Row i; throws "Wrong index of matrix" when i >= RowSize. Column indices on the
  // returned row are the caller's responsibility.
  T* Row(std::int32_t i) {
    CheckRow(i);
    return data_[i].get();
  }
  const T* Row(std::int32_t i) const {
    CheckRow(i);
    return data_[i].get();
  }

  // A checked copy of element (i, j); throws "Wrong index of matrix" when i >= RowSize or
  // j >= ColSize.
  T At(std::int32_t i, std::int32_t j) const {
    CheckElement(i, j);
    return data_[i][j];
  }
  // Element (i, j) itself, to read or assign (an Interval through its checked assignment);
  // throws "Wrong index of matrix" when i >= RowSize or j >= ColSize.
  T& operator()(std::int32_t i, std::int32_t j) {
    CheckElement(i, j);
    return data_[i][j];
  }
  const T& operator()(std::int32_t i, std::int32_t j) const {
    CheckElement(i, j);
    return data_[i][j];
  }

  std::int32_t RowSize() const { return row_size_; }
  std::int32_t ColSize() const { return col_size_; }
  // False exactly when a count is 0.
  bool HasStorage() const { return data_ != nullptr; }

 private:
  void CheckElement(std::int32_t i, std::int32_t j) const {
    if (i >= row_size_ || j >= col_size_ || i < 0 || j < 0) {
      throw NumericError(kWrongIndex);
    }
  }
  void CheckRow(std::int32_t i) const {
    if (i >= row_size_ || i < 0 || !data_) {
      throw NumericError(kWrongIndex);
    }
  }
  void Allocate() {
    if (row_size_ < 0 || col_size_ < 0) {
      row_size_ = 0;
      col_size_ = 0;
      throw NumericError(kNegativeSize);
    }
    if (row_size_ == 0 || col_size_ == 0) {
      return;
    }
    auto rows = std::make_unique<std::unique_ptr<T[]>[]>(static_cast<std::size_t>(row_size_));
    for (std::int32_t i = 0; i < row_size_; ++i) {
      rows[i] = std::make_unique<T[]>(static_cast<std::size_t>(col_size_));
    }
    data_ = std::move(rows);
  }

  std::int32_t row_size_ = 0;
  std::int32_t col_size_ = 0;
  std::unique_ptr<std::unique_ptr<T[]>[]> data_;
};

using IntervalMatrix = Matrix<Interval>;

}  // namespace velstrand

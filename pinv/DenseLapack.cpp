// DenseLapack: Cholesky and LU inverses through the LAPACK routines that OpenBLAS carries.
#include "DenseLapack.h"

#include <mutex>
#include <vector>

#include "interval/Rounding.h"

extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info);
void dpotri_(const char* uplo, const int* n, double* a, const int* lda, int* info);
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work,
             const int* lwork, int* info);
int openblas_get_num_threads(void);
void openblas_set_num_threads(int threads);
}

namespace velstrand {
namespace {

// Runs a LAPACK call rounded to nearest with OpenBLAS on the calling thread alone. OpenBLAS's
// own threads would keep spinning into the directed products that follow and take the core
// they run on; the thread count is process-wide, so the lock keeps two callers from
// restoring each other's setting.
template <typename Call>
bool OnCallingThread(Call call) {
  static std::mutex lock;
  const std::lock_guard<std::mutex> guard(lock);
  const int threads = openblas_get_num_threads();
  openblas_set_num_threads(1);
  bool done = false;
  {
    RoundingScope scope;
    SetRoundToNearest();
    done = call();
  }
  openblas_set_num_threads(threads);
  return done;
}

}  // namespace

bool InvertPositiveDefinite(double* a, std::int32_t n) {
  if (n == 0) {
    return true;
  }
  // Row-major a is its own column-major transpose: LAPACK's lower triangle is the upper one
  // here.
  return OnCallingThread([&] {
    const char uplo = 'L';
    const int order = n;
    int info = 0;
    dpotrf_(&uplo, &order, a, &order, &info);
    if (info != 0) {
      return false;
    }
    dpotri_(&uplo, &order, a, &order, &info);
    if (info != 0) {
      return false;
    }
    for (std::int64_t i = 0; i < n; ++i) {
      for (std::int64_t j = i + 1; j < n; ++j) {
        a[j * n + i] = a[i * n + j];
      }
    }
    return true;
  });
}

bool InvertGeneral(double* a, std::int32_t n) {
  if (n == 0) {
    return true;
  }
  // LAPACK inverts the column-major transpose; its inverse is the transpose of a's inverse,
  // which is a's inverse in row-major order.
  return OnCallingThread([&] {
    const int order = n;
    std::vector<int> pivots(static_cast<std::size_t>(n));
    int info = 0;
    dgetrf_(&order, &order, a, &order, pivots.data(), &info);
    if (info != 0) {
      return false;
    }
    double size = 0;
    const int query = -1;
    dgetri_(&order, a, &order, pivots.data(), &size, &query, &info);
    const int lwork = info == 0 ? static_cast<int>(size) : order;
    std::vector<double> work(static_cast<std::size_t>(lwork > 0 ? lwork : 1));
    dgetri_(&order, a, &order, pivots.data(), work.data(), &lwork, &info);
    return info == 0;
  });
}

}  // namespace velstrand

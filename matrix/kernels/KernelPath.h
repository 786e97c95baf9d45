// KernelPath: which instruction set the fast matrix kernels use, and on how many threads.
//
// The path is chosen once from what the processor supports (AVX-512, AVX2, or portable scalar
// code); every path gives the same bits. Reference routes the operations to the
// per-operation code, for comparisons. Tests and benchmarks may force a path or a thread
// count; the setters are process-wide and meant to be called while no kernel runs.
#pragma once

namespace velstrand::kernels {

enum class KernelPath { Reference, Scalar, Avx2, Avx512 };

// True when this build and this processor can run the path (Reference and Scalar always can).
bool KernelPathAvailable(KernelPath path);
// The best available path.
KernelPath BestKernelPath();
// The path the kernels use now; BestKernelPath() unless SetKernelPath chose another.
KernelPath ActiveKernelPath();
// Selects a path; an unavailable one falls back to the best available path below it.
void SetKernelPath(KernelPath path);
// Printable name: "reference", "scalar", "avx2", "avx512".
const char* KernelPathName(KernelPath path);

// The number of threads a large product is split over: 1 or 2 (the default is 2 when the
// machine has at least two hardware threads).
int KernelThreads();
void SetKernelThreads(int threads);

}  // namespace velstrand::kernels

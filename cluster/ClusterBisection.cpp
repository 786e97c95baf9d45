// ClusterBisection: rank 0 hands out subtrees of the bisection and joins them; the others compute.
#include "ClusterBisection.h"

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <map>
#include <new>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <velstrand/interval/NumericError.h>
#include <velstrand/interval/Rounding.h>
#include <velstrand/matrix/MatrixOps.h>
#include <velstrand/pinv/Bisection.h>
#include <velstrand/pinv/ParallelBisection.h>

// Every MPI call below runs on the main thread of its process and is checked by the default
// error handler of MPI_COMM_WORLD, which ends the whole job on an error; so none of their
// return codes is tested here. So rank 0 hands the subtrees out from a loop on its main
// thread, not through the ordered scheduler, whose tasks run on threads of their own; each
// rank computes a subtree through it (PseudoInverseBisectParallel on its own threads).
namespace velstrand::cluster {
namespace {

constexpr int kRoot = 0;

// Subtrees per worker, as a power of two: enough that the ranks finishing last leave the
// others idle only briefly, few enough that handing them out costs little.
constexpr int kSubtreeLevelsPerWorker = 4;

// Subtrees handed out to a worker at a time: the next is waiting there when one is done,
// so no worker waits for a round trip to rank 0.
constexpr std::size_t kHandedPerWorker = 2;

// How long a waiting process sleeps between two looks for a message. MPI's blocking calls
// spin, which would take a core from the threads of the ranks that compute on this node.
constexpr auto kPollInterval = std::chrono::microseconds(200);

// Rank 0 to a worker: a job (kJobTag with JobHeader's words, then the matrix as raw doubles
// with kMatrixTag), or an order (kOrderTag with two words: OrderKind and a subtree index).
// A worker to rank 0: a reply (kReplyTag, bytes: ReplyHeader, then the payload).
constexpr int kJobTag = 1;
constexpr int kMatrixTag = 2;
constexpr int kOrderTag = 3;
constexpr int kReplyTag = 4;

enum class OrderKind : std::int64_t { Subtree, Cancel, Quit };

struct Order {
  OrderKind Kind = OrderKind::Quit;
  std::int64_t Subtree = 0;
};

// The parameters of one bisection, the same on every rank.
struct JobHeader {
  std::int64_t Rows = 0;
  std::int64_t Cols = 0;
  std::int64_t Method = 0;
  std::int64_t IntersectTransp = 0;
  std::int64_t TransposeWide = 0;
  std::int64_t HullDepth = -1;  // -1: none
  std::int64_t LevelsBelowCut = 0;
  std::int64_t CutLevels = 0;
  std::int64_t Threads = 0;
};
constexpr int kJobWords = sizeof(JobHeader) / sizeof(std::int64_t);

// Done: the n x m result follows as raw doubles, lower and upper bound of each element in
// row-major order. Failed: the message text of the NumericError follows. OutOfMemory and
// Stopped (after a Cancel order): nothing follows.
enum class ReplyStatus : std::int64_t { Done, Failed, OutOfMemory, Stopped };

struct ReplyHeader {
  std::int64_t Subtree = 0;
  ReplyStatus Status = ReplyStatus::Done;
};

struct Reply {
  ReplyHeader Header;
  std::vector<std::byte> Payload;
};

int WorldRank() {
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  return rank;
}

int WorldSize() {
  int size = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  return size;
}

[[noreturn]] void AbortJob(const std::string& message) {
  std::fprintf(stderr, "velstrand-cli: process %d of the MPI job: %s\n", WorldRank(),
               message.c_str());
  std::fflush(stderr);
  MPI_Abort(MPI_COMM_WORLD, 1);
  std::abort();
}

// Waits, without spinning, for a message with the tag from the source and returns its status;
// returns none once stop is requested before it arrives.
std::optional<MPI_Status> AwaitMessage(int source, int tag, const std::stop_token& stop = {}) {
  MPI_Status status;
  for (;;) {
    int arrived = 0;
    MPI_Iprobe(source, tag, MPI_COMM_WORLD, &arrived, &status);
    if (arrived != 0) {
      return status;
    }
    if (stop.stop_requested()) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

std::vector<std::byte> MatrixBytes(const IntervalMatrix& M) {
  const std::size_t row_bytes = static_cast<std::size_t>(M.ColSize()) * 2 * sizeof(double);
  std::vector<std::byte> bytes(static_cast<std::size_t>(M.RowSize()) * row_bytes);
  std::byte* out = bytes.data();
  for (std::int32_t i = 0; i < M.RowSize(); ++i) {
    for (std::int32_t j = 0; j < M.ColSize(); ++j) {
      const Interval& x = M.Row(i)[j];
      std::memcpy(out, &x.LBound, sizeof(double));
      std::memcpy(out + sizeof(double), &x.UBound, sizeof(double));
      out += 2 * sizeof(double);
    }
  }
  return bytes;
}

// The bounds are copied bit for bit; they came from a valid matrix, so they are not checked.
IntervalMatrix MatrixFromBytes(const std::byte* in, std::int32_t rows, std::int32_t cols) {
  IntervalMatrix M(rows, cols);
  for (std::int32_t i = 0; i < rows; ++i) {
    for (std::int32_t j = 0; j < cols; ++j) {
      double lower = 0;
      double upper = 0;
      std::memcpy(&lower, in, sizeof(double));
      std::memcpy(&upper, in + sizeof(double), sizeof(double));
      M.Row(i)[j].SetLBound(lower);
      M.Row(i)[j].SetUBound(upper);
      in += 2 * sizeof(double);
    }
  }
  return M;
}

void SendOrder(int worker, Order order, ClusterTraffic& traffic) {
  const std::int64_t words[2] = {static_cast<std::int64_t>(order.Kind), order.Subtree};
  MPI_Send(words, 2, MPI_INT64_T, worker, kOrderTag, MPI_COMM_WORLD);
  traffic.Bytes += sizeof words;
  ++traffic.Messages;
}

Order ReceiveOrder() {
  std::int64_t words[2] = {0, 0};
  MPI_Recv(words, 2, MPI_INT64_T, kRoot, kOrderTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  return {static_cast<OrderKind>(words[0]), words[1]};
}

// ---- The workers.

struct Job {
  JobHeader Header;
  IntervalMatrix A;
};

Job ReceiveJob() {
  Job job;
  MPI_Recv(&job.Header, kJobWords, MPI_INT64_T, kRoot, kJobTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  const auto rows = static_cast<std::int32_t>(job.Header.Rows);
  const auto cols = static_cast<std::int32_t>(job.Header.Cols);
  std::vector<std::byte> bytes(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols) * 2 *
                               sizeof(double));
  MPI_Recv(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, kRoot, kMatrixTag,
           MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  job.A = MatrixFromBytes(bytes.data(), rows, cols);
  return job;
}

// Runs on a thread of its own, under a FloatStateGuard of its own.
Reply ComputeSubtree(const Job& job, std::int64_t subtree, std::stop_token stop) {
  Reply reply;
  reply.Header.Subtree = subtree;
  try {
    const FloatStateGuard state;
    ComputeControl control;
    control.Threads = static_cast<int>(job.Header.Threads);
    control.Stop = std::move(stop);
    PinvOptions pinv;
    pinv.Method = static_cast<PinvMethod>(job.Header.Method);
    pinv.IntersectTransp = job.Header.IntersectTransp != 0;
    pinv.TransposeWide = job.Header.TransposeWide != 0;
    pinv.BisectDepth = static_cast<int>(job.Header.LevelsBelowCut);
    if (job.Header.HullDepth >= 0) {
      pinv.HullDepth = static_cast<int>(job.Header.HullDepth);
    }
    const IntervalMatrix result =
        PseudoInverseBisectParallel(BisectionSubtree(job.A, static_cast<int>(job.Header.CutLevels),
                                                     static_cast<std::uint64_t>(subtree)),
                                    pinv, control);
    reply.Payload = MatrixBytes(result);
    reply.Header.Status = ReplyStatus::Done;
  } catch (const Cancelled&) {
    reply.Header.Status = ReplyStatus::Stopped;
  } catch (const NumericError& error) {
    const std::string text = error.what();
    reply.Payload.resize(text.size());
    std::memcpy(reply.Payload.data(), text.data(), text.size());
    reply.Header.Status = ReplyStatus::Failed;
  } catch (const std::bad_alloc&) {
    reply.Payload.clear();
    reply.Header.Status = ReplyStatus::OutOfMemory;
  }
  return reply;
}

void SendReply(const Reply& reply) {
  std::vector<std::byte> bytes(sizeof(ReplyHeader) + reply.Payload.size());
  std::memcpy(bytes.data(), &reply.Header, sizeof(ReplyHeader));
  if (!reply.Payload.empty()) {
    std::memcpy(bytes.data() + sizeof(ReplyHeader), reply.Payload.data(), reply.Payload.size());
  }
  MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, kRoot, kReplyTag,
           MPI_COMM_WORLD);
}

// Serves rank 0: keeps the subtrees handed out to it in order, computes the first on a
// thread while this one watches for more orders, and answers each subtree once.
class Worker {
 public:
  // Returns at the Quit order.
  void Serve() {
    for (;;) {
      if (queue_.empty()) {
        const MPI_Status status = *AwaitMessage(kRoot, MPI_ANY_TAG);
        if (status.MPI_TAG == kJobTag) {
          job_ = ReceiveJob();
          continue;
        }
        const Order order = ReceiveOrder();
        if (order.Kind == OrderKind::Quit) {
          return;
        }
        Take(order, kNone, nullptr);
        continue;
      }
      const std::int64_t subtree = queue_.front();
      queue_.pop_front();
      SendReply(Compute(subtree));
    }
  }

 private:
  static constexpr std::int64_t kNone = -1;

  // A Subtree order is queued; a Cancel order stops the subtree being computed, or answers
  // a queued one at once, or is late (its subtree has been answered) and changes nothing.
  void Take(const Order& order, std::int64_t current, std::stop_source* stop) {
    switch (order.Kind) {
      case OrderKind::Subtree:
        queue_.push_back(order.Subtree);
        return;
      case OrderKind::Cancel:
        if (order.Subtree == current) {
          stop->request_stop();
        } else if (const auto queued = std::find(queue_.begin(), queue_.end(), order.Subtree);
                   queued != queue_.end()) {
          queue_.erase(queued);
          Reply stopped;
          stopped.Header = {order.Subtree, ReplyStatus::Stopped};
          SendReply(stopped);
        }
        return;
      case OrderKind::Quit:
        break;
    }
    AbortJob("rank 0 ended the job while subtrees were still handed out");
  }

  // Computes the subtree on a thread while this one takes the orders that arrive meanwhile.
  Reply Compute(std::int64_t subtree) {
    std::stop_source stop;
    std::future<Reply> reply =
        std::async(std::launch::async, ComputeSubtree, std::cref(job_), subtree, stop.get_token());
    while (reply.wait_for(kPollInterval * 5) != std::future_status::ready) {
      int arrived = 0;
      MPI_Iprobe(kRoot, kOrderTag, MPI_COMM_WORLD, &arrived, MPI_STATUS_IGNORE);
      if (arrived != 0) {
        Take(ReceiveOrder(), subtree, &stop);
      }
    }
    return reply.get();
  }

  Job job_;
  std::deque<std::int64_t> queue_;
};

// ---- Rank 0.

// The hulls above the cut, formed as the subtree results arrive: two siblings are joined as
// soon as both are known, so only results that arrived before an earlier sibling are held.
class HullTree {
 public:
  explicit HullTree(int cut_levels) : pending_(static_cast<std::size_t>(cut_levels)) {}

  void Add(std::uint64_t index, IntervalMatrix result) {
    for (std::size_t level = pending_.size(); level > 0; --level) {
      std::map<std::uint64_t, IntervalMatrix>& nodes = pending_[level - 1];
      const auto sibling = nodes.find(index ^ 1U);
      if (sibling == nodes.end()) {
        nodes.emplace(index, std::move(result));
        return;
      }
      // The upper half has the even index; the hull takes the lower half's result first.
      result = (index & 1U) != 0 ? Hull(result, sibling->second) : Hull(sibling->second, result);
      nodes.erase(sibling);
      index >>= 1;
    }
    root_ = std::move(result);
  }

  IntervalMatrix TakeRoot() { return std::move(root_); }

 private:
  std::vector<std::map<std::uint64_t, IntervalMatrix>> pending_;  // by level, 1 to cut_levels
  IntervalMatrix root_;
};

class Coordinator {
 public:
  Coordinator(const IntervalMatrix& A, const PinvOptions& options, const ComputeControl& control,
              int ranks)
      : a_(A),
        options_(options),
        control_(control),
        ranks_(ranks),
        levels_(*options.BisectDepth),
        cut_levels_(CutLevels(levels_, ranks - 1)),
        subtrees_(std::uint64_t{1} << cut_levels_),
        handed_(static_cast<std::size_t>(ranks)),
        done_(subtrees_, false),
        tree_(cut_levels_) {}

  IntervalMatrix Run() {
    if (control_.Stop.stop_requested()) {
      throw Cancelled();
    }
    if (control_.Progress != nullptr) {
      control_.Progress->Start(std::uint64_t{1} << levels_);
    }
    SendJob();
    try {
      for (std::size_t round = 0; round < kHandedPerWorker; ++round) {
        for (int worker = 1; worker < ranks_; ++worker) {
          HandOut(worker);
        }
      }
      while (outstanding_ > 0) {
        int worker = 0;
        std::optional<Reply> reply = ReceiveReply(worker, control_.Stop);
        if (!reply) {
          Stop();
          break;
        }
        Take(*reply);
        HandOut(worker);
      }
    } catch (...) {
      StopAndDrain();
      throw;
    }
    return Finish();
  }

  const ClusterTraffic& Traffic() const { return traffic_; }

 private:
  // Enough levels for 2^kSubtreeLevelsPerWorker subtrees per worker, within the tree.
  static int CutLevels(int levels, int workers) {
    int worker_bits = 0;
    while ((1 << worker_bits) < workers) {
      ++worker_bits;
    }
    return std::min(levels, worker_bits + kSubtreeLevelsPerWorker);
  }

  void SendJob() {
    JobHeader header;
    header.Rows = a_.RowSize();
    header.Cols = a_.ColSize();
    header.Method = static_cast<std::int64_t>(options_.Method);
    header.IntersectTransp = options_.IntersectTransp ? 1 : 0;
    header.TransposeWide = options_.TransposeWide ? 1 : 0;
    header.HullDepth = options_.HullDepth.value_or(-1);
    header.LevelsBelowCut = levels_ - cut_levels_;
    header.CutLevels = cut_levels_;
    header.Threads = control_.Threads;
    const std::vector<std::byte> matrix = MatrixBytes(a_);
    for (int worker = 1; worker < ranks_; ++worker) {
      MPI_Send(&header, kJobWords, MPI_INT64_T, worker, kJobTag, MPI_COMM_WORLD);
      MPI_Send(matrix.data(), static_cast<int>(matrix.size()), MPI_BYTE, worker, kMatrixTag,
               MPI_COMM_WORLD);
      traffic_.Bytes += sizeof header + matrix.size();
      traffic_.Messages += 2;
    }
  }

  // Gives the worker the next subtree in sequential order, unless it has enough to do, every
  // subtree is out, the next cannot matter because an earlier one failed, or the run stops.
  void HandOut(int worker) {
    std::deque<std::int64_t>& handed = handed_[static_cast<std::size_t>(worker)];
    if (stopping_ || handed.size() >= kHandedPerWorker || next_ >= subtrees_ ||
        next_ > first_failed_) {
      return;
    }
    const auto subtree = static_cast<std::int64_t>(next_++);
    SendOrder(worker, {OrderKind::Subtree, subtree}, traffic_);
    handed.push_back(subtree);
    ++outstanding_;
    ++traffic_.Subtrees;
  }

  // The next reply of any worker, who is named in worker; none once stop is requested first.
  std::optional<Reply> ReceiveReply(int& worker, const std::stop_token& stop = {}) {
    const std::optional<MPI_Status> status = AwaitMessage(MPI_ANY_SOURCE, kReplyTag, stop);
    if (!status) {
      return std::nullopt;
    }
    int count = 0;
    MPI_Get_count(&*status, MPI_BYTE, &count);
    worker = status->MPI_SOURCE;
    std::vector<std::byte> bytes(static_cast<std::size_t>(count));
    MPI_Recv(bytes.data(), count, MPI_BYTE, worker, kReplyTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    traffic_.Bytes += bytes.size();
    ++traffic_.Messages;
    Reply reply;
    if (bytes.size() < sizeof(ReplyHeader)) {
      AbortJob("a reply without header from process " + std::to_string(worker));
    }
    std::memcpy(&reply.Header, bytes.data(), sizeof(ReplyHeader));
    std::deque<std::int64_t>& handed = handed_[static_cast<std::size_t>(worker)];
    const auto answered = std::find(handed.begin(), handed.end(), reply.Header.Subtree);
    if (answered == handed.end()) {
      AbortJob("a reply for a subtree not handed out to process " + std::to_string(worker));
    }
    handed.erase(answered);
    --outstanding_;
    reply.Payload.assign(bytes.begin() + sizeof(ReplyHeader), bytes.end());
    return reply;
  }

  // Joins a finished subtree, or records a failure and stops the workers on later subtrees.
  void Take(const Reply& reply) {
    const auto subtree = static_cast<std::uint64_t>(reply.Header.Subtree);
    if (subtree > first_failed_) {
      return;
    }
    switch (reply.Header.Status) {
      case ReplyStatus::Done: {
        const std::int32_t n = a_.ColSize();
        const std::int32_t m = a_.RowSize();
        if (reply.Payload.size() != static_cast<std::size_t>(n) * m * 2 * sizeof(double)) {
          AbortJob("a subtree result of the wrong size");
        }
        tree_.Add(subtree, MatrixFromBytes(reply.Payload.data(), n, m));
        done_[subtree] = true;
        if (control_.Progress != nullptr) {
          control_.Progress->Advance(std::uint64_t{1} << (levels_ - cut_levels_));
        }
        return;
      }
      case ReplyStatus::Failed:
        first_error_ = std::make_exception_ptr(NumericError(std::string(
            reinterpret_cast<const char*>(reply.Payload.data()), reply.Payload.size())));
        break;
      case ReplyStatus::OutOfMemory:
        first_error_ = std::make_exception_ptr(std::bad_alloc());
        break;
      case ReplyStatus::Stopped:
        if (stopping_) {
          return;
        }
        // Without a stop request only subtrees after a failure are stopped, and those
        // returned above.
        AbortJob("a subtree stopped without being cancelled");
    }
    first_failed_ = subtree;
    CancelFrom(subtree + 1);
  }

  // Stops the workers on the subtree first and after it.
  void CancelFrom(std::uint64_t first) {
    for (int worker = 1; worker < ranks_; ++worker) {
      for (const std::int64_t subtree : handed_[static_cast<std::size_t>(worker)]) {
        if (static_cast<std::uint64_t>(subtree) >= first) {
          SendOrder(worker, {OrderKind::Cancel, subtree}, traffic_);
        }
      }
    }
  }

  // At a stop request: stops every subtree handed out and takes each answer, a result or a
  // failure that was on its way among them, so that no worker is left with a reply.
  void Stop() {
    stopping_ = true;
    CancelFrom(0);
    while (outstanding_ > 0) {
      int worker = 0;
      Take(*ReceiveReply(worker));
    }
  }

  // After a failure on this rank: no worker may be left sending a reply nobody receives.
  void StopAndDrain() noexcept {
    try {
      CancelFrom(0);
      while (outstanding_ > 0) {
        int worker = 0;
        ReceiveReply(worker);
      }
    } catch (...) {
      AbortJob("cannot stop the other processes after a failure");
    }
  }

  // The outcome of the first subtree in order that is not done, as the threads of one
  // process report it: its failure, or Cancelled when it was stopped or never handed out.
  IntervalMatrix Finish() {
    for (std::uint64_t t = 0; t < subtrees_; ++t) {
      if (done_[t]) {
        continue;
      }
      if (t == first_failed_) {
        std::rethrow_exception(first_error_);
      }
      throw Cancelled();
    }
    return tree_.TakeRoot();
  }

  const IntervalMatrix& a_;
  const PinvOptions& options_;
  const ComputeControl& control_;
  const int ranks_;
  const int levels_;
  const int cut_levels_;
  const std::uint64_t subtrees_;
  std::vector<std::deque<std::int64_t>> handed_;  // by worker, in the order handed out
  std::vector<bool> done_;                        // by subtree: its result is in the tree
  HullTree tree_;
  std::uint64_t next_ = 0;
  std::uint64_t outstanding_ = 0;
  std::uint64_t first_failed_ = ~std::uint64_t{0};
  std::exception_ptr first_error_;
  bool stopping_ = false;
  ClusterTraffic traffic_;
};

}  // namespace

IntervalMatrix PseudoInverseBisectCluster(const IntervalMatrix& A, const PinvOptions& options,
                                          const ComputeControl& control, ClusterTraffic* traffic) {
  const FloatStateGuard state;
  const int levels = options.BisectDepth.value_or(0);
  if (levels < 0) {
    throw NumericError(kBisectionDepthBelowDepth);
  }
  if (levels > kMaxParallelLevels) {
    throw NumericError(kBisectionTooDeep);
  }
  const int ranks = WorldSize();
  if (ranks <= 1 || levels == 0 || A.RowSize() == 0 || A.ColSize() == 0) {
    if (traffic != nullptr) {
      *traffic = ClusterTraffic();
    }
    return PseudoInverseBisectParallel(A, options, control);
  }
  PinvOptions tree = options;
  tree.BisectDepth = levels;
  Coordinator coordinator(A, tree, control, ranks);
  struct TrafficReport {
    const Coordinator& From;
    ClusterTraffic* To;
    ~TrafficReport() {
      if (To != nullptr) {
        *To = From.Traffic();
      }
    }
  } report{coordinator, traffic};
  return coordinator.Run();
}

void ServeBisectionSubtrees() {
  try {
    Worker().Serve();
  } catch (const std::exception& error) {
    AbortJob(error.what());
  }
}

void ReleaseClusterWorkers() {
  ClusterTraffic traffic;
  for (int worker = 1; worker < WorldSize(); ++worker) {
    SendOrder(worker, {OrderKind::Quit, 0}, traffic);
  }
}

}  // namespace velstrand::cluster

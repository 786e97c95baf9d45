// ComputeControl: the per-thread column observer of the Greville recursion.
#include "ComputeControl.h"

namespace velstrand {
namespace {

thread_local ColumnObserver* column_observer = nullptr;

}  // namespace

ColumnObserverScope::ColumnObserverScope(ColumnObserver* observer)
    : previous_(column_observer) {
  column_observer = observer;
}

ColumnObserverScope::~ColumnObserverScope() { column_observer = previous_; }

void GrevilleColumnDone() {
  if (column_observer != nullptr) {
    column_observer->ColumnDone();
  }
}

}  // namespace velstrand

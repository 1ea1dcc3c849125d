/*
 * Counts the bytes an operation holds against a limit, using atomics instead of a lock. A
 * thread-local pointer names the budget of the operation on this thread; scopes set it and put the
 * outer one back, so they must end in reverse order on the thread that made them. An unpinned
 * charge picks its budget when it grows from zero and gives its bytes back to that same one.
 */
#include "gif/PixelBudget.h"

#include <algorithm>
#include <utility>

#include "runtime/SysUtils.h"

uint64_t DefaultPixelBudget = uint64_t{1} << 30;

namespace {
thread_local std::shared_ptr<TPixelBudget> currentBudget;
}  // namespace

void TPixelBudget::Reserve(uint64_t bytes) {
  uint64_t used = used_.load(std::memory_order_relaxed);
  do {
    // Testing bytes against the limit first keeps limit_ - bytes from wrapping. A failed exchange
    // reloads used, so the test runs again.
    if (bytes > limit_ || used > limit_ - bytes) throw EOutOfMemory(SOutOfMemory);
  } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
  uint64_t peak = peak_.load(std::memory_order_relaxed);
  // used is still the total before this reservation.
  while (used + bytes > peak && !peak_.compare_exchange_weak(peak, used + bytes, std::memory_order_relaxed)) {
  }
}

void TPixelBudget::Release(uint64_t bytes) noexcept {
  uint64_t used = used_.load(std::memory_order_relaxed);
  // Releasing more than is held stops at zero instead of wrapping.
  while (!used_.compare_exchange_weak(used, used - std::min(bytes, used), std::memory_order_relaxed)) {
  }
}

bool TPixelBudget::Fits(uint64_t bytes) const noexcept {
  const uint64_t used = Used();
  return bytes <= limit_ && used <= limit_ - bytes;
}

std::shared_ptr<TPixelBudget> TPixelBudget::Current() noexcept { return currentBudget; }

std::shared_ptr<TPixelBudget> TPixelBudget::CurrentOrNew() {
  if (currentBudget) return currentBudget;
  return std::make_shared<TPixelBudget>();
}

TPixelBudgetScope::TPixelBudgetScope() : budget_(TPixelBudget::CurrentOrNew()), outer_(currentBudget) {
  currentBudget = budget_;
}

TPixelBudgetScope::TPixelBudgetScope(std::shared_ptr<TPixelBudget> budget)
    : budget_(budget ? std::move(budget) : TPixelBudget::CurrentOrNew()), outer_(currentBudget) {
  currentBudget = budget_;
}

TPixelBudgetScope::~TPixelBudgetScope() { currentBudget = std::move(outer_); }

TPixelCharge::TPixelCharge(TPixelCharge&& other) noexcept
    : budget_(std::move(other.budget_)), bytes_(std::exchange(other.bytes_, 0)), pinned_(other.pinned_) {}

TPixelCharge& TPixelCharge::operator=(TPixelCharge&& other) noexcept {
  if (this != &other) {
    Resize(0);
    budget_ = std::move(other.budget_);
    bytes_ = std::exchange(other.bytes_, 0);
    pinned_ = other.pinned_;
  }
  return *this;
}

void TPixelCharge::Pin(std::shared_ptr<TPixelBudget> budget) {
  if (!budget || budget == budget_) {
    pinned_ = pinned_ || budget != nullptr;
    return;
  }
  // Reserved on the new budget before the old one is released, so a throw leaves the charge as it
  // was.
  if (bytes_ > 0) budget->Reserve(bytes_);
  if (budget_ && bytes_ > 0) budget_->Release(bytes_);
  budget_ = std::move(budget);
  pinned_ = true;
}

void TPixelCharge::Resize(uint64_t bytes) {
  if (bytes == bytes_) return;
  if (bytes < bytes_) {
    budget_->Release(bytes_ - bytes);
    bytes_ = bytes;
    if (bytes_ == 0 && !pinned_) budget_.reset();
    return;
  }
  // Holding nothing, the charge joins whatever operation runs now.
  if (bytes_ == 0 && !pinned_) budget_ = TPixelBudget::CurrentOrNew();
  budget_->Reserve(bytes - bytes_);
  bytes_ = bytes;
}

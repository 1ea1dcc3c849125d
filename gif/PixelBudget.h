// One memory budget for everything an operation holds at once: a load, an optimize with its copies
// and candidates, an import. A small hostile file can declare gigabytes; past the budget the
// operation fails with "Out of memory" instead of taking the machine's memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// The budget of a new operation, in bytes: 1 GiB. The application may raise it.
extern uint64_t DefaultPixelBudget;

class TPixelBudget {
 public:
  explicit TPixelBudget(uint64_t limit = DefaultPixelBudget) : limit_(limit) {}

  // Adds bytes to what the operation holds; past the limit EOutOfMemory ("Out of memory") and
  // nothing is added. Safe from several threads at once.
  void Reserve(uint64_t bytes);
  void Release(uint64_t bytes) noexcept;
  // Whether bytes more would fit now.
  bool Fits(uint64_t bytes) const noexcept;
  uint64_t Used() const noexcept { return used_.load(std::memory_order_relaxed); }
  uint64_t Peak() const noexcept { return peak_.load(std::memory_order_relaxed); }
  uint64_t Limit() const noexcept { return limit_; }

  // The budget of the operation running on this thread; nil outside one.
  static std::shared_ptr<TPixelBudget> Current() noexcept;
  // The current operation's budget, or a new one of its own (DefaultPixelBudget) outside one.
  static std::shared_ptr<TPixelBudget> CurrentOrNew();

 private:
  const uint64_t limit_;
  std::atomic<uint64_t> used_{0};
  std::atomic<uint64_t> peak_{0};
};

// Makes what runs on this thread, while the scope lives, one operation with one budget. A scope
// inside another joins it; a worker thread joins its caller's operation by passing its budget.
class TPixelBudgetScope {
 public:
  TPixelBudgetScope();
  explicit TPixelBudgetScope(std::shared_ptr<TPixelBudget> budget);
  ~TPixelBudgetScope();
  TPixelBudgetScope(const TPixelBudgetScope&) = delete;
  TPixelBudgetScope& operator=(const TPixelBudgetScope&) = delete;

  TPixelBudget& Budget() const { return *budget_; }
  const std::shared_ptr<TPixelBudget>& Shared() const { return budget_; }

 private:
  std::shared_ptr<TPixelBudget> budget_;
  std::shared_ptr<TPixelBudget> outer_;
};

// Bytes held on a budget for as long as the charge lives (a buffer's size, a bitmap's bits): the
// current operation's budget unless one is given.
class TPixelCharge {
 public:
  TPixelCharge() = default;
  explicit TPixelCharge(uint64_t bytes) { Resize(bytes); }
  TPixelCharge(std::shared_ptr<TPixelBudget> budget, uint64_t bytes)
      : budget_(std::move(budget)), pinned_(budget_ != nullptr) {
    Resize(bytes);
  }
  ~TPixelCharge() { Resize(0); }
  TPixelCharge(TPixelCharge&& other) noexcept;
  TPixelCharge& operator=(TPixelCharge&& other) noexcept;
  TPixelCharge(const TPixelCharge&) = delete;
  TPixelCharge& operator=(const TPixelCharge&) = delete;

  // Holds bytes from now on; growing past the budget raises EOutOfMemory and keeps the old
  // amount. The budget is chosen on the first charge after holding nothing.
  void Resize(uint64_t bytes);
  uint64_t Bytes() const noexcept { return bytes_; }
  // From now on the bytes count on budget (moved there, which may raise EOutOfMemory and then
  // changes nothing).
  void Pin(std::shared_ptr<TPixelBudget> budget);
  bool Pinned() const noexcept { return pinned_; }
  TPixelBudget* Budget() const noexcept { return budget_.get(); }
  const std::shared_ptr<TPixelBudget>& Shared() const noexcept { return budget_; }

 private:
  std::shared_ptr<TPixelBudget> budget_;
  uint64_t bytes_ = 0;
  bool pinned_ = false;
};

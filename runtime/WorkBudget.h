// One work budget for everything an operation does: a load, an import, a drawing, an optimize.
// A small hostile file can ask for minutes of work (100,000 full-screen frames, a polygon whose
// edges cross every row a million times, 2,000 scans over a huge picture). Each piece of work is
// charged before it is done, so past the budget the operation stops at once with a clear message
// instead of keeping the machine busy and failing late.
//
// The unit is a pixel touched by plain work: a pixel written or compared in a tight loop (a span
// of one colour, a row copied), about 0.4 ns here. Work that costs more per pixel
// charges more units per pixel (a pattern fill, a stretched blit, a decoder's pass), by weights
// measured at each charge site, so that a unit stands for about the same time whatever the work.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "runtime/SysUtils.h"

// The units one new operation may spend: 10^10, about 4.5 s of charged work on one core here
// (6 s when the machine is loaded), so that with what is not charged (reading, reducing,
// encoding) the worst hostile shape is done or refused within ten. Tests may lower it.
extern uint64_t DefaultWorkLimit;

// The refusal: the operation stopped before the work that would pass its budget.
class EWorkLimit : public EOutOfResources {
  using EOutOfResources::EOutOfResources;
};
inline constexpr const char* SWorkLimit = "Picture too complex to process";

class TWorkBudget {
 public:
  explicit TWorkBudget(uint64_t limit = DefaultWorkLimit) : limit_(limit) {}

  // Adds units to the work done; past the limit raises EWorkLimit with refusal and adds
  // nothing, so a caller may still take a cheaper way. Safe from several threads at once.
  void Charge(uint64_t units, const char* refusal = SWorkLimit);
  // Whether units more would fit now.
  bool Affords(uint64_t units) const noexcept;
  // Uses up what is left, so that the operation's next charge is refused: how an operation on
  // another thread that is no longer wanted is stopped.
  void Spend() noexcept { done_.store(limit_, std::memory_order_relaxed); }
  uint64_t Done() const noexcept { return done_.load(std::memory_order_relaxed); }
  uint64_t Limit() const noexcept { return limit_; }
  uint64_t Left() const noexcept {
    const uint64_t done = Done();
    return done < limit_ ? limit_ - done : 0;
  }

  // The budget of the operation running on this thread; nil outside one.
  static std::shared_ptr<TWorkBudget> Current() noexcept;
  // The current operation's budget, or a new one (DefaultWorkLimit) outside one.
  static std::shared_ptr<TWorkBudget> CurrentOrNew();

 private:
  const uint64_t limit_;
  std::atomic<uint64_t> done_{0};
};

// Makes what runs on this thread, while the scope lives, one operation with one work budget. A
// scope inside another joins it; a worker thread joins its caller's operation by passing the
// budget (Shared()); a test gives a budget of its own limit.
class TWorkScope {
 public:
  TWorkScope();
  explicit TWorkScope(std::shared_ptr<TWorkBudget> budget);
  ~TWorkScope();
  TWorkScope(const TWorkScope&) = delete;
  TWorkScope& operator=(const TWorkScope&) = delete;

  TWorkBudget& Budget() const { return *budget_; }
  const std::shared_ptr<TWorkBudget>& Shared() const { return budget_; }

 private:
  std::shared_ptr<TWorkBudget> budget_;
  std::shared_ptr<TWorkBudget> outer_;
};

// Charges the operation running on this thread. Outside any operation a charge is one of its
// own: refused only when it alone passes DefaultWorkLimit.
void ChargeWork(uint64_t units, const char* refusal = SWorkLimit);

// units x cost, saturating: a product that overflows is past any budget anyway.
inline uint64_t WorkUnits(uint64_t count, uint64_t cost) {
  return cost != 0 && count > UINT64_MAX / cost ? UINT64_MAX : count * cost;
}

/*
 * Ties each thread to the budget of its running operation through one thread-local pointer, which
 * scopes set and restore and ChargeWork charges through.
 */
#include "runtime/WorkBudget.h"

#include <utility>

uint64_t DefaultWorkLimit = uint64_t{10'000'000'000};

namespace {
thread_local std::shared_ptr<TWorkBudget> currentWork;
}  // namespace

// The limit test never adds first, so it cannot overflow: limit 100, done 90, units 20 is refused
// because 90 > 80. A lost exchange reloads done and repeats the test.
void TWorkBudget::Charge(uint64_t units, const char* refusal) {
  uint64_t done = done_.load(std::memory_order_relaxed);
  do {
    if (units > limit_ || done > limit_ - units) throw EWorkLimit(refusal);
  } while (!done_.compare_exchange_weak(done, done + units, std::memory_order_relaxed));
}

bool TWorkBudget::Affords(uint64_t units) const noexcept {
  const uint64_t done = Done();
  return units <= limit_ && done <= limit_ - units;
}

std::shared_ptr<TWorkBudget> TWorkBudget::Current() noexcept { return currentWork; }

std::shared_ptr<TWorkBudget> TWorkBudget::CurrentOrNew() {
  if (currentWork) return currentWork;
  return std::make_shared<TWorkBudget>();
}

TWorkScope::TWorkScope() : budget_(TWorkBudget::CurrentOrNew()), outer_(currentWork) { currentWork = budget_; }

TWorkScope::TWorkScope(std::shared_ptr<TWorkBudget> budget)
    : budget_(budget ? std::move(budget) : TWorkBudget::CurrentOrNew()), outer_(currentWork) {
  currentWork = budget_;
}

// Puts back the enclosing budget, so nested scopes must end in reverse order, on the thread that
// made them.
TWorkScope::~TWorkScope() { currentWork = std::move(outer_); }

void ChargeWork(uint64_t units, const char* refusal) {
  if (currentWork) {
    currentWork->Charge(units, refusal);
    return;
  }
  if (units > DefaultWorkLimit) throw EWorkLimit(refusal);
}

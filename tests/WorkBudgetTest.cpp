#include "runtime/WorkBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/ErrorOf.h"

TEST(WorkBudget, ARefusedChargeAddsNothingAndSaysWhy) {
  TWorkBudget budget(100);
  budget.Charge(60);
  EXPECT_TRUE(budget.Affords(40));
  EXPECT_FALSE(budget.Affords(41));
  EXPECT_EQ(ErrorOf<EWorkLimit>([&] { budget.Charge(41, "Metafile too complex to draw"); }),
            "Metafile too complex to draw");
  // Nothing of the refused work was counted: a cheaper way still fits.
  EXPECT_EQ(budget.Done(), 60u);
  budget.Charge(40);
  EXPECT_EQ(budget.Left(), 0u);
  EXPECT_THROW(budget.Charge(1), EOutOfResources);
  // A charge near the top of 64 bits does not wrap around into the budget.
  TWorkBudget big(UINT64_MAX - 1);
  big.Charge(10);
  EXPECT_THROW(big.Charge(UINT64_MAX - 5), EWorkLimit);
  EXPECT_EQ(WorkUnits(uint64_t{1} << 40, uint64_t{1} << 40), UINT64_MAX);
  EXPECT_EQ(WorkUnits(1000, 4), 4000u);
}

// Spending what is left stops a worker at its next charge, whatever it was charging meanwhile.
TEST(WorkBudget, SpentBudgetRefusesTheNextChargeOfAnyThread) {
  TWorkBudget budget(uint64_t{1} << 40);
  std::atomic<bool> started{false};
  std::atomic<uint64_t> refused{0};
  std::thread worker([&] {
    try {
      for (;;) {
        budget.Charge(1);
        started = true;
      }
    } catch (const EWorkLimit&) {
      refused = budget.Done();
    }
  });
  while (!started) std::this_thread::yield();
  budget.Spend();
  worker.join();
  EXPECT_EQ(refused.load(), budget.Limit());
  EXPECT_EQ(budget.Left(), 0u);
  EXPECT_THROW(budget.Charge(1), EWorkLimit);
}

TEST(WorkBudget, ScopesMakeOneOperationThatInnerScopesAndWorkersJoin) {
  EXPECT_EQ(TWorkBudget::Current(), nullptr);
  {
    TWorkScope operation(std::make_shared<TWorkBudget>(1000));
    ChargeWork(300);
    {
      TWorkScope inner;  // joins: the same budget
      EXPECT_EQ(&inner.Budget(), &operation.Budget());
      ChargeWork(300);
    }
    // A worker thread joins by the budget it is given, and its charges count with the caller's.
    const std::shared_ptr<TWorkBudget> shared = operation.Shared();
    std::atomic<int> refused{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
      workers.emplace_back([&] {
        TWorkScope join(shared);
        for (int i = 0; i < 50; ++i) try {
            ChargeWork(10);
          } catch (const EWorkLimit&) {
            ++refused;
          }
      });
    for (auto& w : workers) w.join();
    // 2000 units asked for, 400 left: exactly 40 charges of 10 fit, whatever the interleaving.
    EXPECT_EQ(operation.Budget().Done(), 1000u);
    EXPECT_EQ(refused.load(), 160);
    EXPECT_THROW(ChargeWork(1), EWorkLimit);
  }
  // The operation is over: a new one starts afresh.
  EXPECT_EQ(TWorkBudget::Current(), nullptr);
  TWorkScope next;
  EXPECT_EQ(next.Budget().Done(), 0u);
  EXPECT_EQ(next.Budget().Limit(), DefaultWorkLimit);
}

TEST(WorkBudget, OutsideAnOperationEachChargeStandsAlone) {
  const uint64_t saved = DefaultWorkLimit;
  DefaultWorkLimit = 100;
  for (int i = 0; i < 10; ++i) ChargeWork(100);  // nothing accumulates between them
  EXPECT_THROW(ChargeWork(101), EWorkLimit);
  DefaultWorkLimit = saved;
}

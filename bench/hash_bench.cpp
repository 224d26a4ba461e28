// One password verification with the server's hashing limits (Argon2id,
// AccountStore::HashLimits::Standard) against libsodium's interactive limits
// (the server's limits before). What a sign-in costs the server's workers:
// with two cores, N sign-ins take about N x this / 2.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <string>

#include "server/account_store.h"

namespace {

using server::AccountStore;

void Verify(benchmark::State& state, const AccountStore::HashLimits& limits) {
  if (sodium_init() < 0) {
    state.SkipWithError("sodium_init failed");
    return;
  }
  const std::optional<std::string> hash = AccountStore::HashWith(limits, "correct horse");
  if (!hash) {
    state.SkipWithError("hashing failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(AccountStore::VerifyPassword(*hash, "correct horse"));
  state.counters["MiB"] = static_cast<double>(limits.memLimit) / (1 << 20);
  state.counters["passes"] = static_cast<double>(limits.opsLimit);
}

void BM_PasswordVerify(benchmark::State& state) { Verify(state, AccountStore::HashLimits::Standard()); }
void BM_PasswordVerify_Baseline(benchmark::State& state) { Verify(state, AccountStore::HashLimits::Interactive()); }

}  // namespace

BENCHMARK(BM_PasswordVerify)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PasswordVerify_Baseline)->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();

// The whole cost of loading a stored session from the Secret Service (the
// account id check, setting up access, the read over D-Bus, decoding and
// parsing), reported beside the same load from the in-memory store, which
// leaves only the program's own work. Reported, no target. Needs a session
// bus with a Secret Service (bench/run.sh runs it under with-services.sh).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/bench_support.h"
#include "platform/secret/secret_service_store.h"
#include "relay/memory_credential_store.h"
#include "relay/session_store.h"

namespace velloran::bench {
namespace {

constexpr const char* kAccount = "bench-load-1";

CustomerSession sample_session() {
  CustomerSession session;
  session.base_url = "https://relay.example.test/";
  session.access_token = std::string(600, 'a');
  session.refresh_token = std::string(300, 'r');
  session.api_key = "sk-" + std::string(48, 'k');
  session.expires_in = 3600;
  session.expires_at = "2030-01-01T00:00:00Z";
  return session;
}

void load_loop(benchmark::State& state, CredentialStore& credentials) {
  SessionStore store(credentials);
  if (!store.save_customer_session(kAccount, sample_session()).ok()) {
    state.SkipWithError("the session could not be saved");
    return;
  }
  for (auto _ : state) {
    auto loaded = store.load_customer_session(kAccount);
    if (!loaded.ok()) {
      state.SkipWithError("the session could not be loaded");
      break;
    }
    benchmark::DoNotOptimize(loaded);
  }
  if (auto entry = store.session_entry(kAccount); entry.ok()) (void)store.delete_session_credential(*entry);
}

void BM_LoadSessionMemoryStore(benchmark::State& state) {
  MemoryCredentialStore credentials;
  load_loop(state, credentials);
}

void BM_LoadSessionSecretService(benchmark::State& state) {
  SecretServiceStore credentials;
  load_loop(state, credentials);
}

BENCHMARK(BM_LoadSessionMemoryStore)->Repetitions(5)->UseRealTime()->ReportAggregatesOnly(true);
BENCHMARK(BM_LoadSessionSecretService)->Repetitions(5)->UseRealTime()->ReportAggregatesOnly(true);

}  // namespace
}  // namespace velloran::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  velloran::bench::MedianCollector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  velloran::bench::Targets targets(&collector);
  targets.report("session load: Secret Service / in-memory store", "BM_LoadSessionSecretService",
                 "BM_LoadSessionMemoryStore");
  benchmark::Shutdown();
  // Reported only; a failed run still fails.
  return collector.median("BM_LoadSessionSecretService") > 0 ? 0 : 1;
}

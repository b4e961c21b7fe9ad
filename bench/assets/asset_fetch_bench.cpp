// Cost of answering a request for the biggest script of the built web app:
// lookup plus Brotli decompression of the embedded bytes.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "vd_web_assets.hpp"

namespace {

struct Largest {
  std::string key;
  std::size_t size = 0;
};

// An empty key in the result means no script was found: a body must be larger than the starting
// size of 0 to be taken, so empty bodies are passed over too. Of two equal sizes the first one met
// stays.
Largest largest_script() {
  const auto& table = vd::assets::vd_web_table();
  Largest best;
  for (std::string_view key : table.keys()) {
    if (!key.ends_with(".js")) continue;
    if (auto body = table.get(key); body && body->size() > best.size) best = {std::string(key), body->size()};
  }
  return best;
}

void BM_FetchLargestScript(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count; static
  // keeps the table scan to the first call.
  static const Largest script = largest_script();
  if (script.key.empty()) {
    state.SkipWithError("no .js in the embedded table (web app not built?)");
    return;
  }
  const auto& table = vd::assets::vd_web_table();
  for (auto _ : state) {
    auto served = table.resolve(script.key);
    benchmark::DoNotOptimize(served);
  }
  state.SetLabel(script.key);
  state.counters["bytes"] = static_cast<double>(script.size);
  // The rate multiplies the size by the iterations before dividing by the time: 1 MiB over 1000
  // iterations in 2 s shows as 500 MiB/s.
  state.counters["bytes_per_second"] =
      benchmark::Counter(static_cast<double>(script.size), benchmark::Counter::kIsIterationInvariantRate,
                         benchmark::Counter::OneK::kIs1024);
}
BENCHMARK(BM_FetchLargestScript)->Unit(benchmark::kMicrosecond);

}  // namespace

// How fetch's streaming decode (4,096-byte pieces into a growing vector)
// compares with libbrotli's one-shot decode of the same stream into a buffer
// of the known plain size, for every stored file; and that a lookup, hit or
// miss, allocates nothing.
//
//   assets_bench --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//                --benchmark_min_time=0.05 --benchmark_report_aggregates_only=true
//   (one command line)
//
// After the usual output comes one line per file: plain and stored size, the
// median times and their ratio (fetch / one-shot). Interleaving the
// repetitions puts a file's two decodes under the same machine load; run
// one after the other, a shared machine's drift alone moves a ratio by 0.3.

#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <cstdio>
#include <map>
#include <set>
#include <memory>
#include <string>

#include "bench/assets/counting_allocator.h"
#include "context/asset_store.h"
#include "trellis/assets/embedded_asset_store.h"

namespace {

using quillmoor::kEmbeddedAssetTables;
using trellis::assets::AssetEntry;

const trellis::assets::EmbeddedAssetStore& store() {
  static const trellis::assets::EmbeddedAssetStore instance(kEmbeddedAssetTables);
  return instance;
}

std::size_t plain_size_of(const AssetEntry& entry) {
  const std::optional<std::vector<std::uint8_t>> content = store().fetch(entry.path);
  return content ? content->size() : 0;
}

void fetch(benchmark::State& state, const AssetEntry* entry, std::size_t plain_size) {
  const std::uint64_t before = assets_bench::allocation_count();
  for (auto _ : state) {
    std::optional<std::vector<std::uint8_t>> content = store().fetch(entry->path);
    benchmark::DoNotOptimize(content);
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(assets_bench::allocation_count() - before),
                                                benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain_size));
}

void one_shot(benchmark::State& state, const AssetEntry* entry, std::size_t plain_size) {
  for (auto _ : state) {
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(plain_size == 0 ? 1 : plain_size);
    std::size_t size = plain_size;
    if (BrotliDecoderDecompress(entry->stored_bytes.size(), entry->stored_bytes.data(), &size, buffer.get()) !=
        BROTLI_DECODER_RESULT_SUCCESS) {
      state.SkipWithError("one-shot decode failed");
      break;
    }
    benchmark::DoNotOptimize(buffer.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain_size));
}

// Looks up every key of `keys` in turn; fails if any lookup allocates or
// answers other than `expect_hit`.
void lookup(benchmark::State& state, std::vector<std::string> keys, bool expect_hit) {
  const auto& table = kEmbeddedAssetTables.file_table;
  std::size_t next = 0;
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::string& key = keys[next];
    next = next + 1 == keys.size() ? 0 : next + 1;
    const std::uint64_t before = assets_bench::allocation_count();
    const AssetEntry* entry = trellis::assets::find_entry(table, key);
    allocations += assets_bench::allocation_count() - before;
    benchmark::DoNotOptimize(entry);
    if ((entry != nullptr) != expect_hit) {
      state.SkipWithError(("unexpected answer for " + key).c_str());
      break;
    }
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  if (allocations != 0) state.SkipWithError("a lookup allocated");
}

// Prints the usual table, keeps each benchmark's median (or only) time, and
// ends with the per-file ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct File {
    std::string path;
    std::size_t plain = 0;
    std::size_t stored = 0;
  };
  explicit RatioReporter(std::vector<File> files) : files_(std::move(files)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      std::string name = run.run_name.function_name;
      if (!median && medians_.count(name) != 0) continue;  // the first repetition stands in only without aggregates
      medians_[name] = run.GetAdjustedRealTime();
      if (median) from_median_.insert(name);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-52s %9s %9s %12s %12s %7s\n", "file", "plain", "stored", "fetch", "one-shot", "ratio");
    for (const File& f : files_) {
      const auto fetch_time = medians_.find("fetch:" + f.path);
      const auto one_shot_time = medians_.find("one_shot:" + f.path);
      if (fetch_time == medians_.end() || one_shot_time == medians_.end()) continue;
      const bool uncompressed = f.stored * 100 >= f.plain * 99;
      std::printf("%-52s %9zu %9zu %12.0f %12.0f %7.3f%s\n", f.path.c_str(), f.plain, f.stored, fetch_time->second,
                  one_shot_time->second, fetch_time->second / one_shot_time->second,
                  uncompressed ? "  (stored about as large as plain)" : "");
    }
    std::printf("times in ns (%s)\n", from_median_.empty() ? "one run each" : "medians of the repetitions");
  }

 private:
  std::vector<File> files_;
  std::map<std::string, double> medians_;
  std::set<std::string> from_median_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<RatioReporter::File> files;
  std::vector<std::string> hits;
  std::vector<std::string> misses;
  for (const AssetEntry& entry : kEmbeddedAssetTables.file_table.entries) {
    const std::size_t plain = plain_size_of(entry);
    const std::string path(entry.path);
    files.push_back({path, plain, entry.stored_bytes.size()});
    benchmark::RegisterBenchmark(("fetch:" + path).c_str(), fetch, &entry, plain);
    benchmark::RegisterBenchmark(("one_shot:" + path).c_str(), one_shot, &entry, plain);
    hits.push_back(path);
    misses.push_back(path.substr(1));            // no leading "/"
    misses.push_back(path + "/index.html");      // a longer key
    misses.push_back("/X" + path.substr(1));     // another first letter
  }
  misses.push_back("");
  misses.push_back("/index.html");
  benchmark::RegisterBenchmark("lookup_hit", lookup, hits, true);
  benchmark::RegisterBenchmark("lookup_miss", lookup, misses, false);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(std::move(files));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

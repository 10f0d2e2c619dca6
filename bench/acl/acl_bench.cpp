// Deciding a page call against the product's authority (targets: under 1 µs
// for a local caller, under 3 µs for a remote one), and building the
// manifests and the access table that make the authority (a part of the
// context, whose whole build should stay under 5 ms).

#include <benchmark/benchmark.h>

#include <string_view>
#include <utility>

#include "context/access_table.h"
#include "context/manifests.h"
#include "trellis/acl/command_authority.h"
#include "trellis/acl/remote_url_pattern.h"
#include "trellis/url/url.h"

namespace {

using trellis::acl::CallerOrigin;
using trellis::acl::CommandAuthority;

const CommandAuthority& product_authority() {
  static const CommandAuthority authority = [] {
    trellis::acl::ManifestMap manifests = quillmoor::build_manifest_map();
    trellis::acl::ResolvedAccessTable table = quillmoor::build_resolved_access_table(manifests);
    return trellis::acl::build_command_authority(std::move(manifests), std::move(table));
  }();
  return authority;
}

CallerOrigin remote(std::string_view address) {
  return CallerOrigin::remote(trellis::url::parse_url(address).value());
}

void decide(benchmark::State& state, std::string_view command, std::string_view window_label,
            const CallerOrigin& caller) {
  const CommandAuthority& authority = product_authority();
  for (auto _ : state) {
    auto grants =
        trellis::acl::resolve_command_access(authority, command, window_label, window_label, caller);
    benchmark::DoNotOptimize(grants);
  }
}

void BM_AdmittedLocalCall(benchmark::State& state) {
  decide(state, "plugin:window|title", "main", CallerOrigin::local());
}
BENCHMARK(BM_AdmittedLocalCall);

// The main host's origin: all seven patterns are tried, two admit.
void BM_AdmittedRemoteCall(benchmark::State& state) {
  decide(state, "plugin:window|title", "main", remote("https://www.quillmoor.example"));
}
BENCHMARK(BM_AdmittedRemoteCall);

// The development server's origin: a key with grants, none of which holds.
void BM_RefusedRemoteCall(benchmark::State& state) {
  decide(state, "plugin:window|title", "main", remote("http://localhost:3000"));
}
BENCHMARK(BM_RefusedRemoteCall);

// A command without a key.
void BM_RefusedUnknownCommand(benchmark::State& state) {
  decide(state, "plugin:shell|open", "main", CallerOrigin::local());
}
BENCHMARK(BM_RefusedUnknownCommand);

void BM_BuildManifestsAndAccessTable(benchmark::State& state) {
  for (auto _ : state) {
    trellis::acl::ManifestMap manifests = quillmoor::build_manifest_map();
    trellis::acl::ResolvedAccessTable table = quillmoor::build_resolved_access_table(manifests);
    CommandAuthority authority =
        trellis::acl::build_command_authority(std::move(manifests), std::move(table));
    benchmark::DoNotOptimize(authority);
  }
}
BENCHMARK(BM_BuildManifestsAndAccessTable)->Unit(benchmark::kMillisecond);

// The parts of the build above: the manifests alone, and one of the 581
// compiles of a remote pattern, which dominate the table.
void BM_BuildManifestMap(benchmark::State& state) {
  for (auto _ : state) {
    trellis::acl::ManifestMap manifests = quillmoor::build_manifest_map();
    benchmark::DoNotOptimize(manifests);
  }
}
BENCHMARK(BM_BuildManifestMap)->Unit(benchmark::kMicrosecond);

void BM_CompileUrlPattern(benchmark::State& state, std::string_view text) {
  for (auto _ : state) {
    auto origin = trellis::acl::compile_url_pattern(text);
    benchmark::DoNotOptimize(origin);
  }
}
BENCHMARK_CAPTURE(BM_CompileUrlPattern, host, std::string_view("https://www.quillmoor.example"));
BENCHMARK_CAPTURE(BM_CompileUrlPattern, api_path, std::string_view("http://localhost:3000/api/*"));

}  // namespace

#pragma once
// The pages the desktop benchmarks load, trellis's and the bare engine's side by side: the same batch runner, the
// same window size, calls that carry the same text.

#include <string>
#include <string_view>

namespace quillmoor::desktop_bench {

inline constexpr const char* kBenchKey = "bench-key";
inline constexpr int kPageWidth = 800;
inline constexpr int kPageHeight = 600;

// The page trellis's asset scheme serves at `path`:
//   /posted.html   calls through the bridge on a page whose policy forbids requests (so the bridge posts)
//   /request.html  calls through the bridge by request
//   anything else  reports its load event through the bridge
// Each runs window.batch(count): `count` awaited calls of window.call, then
// window.report(milliseconds).
std::string trellis_page(std::string_view path);

// The bare engine's page, served at bare://localhost/page.html. window.post
// posts to the "bare" handler the text the bridge posts; window.request makes
// the bridge's request, with the same headers and body, to bare://localhost/call.
// The load event is reported with "report:0".
std::string bare_page();

}  // namespace quillmoor::desktop_bench

#pragma once
// The pages and windows the desktop benchmarks use, trellis's and the bare engine's side by side: the same batch
// runner, the same window size, calls that carry the same text.

#include <memory>
#include <string>
#include <string_view>

#include "trellis/assets/asset_request.h"
#include "trellis/backend/backend.h"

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

// A trellis window of the benchmark size on trellis_page(`path`), with the
// bridge script and kBenchKey.
trellis::backend::WindowSpec trellis_window(trellis::backend::WindowId id, std::string_view path);

// A host for benchmark windows: serves trellis_page, answers every call
// with null and hands the page's reports to on_report; everything else is
// ignored.
class PageHost : public trellis::backend::BackendHost {
 public:
  virtual void on_report(double ms) = 0;

  void on_wake() override {}
  bool on_close_requested(trellis::backend::WindowId) override { return true; }
  void on_window_destroyed(trellis::backend::WindowId) override {}
  void on_window_changed(trellis::backend::WindowId, const trellis::backend::WindowChange&) override {}
  void on_menu_item_selected(std::string_view) override {}
  void on_tray_input(std::string_view, const trellis::backend::TrayInput&) override {}
  void on_page_call(trellis::backend::PageCallMessage call,
                    std::unique_ptr<trellis::backend::ReplySink> reply) override;
  trellis::assets::AssetResponse on_asset_request(std::string_view path) override;
};

// The bare engine's page, served at bare://localhost/page.html. window.post
// posts to the "bare" handler the text the bridge posts; window.request makes
// the bridge's request, with the same headers and body, to bare://localhost/call.
// The load event is reported with "report:0".
std::string bare_page();

}  // namespace quillmoor::desktop_bench

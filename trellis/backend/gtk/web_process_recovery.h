#pragma once
// A window whose web content process ends under it (the kernel's OOM
// killer, a crash) would stay blank for good. It loads its page again
// instead; when that keeps happening within a short time it shows a short
// page of its own with a button that loads the page again, rather than
// going round a crash loop.

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace trellis::backend::gtk {

// For the view's lifetime. `window_label` names the window in the line that
// each end writes to standard error.
void recover_from_web_process_ends(WebKitWebView* view, std::string window_label);

// The page shown after repeated ends; its button loads `page_url`.
std::string crash_loop_page(std::string_view page_url);

}  // namespace trellis::backend::gtk

#pragma once
// The pages the desktop benchmarks load, the client's and the bare engine's side by side: the same batch runner,
// the same window size, calls that carry the same text.
//
// Both pages run, as the benchmark asks them to:
//   window.fill(size)        the next calls' argument: an object whose JSON text is `size` bytes long
//   window.fillBytes(count)  the next call sends `count` bytes (image|from_bytes, posted as byte values)
//   window.batch(count)      `count` awaited calls, then window.report(milliseconds)
// and report their load event with window.report(0).

#include <string>
#include <string_view>

namespace quillmoor::desktop_bench {

// The client's main window size.
inline constexpr int kPageWidth = 1200;
inline constexpr int kPageHeight = 760;

// The client's pages, served by its asset scheme:
//   /posted.html   a page whose policy forbids requests, so that the bridge posts
//   /request.html  the bridge calls by request
//   anything else  the same as /request.html
// A call is plugin:app|version with the argument; the report is the application command my_custom_command. They
// also run window.listen(count): `count` listeners of one event, after which a call is an emit of that event, with a
// 100 KiB payload, that ends when every listener has run.
std::string client_page(std::string_view path);

// The bare engine's page, served at bare://localhost/page.html. window.post posts to the "bare" handler the text
// the bridge posts; window.request makes the bridge's request, with the same headers and body, to
// bare://localhost/call. Reports are posted as "report:<ms>".
std::string bare_page();

}  // namespace quillmoor::desktop_bench

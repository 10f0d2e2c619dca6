// The product's packed tables against the files they were packed from.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "context/asset_store.h"
#include "trellis/assets/asset_request.h"
#include "trellis/base/content_type.h"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
using trellis::assets::AssetListing;
using trellis::assets::AssetProvider;
using trellis::assets::CspHashEntry;

using Bytes = std::vector<std::uint8_t>;

// Every file the build packed, by asset path, read from the disk here.
const std::map<std::string, Bytes>& files_on_disk() {
  // Built once on first use. Each regular file under the two front-end directories becomes "/"
  // plus its path relative to that directory, with "/" separators. An empty directory setting is
  // skipped, and a file at the same relative path in the vendor directory replaces the bytes read
  // from the first.
  static const std::map<std::string, Bytes> files = [] {
    std::map<std::string, Bytes> found;
    for (const char* dir : {QUILLMOOR_FRONTEND_DIR, QUILLMOOR_FRONTEND_VENDOR_DIR}) {
      if (std::string_view(dir).empty()) continue;
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string asset_path(1, '/');
        asset_path += entry.path().lexically_relative(dir).generic_string();
        found[asset_path] = Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
    }
    return found;
  }();
  return files;
}

// One provider is made on first use and shared by every test here.
const AssetProvider& store() {
  static const std::unique_ptr<AssetProvider> provider = make_asset_provider();
  return *provider;
}

// The map collapses duplicate paths, so a size below the listing's means a path is listed twice.
// Both path lists come out of a std::map in sorted order, so equality means the same set of files.
TEST(EmbeddedAssets, HoldsExactlyTheFilesOnDiskAndFetchGivesTheirBytes) {
  const std::vector<AssetListing> listing = store().list_entries();
  std::map<std::string, std::size_t> stored_sizes;
  for (const AssetListing& entry : listing) stored_sizes[std::string(entry.path)] = entry.stored_bytes.size();
  ASSERT_EQ(stored_sizes.size(), listing.size()) << "a path is stored twice";

  std::vector<std::string> on_disk;
  for (const auto& [path, bytes] : files_on_disk()) on_disk.push_back(path);
  std::vector<std::string> stored;
  for (const auto& [path, size] : stored_sizes) stored.push_back(path);
  EXPECT_EQ(stored, on_disk);

  std::size_t stored_total = 0;
  std::size_t plain_total = 0;
  for (const auto& [path, bytes] : files_on_disk()) {
    const std::optional<Bytes> fetched = store().fetch(path);
    ASSERT_TRUE(fetched.has_value()) << path;
    EXPECT_TRUE(*fetched == bytes) << path << ": " << fetched->size() << " bytes fetched, " << bytes.size()
                                   << " on disk";
    stored_total += stored_sizes[path];
    plain_total += bytes.size();
  }
  // Entry count and total stored and plain sizes are recorded as test properties in the report.
  RecordProperty("files", static_cast<int>(listing.size()));
  RecordProperty("stored_bytes", static_cast<int>(stored_total));
  RecordProperty("plain_bytes", static_cast<int>(plain_total));
}

// The files the program serves, with the type each is served as. Unlike the
// files on disk, this does not follow a file that was lost before packing.
TEST(EmbeddedAssets, HoldsTheFrontEndFilesWithTheirTypes) {
  // Must stay in byte order of the paths, because it is compared against the sorted listing below.
  const std::pair<std::string_view, std::string_view> expected[] = {
      {"/baidu_verify_Hp3vXa9cLo.html", "text/html"},
      {"/baidu_verify_Qm7tRw2Lxe.html", "text/html"},
      {"/baidu_verify_Zu4eWq8nMb.html", "text/html"},
      {"/baidu_verify_code-Ne6gUb2sDk.html", "text/html"},
      {"/baidu_verify_code-Ty5hJo1rVc.html", "text/html"},
      {"/favicon.ico", "image/vnd.microsoft.icon"},
      {"/icon/font_1347995_g6wzcyd3hoh/demo.css", "text/css"},
      {"/icon/font_1347995_g6wzcyd3hoh/demo_index.html", "text/html"},
      {"/icon/font_1347995_g6wzcyd3hoh/iconfont.css", "text/css"},
      {"/icon/font_1347995_g6wzcyd3hoh/iconfont.js", "text/javascript"},
      {"/icon/font_1347995_g6wzcyd3hoh/iconfont.json", "application/json"},
      {"/icon/font_1347995_g6wzcyd3hoh/iconfont.ttf", "application/font-sfnt"},
      {"/icon/font_1347995_g6wzcyd3hoh/iconfont.woff", "application/font-woff"},
      {"/icon/font_1347995_g6wzcyd3hoh/iconfont.woff2", "application/font-woff"},
      {"/icon/font_1347995_s0nceskvac/iconfont.js", "text/javascript"},
      {"/icon/font_1347995_s0nceskvac/iconfont.woff", "application/font-woff"},
      {"/icon/font_1347995_s0nceskvac/iconfont.woff2", "application/font-woff"},
      {"/images/img_0.png", "image/png"},
      {"/images/img_1.png", "image/png"},
      {"/lib/detectbrowser.js", "text/javascript"},
      {"/lib/eventsource-polyfill.js", "text/javascript"},
      {"/lib/icon.png", "image/png"},
      {"/lib/testVersionInfo.js", "text/javascript"},
      {"/lib/ua-parser.min.js", "text/javascript"},
      {"/m/PhoqKtXaZn.txt", "text/plain"},
      {"/m/share_wexin_mini_program_icon.png", "image/png"},
      {"/manifest.json", "application/json"},
      {"/mockServiceWorker.js", "text/javascript"},
      {"/newbieSuccess.json", "application/json"},
      {"/paymentSuccess.json", "application/json"},
      {"/weboffice.html", "text/html"},
  };
  std::vector<std::string> stored;
  for (const AssetListing& entry : store().list_entries()) stored.emplace_back(entry.path);
  std::sort(stored.begin(), stored.end());
  std::vector<std::string> paths;
  for (const auto& [path, type] : expected) paths.emplace_back(path);
  EXPECT_EQ(stored, paths);
  for (const auto& [path, type] : expected) {
    const trellis::assets::AssetResponse response = trellis::assets::answer_asset_request(store(), path);
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_EQ(response.content_type, type) << path;
  }
}

// Each listed path must hash back to its own position, and its bytes must be the very bytes in the
// table, compared by pointer.
TEST(EmbeddedAssets, ListsEntriesInIndexOrderBorrowingTheStreams) {
  const auto& table = kEmbeddedAssetTables.file_table;
  const std::vector<AssetListing> listing = store().list_entries();
  ASSERT_EQ(listing.size(), table.entries.size());
  for (std::size_t i = 0; i < listing.size(); ++i) {
    EXPECT_EQ(trellis::assets::perfect_hash_index(table.hash_key, table.displacements, listing.size(),
                                                  listing[i].path),
              i)
        << listing[i].path;
    EXPECT_EQ(listing[i].stored_bytes.data(), table.entries[i].stored_bytes.data()) << listing[i].path;
    // The stream header's first bits: WBITS = 22 is the bit 1 and then 101.
    ASSERT_FALSE(listing[i].stored_bytes.empty());
    // Masking with 0x0f keeps the four low bits named in the comment above, so a stream packed
    // with any other window size fails here.
    EXPECT_EQ(listing[i].stored_bytes[0] & 0x0f, 0x0b) << listing[i].path << ": not a 22-bit window";
  }
  // The front end has no per-page CSP entries, which is why every key gets the same hashes in the
  // CSP test below.
  EXPECT_TRUE(kEmbeddedAssetTables.page_csp_hashes.displacements.empty());
  EXPECT_TRUE(kEmbeddedAssetTables.page_csp_hashes.entries.empty());
}

// The first four decoded bytes must equal this fixed prefix, and the decoded size must match the
// file on disk.
TEST(EmbeddedAssets, FaviconIsAnIconFile) {
  const std::optional<Bytes> icon = store().fetch("/favicon.ico");
  ASSERT_TRUE(icon.has_value());
  ASSERT_GE(icon->size(), 4u);
  EXPECT_EQ((Bytes(icon->begin(), icon->begin() + 4)), (Bytes{0x00, 0x00, 0x01, 0x00}));
  EXPECT_EQ(icon->size(), files_on_disk().at("/favicon.ico").size());
}

// fetch does no normalising: different case, a missing or doubled "/", a trailing "/", a query and
// directory paths all miss. "/index.html" is not among the stored files.
TEST(EmbeddedAssets, KeysCompareByteForByte) {
  for (std::string_view key : {"/index.html", "favicon.ico", "", "/", "/Favicon.ico", "/FAVICON.ICO", "/favicon.ico/",
                               "//favicon.ico", "/favicon.ico?x", "/lib", "/lib/"}) {
    EXPECT_EQ(store().fetch(key), std::nullopt) << key;
  }
}

// Only entries whose stream is larger than their content are checked; the count must be positive
// so the loop has checked something.
TEST(EmbeddedAssets, FilesStoredLargerThanTheirContentDecode) {
  int larger = 0;
  for (const AssetListing& entry : store().list_entries()) {
    const Bytes& plain = files_on_disk().at(std::string(entry.path));
    if (entry.stored_bytes.size() <= plain.size()) continue;
    ++larger;
    EXPECT_EQ(store().fetch(entry.path), plain) << entry.path;
  }
  // The 10-byte site-verification files cost more as a stream than plain.
  EXPECT_GT(larger, 0);
}

// SHA-256 gives a 32-byte digest, which base64 turns into 44 characters; with "'sha256-" and the
// closing quote that makes 53. The 64-byte buffer also has room for the terminating NUL that
// EVP_EncodeBlock writes and leaves out of the returned length.
std::string sha256_source_of(const Bytes& content) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(content.data(), content.size(), digest, &size, EVP_sha256(), nullptr);
  unsigned char base64[64];
  const int length = EVP_EncodeBlock(base64, digest, static_cast<int>(size));
  std::string source = "'sha256-";
  source.append(reinterpret_cast<const char*>(base64), static_cast<std::size_t>(length));
  source += '\'';
  return source;
}

// The expected list is the hashes of every .js file on disk, in path order. Because the page table
// is empty, every key must get this same list, all of kind script, including unknown and empty
// keys.
TEST(EmbeddedAssets, CspHashesAreTheScriptsInPathOrderForEveryKey) {
  std::vector<std::string> expected;
  for (const auto& [path, bytes] : files_on_disk()) {  // a std::map: byte order of the paths
    if (path.ends_with(".js")) expected.push_back(sha256_source_of(bytes));
  }
  ASSERT_FALSE(expected.empty());
  for (std::string_view key : {"/weboffice.html", "/icon/font_1347995_g6wzcyd3hoh/demo_index.html", "/favicon.ico",
                               "", "/index.html", "/no/such/page.html"}) {
    const std::vector<CspHashEntry> hashes = store().csp_hashes_for(key);
    std::vector<std::string> sources;
    for (const CspHashEntry& h : hashes) {
      EXPECT_EQ(h.kind, trellis::assets::CspHashKind::kScript);
      EXPECT_EQ(h.source.size(), 53u) << h.source;
      sources.emplace_back(h.source);
    }
    EXPECT_EQ(sources, expected) << key;
  }
}

// What each kind of file of the front end is served as.
std::string_view expected_type(std::string_view path) {
  // A ".woff2" path does not end with ".woff", so the order of these entries does not change the
  // result.
  const std::pair<std::string_view, std::string_view> by_extension[] = {
      {".png", "image/png"},
      {".ico", "image/vnd.microsoft.icon"},
      {".woff", "application/font-woff"},
      {".woff2", "application/font-woff"},
      {".ttf", "application/font-sfnt"},
      {".css", "text/css"},
      {".js", "text/javascript"},
      {".json", "application/json"},
      {".txt", "text/plain"},
      {".html", "text/html"},
  };
  for (const auto& [extension, type] : by_extension) {
    if (path.ends_with(extension)) return type;
  }
  // An empty type marks an extension this table lacks, which fails the test below.
  return "";
}

// Every file on disk must be answered with its own bytes and the type its extension gives.
TEST(EmbeddedAssets, EveryFileIsServedWithItsType) {
  for (const auto& [path, bytes] : files_on_disk()) {
    const trellis::assets::AssetResponse response = trellis::assets::answer_asset_request(store(), path);
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_TRUE(response.body == bytes) << path;
    const std::string_view type = expected_type(path);
    EXPECT_FALSE(type.empty()) << path << ": a kind of file this test does not know";
    EXPECT_EQ(response.content_type, type) << path;
  }
  // The icon by its bytes, the verification text by its extension.
  EXPECT_EQ(trellis::detect_file_type(files_on_disk().at("/lib/icon.png")), "image/png");
  EXPECT_EQ(trellis::detect_file_type(files_on_disk().at("/m/PhoqKtXaZn.txt")), std::nullopt);
}

// Exercises key forming against the real store. "/m/PhoqKtXaZn%2Etxt" decodes to the stored name,
// "/favicon.ico/" drops its trailing slash, and a verification path without ".html" hits on the
// second key tried. With no "/index.html" stored, a path that misses every key gets 500 instead of
// an index page, and ".." is never resolved.
TEST(EmbeddedAssets, AnswersRequestPathsOfTheProtocol) {
  struct Case {
    std::string_view request_path;
    int status;
    std::string_view served;  // the stored path, or the 500 text
  };
  const Case cases[] = {
      {"/lib/icon.png?v=2#top", 200, "/lib/icon.png"},
      {"/lib//icon.png", 200, "/lib/icon.png"},
      {"/./lib/icon.png", 200, "/lib/icon.png"},
      {"/lib%2Ficon.png", 200, "/lib/icon.png"},
      {"/m/PhoqKtXaZn%2Etxt", 200, "/m/PhoqKtXaZn.txt"},
      {"/favicon.ico/", 200, "/favicon.ico"},
      {"/baidu_verify_Hp3vXa9cLo", 200, "/baidu_verify_Hp3vXa9cLo.html"},
      {"/lib/../favicon.ico", 500, "asset not found: lib/../favicon.ico"},
      {"/lib/", 500, "asset not found: lib"},
      {"/Favicon.ico", 500, "asset not found: Favicon.ico"},
      {"/", 500, "asset not found: index.html"},
      {"/no%20such.js", 500, "asset not found: no such.js"},
  };
  for (const Case& c : cases) {
    const trellis::assets::AssetResponse response = trellis::assets::answer_asset_request(store(), c.request_path);
    EXPECT_EQ(response.status, c.status) << c.request_path;
    // A 200 body is compared with the disk bytes of the stored path, and a 500 body with the
    // expected error text.
    if (c.status == 200) {
      EXPECT_TRUE(response.body == files_on_disk().at(std::string(c.served))) << c.request_path;
    } else {
      EXPECT_EQ(std::string(response.body.begin(), response.body.end()), c.served) << c.request_path;
    }
  }
}

}  // namespace
}  // namespace quillmoor

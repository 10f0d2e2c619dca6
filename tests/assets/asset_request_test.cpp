/*
 * Tests how request paths become store keys and how answer_asset_request turns a provider's
 * lookups into responses. MapProvider records which keys are tried and in what order. BrokenStore
 * builds a real EmbeddedAssetStore with the packer's hash builder and Brotli compressor, and two
 * of its entries hold bytes that do not decode. The tests check that lookups stop at the first
 * stored key, fall back to the index page, and answer 500 with a plain-text body naming the key
 * when nothing is stored or a stored file cannot be read.
 */
#include "trellis/assets/asset_request.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tools/asset_packer/brotli_compress.h"
#include "tools/asset_packer/perfect_hash_builder.h"
#include "trellis/assets/embedded_asset_store.h"

namespace trellis::assets {
namespace {

// A case goes through cutting at "?" or "#", dropping one trailing "/", percent-decoding, UTF-8
// repair and removing empty and "." components. For example, "/?x=1" loses its query and leaves
// "/", which has no components, so it becomes "/index.html".
TEST(AssetKeyForRequestPath, FormsKeysFromRequestPaths) {
  struct Case {
    std::string_view request_path;
    std::string_view key;
  };
  const Case cases[] = {
      {"/favicon.ico", "/favicon.ico"},
      {"/lib/icon.png", "/lib/icon.png"},
      // Query and fragment are cut off, at whichever comes first.
      {"/lib/icon.png?v=3", "/lib/icon.png"},
      {"/weboffice.html?token=a#b", "/weboffice.html"},
      {"/weboffice.html#top?x", "/weboffice.html"},
      {"/?x=1", "/index.html"},
      // One trailing "/" goes; an empty path asks for the index page.
      {"/icon/", "/icon"},
      {"/", "/index.html"},
      {"", "/index.html"},
      // Percent-decoding, including a "/" written as %2F and bytes that make
      // up a UTF-8 character; malformed escapes stay as they are.
      {"/m/Phoq%4BtXaZn.txt", "/m/PhoqKtXaZn.txt"},
      {"/lib%2Ficon.png", "/lib/icon.png"},
      {"/%E5%9B%BE.png", "/\xe5\x9b\xbe.png"},
      {"/100%.txt", "/100%.txt"},
      {"/%zz%4", "/%zz%4"},
      {"/a%2", "/a%2"},
      {"/a%20b", "/a b"},
      // Decoded bytes that are not UTF-8 become U+FFFD, one per maximal
      // invalid sequence.
      {"/%FF.png", "/\xef\xbf\xbd.png"},
      {"/%E5%9B.png", "/\xef\xbf\xbd.png"},
      {"/%C0%AF", "/\xef\xbf\xbd\xef\xbf\xbd"},
      {"/%ED%A0%80", "/\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"/%F4%90%80%80", "/\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"/%E5%9Bx", "/\xef\xbf\xbdx"},
      // Empty and "." components are dropped; ".." is kept as a component and
      // resolves nothing.
      {"//lib///icon.png", "/lib/icon.png"},
      {"/./lib/./icon.png", "/lib/icon.png"},
      {"/lib/../favicon.ico", "/lib/../favicon.ico"},
      {"/../../etc/passwd", "/../../etc/passwd"},
      {"/%2E%2E/favicon.ico", "/../favicon.ico"},
      {"/./", "/index.html"},
      {"//", "/index.html"},
      // Only one trailing "/" is removed before splitting; the components
      // come out the same either way.
      {"/icon//", "/icon"},
      // Without a leading "/" the first character stays.
      {"favicon.ico", "/favicon.ico"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(asset_key_for_request_path(c.request_path), c.key) << c.request_path;
  }
}

// A provider that answers from a map and records what it was asked.
using Files = std::map<std::string, std::string, std::less<>>;

// Stands in for a store so the tests see the exact keys answer_asset_request tries; only fetch has
// real behaviour.
class MapProvider final : public AssetProvider {
 public:
  explicit MapProvider(Files files) : files_(std::move(files)) {}
  void prepare(ApplicationHandle&) override {}
  std::optional<std::vector<std::uint8_t>> fetch(std::string_view key) const override {
    // The key is recorded before the lookup, so misses are logged as well as the hit that ends the
    // search.
    asked.emplace_back(key);
    const auto it = files_.find(key);
    if (it == files_.end()) return std::nullopt;
    return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
  }
  std::vector<AssetListing> list_entries() const override { return {}; }
  std::vector<CspHashEntry> csp_hashes_for(std::string_view) const override { return {}; }

  // Mutable because fetch is const.
  mutable std::vector<std::string> asked;

 private:
  Files files_;
};

std::string text_of(const std::vector<std::uint8_t>& body) { return {body.begin(), body.end()}; }
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Keys are tried as the key, then key + ".html", then key + "/index.html", then "/index.html",
// stopping at the first hit. "/guide/" loses its slash, misses "/guide" and "/guide.html", and
// hits on the third, so "/index.html" is never asked. "/docs.html" hits at once, so no
// "/docs.html.html" lookup happens.
TEST(AnswerAssetRequest, TriesTheFourKeysInOrder) {
  const MapProvider provider(Files{{"/docs.html", "<p>docs"}, {"/guide/index.html", "<p>guide"}});
  struct Case {
    std::string_view request_path;
    std::vector<std::string> asked;
    std::string_view body;
  };
  const Case cases[] = {
      {"/docs.html", {"/docs.html"}, "<p>docs"},
      {"/docs", {"/docs", "/docs.html"}, "<p>docs"},
      {"/guide/", {"/guide", "/guide.html", "/guide/index.html"}, "<p>guide"},
  };
  for (const Case& c : cases) {
    // All cases share the provider, so its record is reset before each request.
    provider.asked.clear();
    const AssetResponse response = answer_asset_request(provider, c.request_path);
    EXPECT_EQ(response.status, 200) << c.request_path;
    EXPECT_EQ(text_of(response.body), c.body) << c.request_path;
    EXPECT_EQ(provider.asked, c.asked) << c.request_path;
  }
}

// A path with no stored key of its own gets the index page, and all four keys show up in the
// record because the first three missed.
TEST(AnswerAssetRequest, FallsBackToTheIndexPageWhenThereIsOne) {
  const MapProvider provider(Files{{"/index.html", "<!DOCTYPE html><p>app"}});
  const AssetResponse response = answer_asset_request(provider, "/boards/42");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(text_of(response.body), "<!DOCTYPE html><p>app");
  EXPECT_EQ(response.content_type, "text/html");
  const std::vector<std::string> asked = {"/boards/42", "/boards/42.html", "/boards/42/index.html", "/index.html"};
  EXPECT_EQ(provider.asked, asked);
}

// With no index page to fall back on, the answer is 500, not 404. The body names the decoded key
// without its leading "/" and without the ".html" or "/index.html" forms tried after it, so
// "/a%20b/" reports "a b".
TEST(AnswerAssetRequest, NothingStoredIsStatus500NamingThePath) {
  const MapProvider provider(Files{{"/favicon.ico", "icon"}});
  struct Case {
    std::string_view request_path;
    std::string_view body;
  };
  const Case cases[] = {
      {"/missing.js", "asset not found: missing.js"},
      {"/lib/../favicon.ico", "asset not found: lib/../favicon.ico"},
      {"/Favicon.ico?x#y", "asset not found: Favicon.ico"},
      {"/a%20b/", "asset not found: a b"},
      {"/%FF", "asset not found: \xef\xbf\xbd"},
      {"/", "asset not found: index.html"},
  };
  for (const Case& c : cases) {
    const AssetResponse response = answer_asset_request(provider, c.request_path);
    EXPECT_EQ(response.status, 500) << c.request_path;
    EXPECT_EQ(response.content_type, "text/plain") << c.request_path;
    EXPECT_EQ(text_of(response.body), c.body) << c.request_path;
  }
}

// The PNG signature decides the first case by content. The .txt file's bytes say nothing, so its
// extension decides once the query is cut. The test expects text/html for the "/notes.md" entry.
TEST(AnswerAssetRequest, TypesTheAnswerByItsBytesAndThenThePath) {
  const MapProvider provider(Files{
      {"/lib/icon.png", "\x89PNG\r\n\x1a\n...."},
      {"/m/PhoqKtXaZn.txt", "0123456789abcdef0123456789abcdef"},
      {"/notes.md", "# notes"},
      {"/logo.svg", "<svg/>"},
  });
  struct Case {
    std::string_view request_path;
    std::string_view type;
  };
  const Case cases[] = {
      {"/lib/icon.png", "image/png"},
      {"/m/PhoqKtXaZn.txt?v=1", "text/plain"},
      {"/notes.md", "text/html"},
      {"/logo.svg", "image/svg+xml"},
  };
  for (const Case& c : cases) {
    const AssetResponse response = answer_asset_request(provider, c.request_path);
    EXPECT_EQ(response.status, 200) << c.request_path;
    EXPECT_EQ(response.content_type, c.type) << c.request_path;
  }
}

// A real store over three files, two of them stored as bytes that are not a
// Brotli stream.
class BrokenStore {
 public:
  // Builds the table the way the packer does: paths are hashed, then streams and entries are laid
  // out in key_at_index order so each entry sits at its own hash index.
  BrokenStore() {
    const std::vector<std::uint8_t> not_a_stream = {0xff, 0xff, 0xff, 0xff};
    auto index_page = asset_packer::compress_brotli_stream(bytes_of("<!DOCTYPE html><p>app"));
    EXPECT_TRUE(index_page.is_ok());
    const std::pair<std::string_view, std::vector<std::uint8_t>> files[] = {
        {"/app.js", not_a_stream},
        {"/docs.html", not_a_stream},
        {"/index.html", index_page.is_ok() ? index_page.value() : std::vector<std::uint8_t>{}},
    };
    std::vector<std::string> paths;
    for (const auto& file : files) paths.emplace_back(file.first);
    auto layout = asset_packer::build_perfect_hash(paths);
    EXPECT_TRUE(layout.is_ok());
    // Without a layout, store_ stays default-constructed and holds nothing.
    if (!layout) return;
    // Each AssetEntry views its stream, so a reallocation during push_back would leave earlier
    // entries pointing at freed memory; reserving the final count first prevents that.
    streams_.reserve(std::size(files));  // entries_ point into them
    for (const std::size_t k : layout.value().key_at_index) {
      streams_.push_back(files[k].second);
      entries_.push_back({files[k].first, streams_.back()});
    }
    // Copied into a member because layout is local to the constructor, while the store keeps using
    // the table.
    displacements_ = layout.value().displacements;
    store_ = EmbeddedAssetStore(EmbeddedAssetTables{{layout.value().hash_key, displacements_, entries_}, {}, {}});
  }
  const EmbeddedAssetStore& store() const { return store_; }

 private:
  std::vector<std::vector<std::uint8_t>> streams_;
  std::vector<AssetEntry> entries_;
  std::vector<DisplacementPair> displacements_;
  EmbeddedAssetStore store_;
};

// A read error stops the search instead of falling through. "/docs?page=2" misses "/docs" and then
// hits "/docs.html", which cannot be decoded, so the body names docs.html: the key that failed,
// not the first key tried.
TEST(AnswerAssetRequest, StoredFileThatCannotBeReadIsStatus500NamingIt) {
  const BrokenStore broken;
  struct Case {
    std::string_view request_path;
    int status;
    std::string_view body;
  };
  const Case cases[] = {
      // Each would otherwise fall through to the index page.
      {"/app.js", 500, "asset cannot be read: app.js"},
      {"/docs?page=2", 500, "asset cannot be read: docs.html"},
      {"/docs.html", 500, "asset cannot be read: docs.html"},
      // Readable files and the index page for what is not stored are served as before.
      {"/index.html", 200, "<!DOCTYPE html><p>app"},
      {"/boards/42", 200, "<!DOCTYPE html><p>app"},
  };
  for (const Case& c : cases) {
    const AssetResponse response = answer_asset_request(broken.store(), c.request_path);
    EXPECT_EQ(response.status, c.status) << c.request_path;
    EXPECT_EQ(response.content_type, c.status == 200 ? "text/html" : "text/plain") << c.request_path;
    EXPECT_EQ(text_of(response.body), c.body) << c.request_path;
  }
}

}  // namespace
}  // namespace trellis::assets

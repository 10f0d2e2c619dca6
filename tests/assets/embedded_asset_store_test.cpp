/*
 * Tests EmbeddedAssetStore against a small fixture built like the packer's output. Files are
 * hashed into a perfect-hash layout, compressed with Brotli and stored in index order, alongside a
 * global CSP list and a CSP table holding one page. The tables refer to the fixture's own members,
 * so each test builds its store from tables_ after SetUp has filled them.
 */
#include "trellis/assets/embedded_asset_store.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/asset_packer/brotli_compress.h"
#include "tools/asset_packer/perfect_hash_builder.h"

namespace trellis::assets {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A small store laid out the way the packer lays out the real one. The entry
// "/cut.js" holds a stream that stops short of its end.
class FixtureStore : public testing::Test {
 protected:
  struct File {
    std::string path;
    std::string content;
  };

  void SetUp() override {
    const File files[] = {
        {"/a.html", "<!DOCTYPE html><title>a</title>"},
        {"/cut.js", std::string(5000, 'x') + "tail"},
        {"/empty.txt", ""},
        {"/lib/b.js", "console.log('b')"},
        {"/v.html", "Zu4eWq8nMb"},
    };
    std::vector<std::string> paths;
    for (const File& f : files) paths.push_back(f.path);
    // key_at_index tells, for each hash index, which of the listed paths belongs there; paths_,
    // plain_ and streams_ follow that order.
    layout_ = unwrap_layout(asset_packer::build_perfect_hash(paths));
    for (std::size_t k : layout_.key_at_index) {
      paths_.push_back(files[k].path);
      plain_.push_back(bytes_of(files[k].content));
      auto stream = asset_packer::compress_brotli_stream(plain_.back());
      ASSERT_TRUE(stream.is_ok());
      streams_.push_back(std::move(stream).value());
      // Dropping the last byte leaves a stream that stops short of its end, which fetch and read
      // must both reject.
      if (files[k].path == "/cut.js") streams_.back().resize(streams_.back().size() - 1);
    }
    // Entries are made only after every stream is pushed, since their views would dangle if
    // streams_ reallocated while still growing.
    for (std::size_t i = 0; i < paths_.size(); ++i) entries_.push_back({paths_[i], streams_[i]});

    // The page table holds only "/a.html", so every other key gets just the global hashes.
    page_layout_ = unwrap_layout(asset_packer::build_perfect_hash(std::vector<std::string>{"/a.html"}));
    page_entries_.push_back({"/a.html", page_hashes_});

    tables_.file_table = {layout_.hash_key, layout_.displacements, entries_};
    tables_.global_csp_hashes = global_hashes_;
    tables_.page_csp_hashes = {page_layout_.hash_key, page_layout_.displacements, page_entries_};
  }

  // Uses EXPECT and falls back to an empty layout, because gtest's ASSERT macros work only in
  // functions returning void.
  static asset_packer::PerfectHashLayout unwrap_layout(
      Result<asset_packer::PerfectHashLayout, asset_packer::PackError> r) {
    EXPECT_TRUE(r.is_ok());
    return r.is_ok() ? std::move(r).value() : asset_packer::PerfectHashLayout{};
  }

  // Unknown paths return a shared empty vector rather than failing.
  const std::vector<std::uint8_t>& plain_of(std::string_view path) const {
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      if (paths_[i] == path) return plain_[i];
    }
    static const std::vector<std::uint8_t> none;
    return none;
  }

  asset_packer::PerfectHashLayout layout_;
  asset_packer::PerfectHashLayout page_layout_;
  std::vector<std::string> paths_;
  std::vector<std::vector<std::uint8_t>> plain_;
  std::vector<std::vector<std::uint8_t>> streams_;
  std::vector<AssetEntry> entries_;
  const CspHashEntry global_hashes_[2] = {{CspHashKind::kScript, "'sha256-one'"},
                                          {CspHashKind::kScript, "'sha256-two'"}};
  const CspHashEntry page_hashes_[1] = {{CspHashKind::kStyle, "'sha256-page'"}};
  std::vector<PageCspHashes> page_entries_;
  EmbeddedAssetTables tables_;
};

// Lookups are exact: a missing "/", different case, a trailing slash, a directory prefix or the
// empty key all miss. The store itself does no index fallback.
TEST_F(FixtureStore, FetchDecodesStoredFilesAndMissesEverythingElse) {
  const EmbeddedAssetStore store(tables_);
  for (std::string_view path : {"/a.html", "/empty.txt", "/lib/b.js", "/v.html"}) {
    EXPECT_EQ(store.fetch(path), plain_of(path)) << path;
  }
  for (std::string_view path : {"a.html", "/A.html", "/a.html/", "/lib", "/lib/", "", "/index.html"}) {
    EXPECT_EQ(store.fetch(path), std::nullopt) << path;
  }
}

TEST_F(FixtureStore, EntryWhoseStreamIsCutShortIsAbsent) {
  const EmbeddedAssetStore store(tables_);
  EXPECT_EQ(store.fetch("/cut.js"), std::nullopt);
}

// read gives kNotStored for keys absent from the table and kUnreadable for a stored entry whose
// stream does not decode; fetch turns both into nullopt.
TEST_F(FixtureStore, ReadTellsAKeyNotStoredFromAStreamThatDoesNotDecode) {
  const EmbeddedAssetStore store(tables_);
  for (std::string_view path : {"/a.html", "/empty.txt", "/lib/b.js"}) {
    const Result<std::vector<std::uint8_t>, AssetReadError> content = store.read(path);
    ASSERT_TRUE(content.is_ok()) << path;
    EXPECT_EQ(content.value(), plain_of(path)) << path;
  }
  for (std::string_view path : {"/cut", "/cut.js/", "/index.html", ""}) {
    const Result<std::vector<std::uint8_t>, AssetReadError> content = store.read(path);
    ASSERT_TRUE(content.is_err()) << path;
    EXPECT_EQ(content.error(), AssetReadError::kNotStored) << path;
  }
  const Result<std::vector<std::uint8_t>, AssetReadError> cut = store.read("/cut.js");
  ASSERT_TRUE(cut.is_err());
  EXPECT_EQ(cut.error(), AssetReadError::kUnreadable);
}

// The listing follows the table's index order and points at the stored streams themselves, as the
// data-pointer check shows.
TEST_F(FixtureStore, ListsEntriesInIndexOrderWithTheirStoredBytes) {
  const EmbeddedAssetStore store(tables_);
  const std::vector<AssetListing> listing = store.list_entries();
  ASSERT_EQ(listing.size(), entries_.size());
  for (std::size_t i = 0; i < listing.size(); ++i) {
    EXPECT_EQ(listing[i].path, paths_[i]);
    EXPECT_EQ(listing[i].stored_bytes.data(), streams_[i].data()) << "borrowed, not copied";
    EXPECT_EQ(listing[i].stored_bytes.size(), streams_[i].size());
  }
}

// Global hashes come first, in table order, followed by the page's own. Keys outside the page
// table, including the empty one, get only the two global hashes.
TEST_F(FixtureStore, CspHashesAreTheGlobalOnesThenThePagesOwn) {
  const EmbeddedAssetStore store(tables_);
  const std::vector<CspHashEntry> page = store.csp_hashes_for("/a.html");
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(page[0].source, "'sha256-one'");
  EXPECT_EQ(page[1].source, "'sha256-two'");
  EXPECT_EQ(page[2].source, "'sha256-page'");
  EXPECT_EQ(page[2].kind, CspHashKind::kStyle);
  for (std::string_view other : {"/v.html", "/lib/b.js", "", "/A.html"}) {
    const std::vector<CspHashEntry> global = store.csp_hashes_for(other);
    ASSERT_EQ(global.size(), 2u) << other;
    EXPECT_EQ(global[0].source, "'sha256-one'");
    EXPECT_EQ(global[1].source, "'sha256-two'");
  }
}

// A default store has empty tables, so every query comes back empty.
TEST(EmbeddedAssetStore, DefaultConstructedStoreIsEmpty) {
  const EmbeddedAssetStore store;
  EXPECT_EQ(store.fetch("/favicon.ico"), std::nullopt);
  EXPECT_EQ(store.fetch(""), std::nullopt);
  EXPECT_TRUE(store.list_entries().empty());
  EXPECT_TRUE(store.csp_hashes_for("/index.html").empty());
}

}  // namespace
}  // namespace trellis::assets

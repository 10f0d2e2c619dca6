/*
 * Checks the asset packer's parts one at a time and together: base64 encoding, SHA-256 CSP hash
 * sources, a perfect hash over asset paths, reading input directories into sorted InputFiles,
 * checking those files against a list of expected paths, and pack_assets with
 * render_generated_source. The InputTree fixture gives each test its own temporary folder to write
 * inputs into. Packed tables are checked through assets::perfect_hash_index and
 * assets::decompress_brotli_stream from the trellis library. A key placed at the wrong index, or a
 * stream that does not decompress back to its file, therefore fails here.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tools/asset_packer/base64.h"
#include "tools/asset_packer/csp_hash.h"
#include "tools/asset_packer/expected_paths.h"
#include "tools/asset_packer/input_files.h"
#include "tools/asset_packer/packed_assets.h"
#include "tools/asset_packer/perfect_hash_builder.h"
#include "trellis/assets/brotli_stream.h"

namespace trellis::asset_packer {
namespace {

namespace fs = std::filesystem;

// Copies the characters of a text into bytes, for inputs and expected file contents.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64Encode, MatchesTheRfc4648Vectors) {
  // RFC 4648, section 10.
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) EXPECT_EQ(base64_encode(bytes_of(plain)), encoded) << plain;
  // These three bytes encode to + and /, the two characters of the standard alphabet beyond
  // letters and digits. Three bytes need no padding.
  EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{0xfb, 0xff, 0xbf}), "+/+/");
}

// A source is 'sha256-' plus the 44-character padded base64 of a 32-byte digest, in quotes: 1 + 7
// + 44 + 1 = 53 characters.
TEST(Sha256CspSource, IsTheQuotedBase64DigestOf53Characters) {
  const Result<std::string, PackError> abc = sha256_csp_source(bytes_of("abc"));
  ASSERT_TRUE(abc.is_ok());
  EXPECT_EQ(abc.value(), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  EXPECT_EQ(abc.value().size(), 53u);
  const Result<std::string, PackError> empty = sha256_csp_source({});
  ASSERT_TRUE(empty.is_ok());
  EXPECT_EQ(empty.value(), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

// Builds a layout and checks it the way a lookup would: each index holds one key, and
// perfect_hash_index on that key returns that index. There is one displacement per bucket of
// kKeysPerBucket keys, rounded up; for example, 500 keys in buckets of 4 give (500 + 3) / 4 = 125.
void expect_every_key_on_its_own_index(const std::vector<std::string>& keys) {
  const Result<PerfectHashLayout, PackError> layout = build_perfect_hash(keys);
  ASSERT_TRUE(layout.is_ok()) << keys.size() << " keys";
  const PerfectHashLayout& l = layout.value();
  ASSERT_EQ(l.key_at_index.size(), keys.size());
  EXPECT_EQ(l.displacements.size(), (keys.size() + kKeysPerBucket - 1) / kKeysPerBucket);
  std::set<std::size_t> placed;
  for (std::size_t index = 0; index < l.key_at_index.size(); ++index) {
    const std::size_t k = l.key_at_index[index];
    ASSERT_LT(k, keys.size());
    placed.insert(k);
    EXPECT_EQ(assets::perfect_hash_index(l.hash_key, l.displacements, keys.size(), keys[k]), index) << keys[k];
  }
  // With every k below keys.size(), a set as large as keys means no key is missing and none is
  // placed twice.
  EXPECT_EQ(placed.size(), keys.size()) << "a key is missing from the table";
}

TEST(BuildPerfectHash, PlacesEveryKeyOnItsOwnIndex) {
  expect_every_key_on_its_own_index({"/favicon.ico"});
  expect_every_key_on_its_own_index({"/a", "/b"});
  std::vector<std::string> many;
  for (int i = 0; i < 500; ++i) many.push_back("/icon/glyph-" + std::to_string(i) + ".svg");
  expect_every_key_on_its_own_index(many);
  // Keys that differ only in length or by one trailing byte.
  expect_every_key_on_its_own_index({"", "/", "//", "/a", "/a/", "/a.html", "/a.htm", std::string("/a\0", 3)});
}

TEST(BuildPerfectHash, NoKeysGiveATableWithoutPairs) {
  const Result<PerfectHashLayout, PackError> layout = build_perfect_hash({});
  ASSERT_TRUE(layout.is_ok());
  EXPECT_TRUE(layout.value().displacements.empty());
  EXPECT_TRUE(layout.value().key_at_index.empty());
}

TEST(BuildPerfectHash, RefusesAKeyGivenTwice) {
  // A key given twice cannot have one index of its own, so it is refused, and the message names
  // the key.
  const Result<PerfectHashLayout, PackError> layout = build_perfect_hash(std::vector<std::string>{"/a", "/b", "/a"});
  ASSERT_TRUE(layout.is_err());
  EXPECT_NE(layout.error().message.find("/a"), std::string::npos) << layout.error().message;
}

// A scratch folder tree, removed when the test ends.
class InputTree : public testing::Test {
 protected:
  // The folder name joins the process id and the test name, so separate test processes and the
  // tests within one process do not share a tree. Anything left from an earlier run is removed
  // first.
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("asset_packer_test_" + std::to_string(::getpid()) + "_" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Writes content into a file below root_, creating any parent folders, and returns the full
  // path.
  fs::path write(const fs::path& relative, std::string_view content) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  fs::path root_;
};

TEST_F(InputTree, ReadsEveryRegularFileSortedByAssetPath) {
  // The two directories merge into one set of asset paths, each being the file's place below its
  // directory with a leading slash. Hidden files, names with spaces and symlinks to files all
  // count, and the empty folder adds nothing. The order is by asset path, not by directory.
  write("front/z.js", "z");
  write("front/lib/b.js", "b");
  write("front/.hidden", "h");
  write("front/a b.txt", "a");
  write("vendor/lib/ua.js", "ua");
  fs::create_directories(root_ / "front/empty-folder");
  fs::create_symlink(root_ / "front/z.js", root_ / "front/link.js");

  const std::vector<fs::path> dirs = {root_ / "front", root_ / "vendor"};
  const Result<std::vector<InputFile>, PackError> files = read_input_files(dirs);
  ASSERT_TRUE(files.is_ok()) << files.error().message;
  std::vector<std::string> paths;
  for (const InputFile& f : files.value()) paths.push_back(f.asset_path);
  const std::vector<std::string> expected = {"/.hidden", "/a b.txt", "/lib/b.js", "/lib/ua.js", "/link.js", "/z.js"};
  EXPECT_EQ(paths, expected);
  // Index 3 is /lib/ua.js, read from the vendor directory.
  EXPECT_EQ(files.value()[3].content, bytes_of("ua"));
}

TEST_F(InputTree, RefusesTheSameAssetPathFromTwoDirectories) {
  // One asset path found in two directories is refused rather than one file hiding the other, and
  // the message names the path.
  write("front/lib/ua.js", "ours");
  write("vendor/lib/ua.js", "theirs");
  const std::vector<fs::path> dirs = {root_ / "front", root_ / "vendor"};
  const Result<std::vector<InputFile>, PackError> files = read_input_files(dirs);
  ASSERT_TRUE(files.is_err());
  EXPECT_NE(files.error().message.find("/lib/ua.js"), std::string::npos) << files.error().message;
}

TEST_F(InputTree, RefusesAFileThatCannotBeRead) {
  write("front/ok.js", "ok");
  // Reading this regular file fails even for root: address 0 is not mapped.
  fs::create_symlink("/proc/self/mem", root_ / "front/unreadable.bin");
  const std::vector<fs::path> dirs = {root_ / "front"};
  const Result<std::vector<InputFile>, PackError> files = read_input_files(dirs);
  ASSERT_TRUE(files.is_err());
  EXPECT_NE(files.error().message.find("unreadable.bin"), std::string::npos) << files.error().message;
}

TEST_F(InputTree, RefusesADirectoryThatDoesNotExist) {
  const std::vector<fs::path> dirs = {root_ / "absent"};
  // A missing directory is an error, not an empty result.
  EXPECT_TRUE(read_input_files(dirs).is_err());
}

TEST_F(InputTree, ExpectedPathsAcceptExactlyTheListedFiles) {
  write("front/index.html", "<p>");
  write("front/lib/a.js", "a");
  write("vendor/lib/ua.js", "ua");
  const std::vector<fs::path> dirs = {root_ / "front", root_ / "vendor"};
  const Result<std::vector<InputFile>, PackError> files = read_input_files(dirs);
  ASSERT_TRUE(files.is_ok());
  const std::string vendor_ua = (root_ / "vendor/lib/ua.js").string();
  // A list may hold # comments, blank lines and CRLF endings, in any order. A mismatch reports
  // missing paths in sorted order, then unlisted files with their full source path, joined by a
  // semicolon.
  struct Case {
    std::string_view list;
    std::string message;  // empty: accepted
  };
  const Case cases[] = {
      {"# front end\n/index.html\n\n/lib/a.js\r\n/lib/ua.js", ""},
      {"/lib/ua.js\n/index.html\n/lib/a.js\n", ""},
      {"/index.html\n/lib/a.js\n/lib/ua.js\n/lib/lost.js\n/favicon.ico\n",
       "the input files differ from the list: missing /favicon.ico, /lib/lost.js"},
      {"/index.html\n/lib/a.js\n", "the input files differ from the list: not listed /lib/ua.js (" + vendor_ua + ")"},
      {"/index.html\n/lib/a.js\n/lib/lost.js\n",
       "the input files differ from the list: missing /lib/lost.js; not listed /lib/ua.js (" + vendor_ua + ")"},
      {"", "the input files differ from the list: not listed /index.html"},
  };
  for (const Case& c : cases) {
    const Result<std::vector<std::string>, PackError> expected = read_expected_paths(write("list.txt", c.list));
    ASSERT_TRUE(expected.is_ok()) << c.list << ": " << expected.error().message;
    const Result<void, PackError> checked = check_expected_paths(files.value(), expected.value(), "the list");
    if (c.message.empty()) {
      EXPECT_TRUE(checked.is_ok()) << c.list << ": " << checked.error().message;
    } else {
      ASSERT_TRUE(checked.is_err()) << c.list;
      // starts_with lets the message go on past the expected part.
      EXPECT_TRUE(checked.error().message.starts_with(c.message)) << checked.error().message;
    }
  }
}

TEST_F(InputTree, ExpectedPathsRefuseAListThatIsNotOne) {
  // Errors give the list's file name and line number. A path without a leading slash, or an
  // indented comment, is not an asset path, and a repeat is reported at its second line.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/a.js\nlib/b.js\n", "list.txt:2: not an asset path (no leading \"/\"): lib/b.js"},
      {"/a.js\n # indented\n", "list.txt:2: not an asset path"},
      {"/a.js\n/b.js\n/a.js\n", "list.txt:3: /a.js is listed twice"},
  };
  for (const auto& [list, message] : cases) {
    const Result<std::vector<std::string>, PackError> expected = read_expected_paths(write("list.txt", list));
    ASSERT_TRUE(expected.is_err()) << list;
    EXPECT_NE(expected.error().message.find(message), std::string::npos) << expected.error().message;
  }
  const Result<std::vector<std::string>, PackError> absent = read_expected_paths(root_ / "absent.txt");
  ASSERT_TRUE(absent.is_err());
  EXPECT_NE(absent.error().message.find("absent.txt"), std::string::npos) << absent.error().message;
}

TEST_F(InputTree, PackedTablesHoldVerifiedStreamsAndScriptHashes) {
  write("front/z.js", "console.log('z')");
  write("front/index.css", "body{}");
  write("front/lib/a.js", "console.log('a')");
  write("front/lib/a.json", "{}");
  write("front/tiny.html", "Hp3vXa9cLo");
  const std::vector<fs::path> dirs = {root_ / "front"};
  Result<std::vector<InputFile>, PackError> files = read_input_files(dirs);
  ASSERT_TRUE(files.is_ok());
  // The inputs are copied before pack_assets takes them by move, so they can be compared
  // afterwards.
  const std::vector<InputFile> inputs = files.value();
  Result<PackedAssets, PackError> packed = pack_assets(std::move(files).value());
  ASSERT_TRUE(packed.is_ok()) << packed.error().message;
  const PackedAssets& p = packed.value();

  ASSERT_EQ(p.entries.size(), inputs.size());
  // Each entry sits at the index its path hashes to, and its stored stream decompresses back to
  // that file's content and size.
  for (std::size_t i = 0; i < p.entries.size(); ++i) {
    const PackedEntry& entry = p.entries[i];
    EXPECT_EQ(assets::perfect_hash_index(p.hash_key, p.displacements, p.entries.size(), entry.path), i);
    const auto input = std::find_if(inputs.begin(), inputs.end(),
                                    [&entry](const InputFile& f) { return f.asset_path == entry.path; });
    ASSERT_NE(input, inputs.end());
    EXPECT_EQ(assets::decompress_brotli_stream(entry.stored_bytes), input->content) << entry.path;
    EXPECT_EQ(entry.plain_size, input->content.size());
  }
  // Scripts only, in byte order of their paths: "/lib/a.js" < "/z.js".
  ASSERT_EQ(p.global_script_hashes.size(), 2u);
  EXPECT_EQ(p.global_script_hashes[0].path, "/lib/a.js");
  EXPECT_EQ(p.global_script_hashes[0].source, sha256_csp_source(bytes_of("console.log('a')")).value());
  EXPECT_EQ(p.global_script_hashes[1].path, "/z.js");
}

TEST_F(InputTree, GeneratedSourceIsTheSameForTheSameFiles) {
  // The same files, created in opposite orders in two trees.
  const std::pair<std::string_view, std::string_view> files[] = {
      {"c.js", "c"}, {"a/b.css", "b"}, {"a/a.png", "\x89PNG"}, {"d \"q\".txt", "q"}, {"e.html", "<p>"}};
  for (const auto& [path, content] : files) write(fs::path("one") / path, content);
  // The second tree is written in reverse order, so output that depended on the order files were
  // created would differ.
  for (auto it = std::rbegin(files); it != std::rend(files); ++it) write(fs::path("two") / it->first, it->second);

  std::string sources[2];
  for (int t = 0; t < 2; ++t) {
    const std::vector<fs::path> dirs = {root_ / (t == 0 ? "one" : "two")};
    Result<std::vector<InputFile>, PackError> read = read_input_files(dirs);
    ASSERT_TRUE(read.is_ok());
    Result<PackedAssets, PackError> packed = pack_assets(std::move(read).value());
    ASSERT_TRUE(packed.is_ok());
    // The tables' name is passed in, and the output declares it as a constinit
    // EmbeddedAssetTables.
    sources[t] = render_generated_source(packed.value(), "fixture::kTables");
  }
  EXPECT_EQ(sources[0], sources[1]);
  // The path d "q".txt must appear as a C++ string literal with its quotes escaped.
  EXPECT_NE(sources[0].find("\"/d \\\"q\\\".txt\""), std::string::npos) << "a path with quotes, escaped";
  EXPECT_NE(sources[0].find("constinit const trellis::assets::EmbeddedAssetTables kTables{"), std::string::npos);
}

}  // namespace
}  // namespace trellis::asset_packer

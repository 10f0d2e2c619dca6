// asset_packer: packs the front-end directories into a generated C++ source of
// constant asset tables.
//
//   asset_packer --output <file.cpp> --symbol <qualified name>
//                [--expect-paths <list>] <directory>...
//
// With --expect-paths, the files found must have exactly the asset paths of
// the list (tools/asset_packer/expected_paths.h).
//
// Exit status 0 on success; 1 with one line on standard error when an input
// is refused (a path given twice, an unreadable file, a file missing from the
// directories or not in the list, a failed compression) or the output cannot
// be written. The output is replaced only when complete.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/asset_packer/expected_paths.h"
#include "tools/asset_packer/input_files.h"
#include "tools/asset_packer/packed_assets.h"

namespace {

using trellis::asset_packer::PackError;

struct Options {
  std::filesystem::path output;
  std::string symbol;
  std::filesystem::path expected_paths;  // empty: any files
  std::vector<std::filesystem::path> directories;
};

trellis::Result<Options, PackError> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--output" && i + 1 < argc) {
      options.output = argv[++i];
    } else if (argument == "--symbol" && i + 1 < argc) {
      options.symbol = argv[++i];
    } else if (argument == "--expect-paths" && i + 1 < argc) {
      options.expected_paths = argv[++i];
    } else if (argument.starts_with("--")) {
      return trellis::Err(PackError{"unknown option " + std::string(argument)});
    } else {
      options.directories.emplace_back(argument);
    }
  }
  if (options.output.empty() || options.symbol.empty() || options.directories.empty()) {
    return trellis::Err(
        PackError{"usage: asset_packer --output <file.cpp> --symbol <name> [--expect-paths <list>] <directory>..."});
  }
  return options;
}

trellis::Result<void, PackError> write_atomically(const std::filesystem::path& output, const std::string& text) {
  std::filesystem::path partial = output;
  partial += ".partial";
  {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!file.flush()) return trellis::Err(PackError{"cannot write " + partial.string() + ": " + std::strerror(errno)});
  }
  std::error_code error;
  std::filesystem::rename(partial, output, error);
  if (error) return trellis::Err(PackError{"cannot write " + output.string() + ": " + error.message()});
  return {};
}

trellis::Result<void, PackError> run(int argc, char** argv) {
  trellis::Result<Options, PackError> options = parse_options(argc, argv);
  if (!options) return trellis::Err(std::move(options).error());
  auto files = trellis::asset_packer::read_input_files(options.value().directories);
  if (!files) return trellis::Err(std::move(files).error());
  if (const std::filesystem::path& list = options.value().expected_paths; !list.empty()) {
    auto expected = trellis::asset_packer::read_expected_paths(list);
    if (!expected) return trellis::Err(std::move(expected).error());
    auto checked = trellis::asset_packer::check_expected_paths(files.value(), expected.value(), list.string());
    if (!checked) return trellis::Err(std::move(checked).error());
  }
  auto packed = trellis::asset_packer::pack_assets(std::move(files).value());
  if (!packed) return trellis::Err(std::move(packed).error());
  return write_atomically(options.value().output,
                          trellis::asset_packer::render_generated_source(packed.value(), options.value().symbol));
}

}  // namespace

int main(int argc, char** argv) {
  const trellis::Result<void, PackError> result = run(argc, argv);
  if (result.is_ok()) return 0;
  std::fprintf(stderr, "asset_packer: %s\n", result.error().message.c_str());
  return 1;
}

/*
 * Walks each input directory recursively, reads every regular file whole, and records it under an
 * asset path built from its location relative to that directory. Files from all directories are
 * gathered into one vector and then sorted by asset path, so the result does not depend on listing
 * order. The sort also puts equal asset paths next to each other, so a single scan finds any
 * duplicate.
 */
#include "tools/asset_packer/input_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

namespace trellis::asset_packer {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

Result<std::vector<std::uint8_t>, PackError> read_whole_file(const std::filesystem::path& source) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(source.c_str(), "rb"));
  if (!file) return Err(PackError{"cannot read " + source.string() + ": " + std::strerror(errno)});
  std::vector<std::uint8_t> content;
  std::uint8_t buffer[65536];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    content.insert(content.end(), buffer, buffer + got);
    // A short read means end of file or an error; the ferror check below tells which.
    if (got < sizeof buffer) break;
  }
  if (std::ferror(file.get())) {
    return Err(PackError{"cannot read " + source.string() + ": " + std::strerror(errno)});
  }
  return content;
}

std::string asset_path_of(const std::filesystem::path& relative) {
  std::string path(1, '/');
  // generic_string uses "/" separators, so img/a.png becomes /img/a.png on every platform.
  path += relative.generic_string();
  return path;
}

}  // namespace

Result<std::vector<InputFile>, PackError> read_input_files(std::span<const std::filesystem::path> directories) {
  std::vector<InputFile> files;
  for (const std::filesystem::path& directory : directories) {
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(directory, error);
    const auto cannot_list = [&directory](const std::error_code& e) {
      return Err(PackError{"cannot list " + directory.string() + ": " + e.message()});
    };
    if (error) return cannot_list(error);
    // A failed step leaves the iterator at its end with `error` set.
    for (; it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      std::error_code status_error;
      // An entry whose status cannot be read is skipped, as is anything that is not a regular
      // file, such as a directory; is_regular_file follows symbolic links.
      if (!it->is_regular_file(status_error)) continue;
      Result<std::vector<std::uint8_t>, PackError> content = read_whole_file(it->path());
      if (!content) return Err(std::move(content).error());
      files.push_back({asset_path_of(it->path().lexically_relative(directory)), it->path(),
                       std::move(content).value()});
    }
    if (error) return cannot_list(error);
  }

  std::sort(files.begin(), files.end(),
            [](const InputFile& a, const InputFile& b) { return a.asset_path < b.asset_path; });
  // Duplicates can come only from different directories, since one directory yields unique
  // relative paths; the error names both sources.
  const auto duplicate = std::adjacent_find(
      files.begin(), files.end(), [](const InputFile& a, const InputFile& b) { return a.asset_path == b.asset_path; });
  if (duplicate != files.end()) {
    return Err(PackError{"two input files have the asset path " + duplicate->asset_path + ": " +
                          duplicate->source.string() + " and " + std::next(duplicate)->source.string()});
  }
  return files;
}

}  // namespace trellis::asset_packer

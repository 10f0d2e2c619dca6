/*
 * Reads the list of expected asset paths and compares it with the input files. read_expected_paths
 * checks each kept line and refuses duplicates. check_expected_paths then crosses off each input
 * file's path from that list and collects the files that match nothing, so one error reports both
 * the missing paths and the stray files.
 */
#include "tools/asset_packer/expected_paths.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>

namespace trellis::asset_packer {

Result<std::vector<std::string>, PackError> read_expected_paths(const std::filesystem::path& list) {
  std::ifstream in(list, std::ios::binary);
  if (!in) return Err(PackError{"cannot read " + list.string() + ": " + std::strerror(errno)});
  std::vector<std::string> paths;
  std::set<std::string, std::less<>> seen;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // Drops the carriage return of a CRLF line ending, so a list saved with Windows line endings
    // still matches.
    if (line.ends_with('\r')) line.pop_back();
    if (line.empty() || line.starts_with('#')) continue;
    const std::string where = list.string() + ":" + std::to_string(number);
    if (!line.starts_with('/')) return Err(PackError{where + ": not an asset path (no leading \"/\"): " + line});
    if (!seen.insert(line).second) return Err(PackError{where + ": " + line + " is listed twice"});
    paths.push_back(std::move(line));
  }
  // getline stopping at end of file sets only eof and fail; bad is set only by a real read error.
  if (in.bad()) return Err(PackError{"cannot read " + list.string() + ": " + std::strerror(errno)});
  return paths;
}

Result<void, PackError> check_expected_paths(std::span<const InputFile> files, std::span<const std::string> expected,
                                             const std::string& list_name) {
  // The set views the strings of `expected`; erasing each match leaves exactly the listed paths
  // that no file has, in sorted order.
  std::set<std::string_view> unmatched(expected.begin(), expected.end());
  std::string not_listed;
  for (const InputFile& file : files) {
    if (unmatched.erase(file.asset_path) != 0) continue;
    not_listed += (not_listed.empty() ? "" : ", ") + file.asset_path + " (" + file.source.string() + ")";
  }
  if (unmatched.empty() && not_listed.empty()) return {};

  std::string message = "the input files differ from " + list_name + ":";
  if (!unmatched.empty()) {
    message += " missing";
    const char* separator = " ";
    for (const std::string_view path : unmatched) {
      message.append(separator).append(path);
      separator = ", ";
    }
    // For example: "... list: missing /a, /b; not listed /c (dir/c)".
    if (!not_listed.empty()) message += ";";
  }
  if (!not_listed.empty()) message += " not listed " + not_listed;
  return Err(PackError{std::move(message)});
}

}  // namespace trellis::asset_packer

#pragma once
// Path texts by POSIX rules, lexically: nothing here touches the file
// system. Pages use these as their path module, so every answer is the one
// node's path.posix gives, its odd corners included: dirname keeps a
// leading "//" and all but the last slash before the last component,
// extname("...") is ".", and basename with a suffix gives "" for a suffix
// that is the whole path, a path of slashes unchanged, and the trailing
// slashes when the suffix ends with the whole component.

#include <string>
#include <string_view>
#include <vector>

namespace trellis::plugins {

std::string posix_normalize(std::string_view path);
std::string posix_join(const std::vector<std::string>& parts);
// `base` stands for the working directory; it must be absolute.
std::string posix_resolve(const std::vector<std::string>& parts, std::string_view base);
std::string posix_basename(std::string_view path, std::string_view ext = {});
std::string posix_dirname(std::string_view path);
std::string posix_extname(std::string_view path);
inline bool posix_is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

}  // namespace trellis::plugins

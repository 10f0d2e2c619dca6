#pragma once
// Path texts by POSIX rules, lexically: nothing here touches the file
// system. The results follow the conventions page scripts know from
// node's path.posix.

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

#include "trellis/plugins/posix_path.h"

namespace trellis::plugins {
namespace {

// The components without "." and with ".." applied; a relative path keeps
// the ".." that climb above its start.
std::vector<std::string_view> resolved_components(std::string_view path, bool absolute) {
  std::vector<std::string_view> kept;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(part);
      }
      continue;
    }
    kept.push_back(part);
  }
  return kept;
}

std::string joined(const std::vector<std::string_view>& parts, bool absolute) {
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

// The path without trailing slashes ("/" stays).
std::string_view trimmed(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

std::string posix_normalize(std::string_view path) {
  if (path.empty()) return ".";
  bool absolute = posix_is_absolute(path);
  bool trailing = path.back() == '/';
  std::string out = joined(resolved_components(path, absolute), absolute);
  if (out.empty()) return absolute ? "/" : (trailing ? "./" : ".");
  if (trailing && out != "/") out += '/';
  return out;
}

std::string posix_join(const std::vector<std::string>& parts) {
  std::string whole;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!whole.empty()) whole += '/';
    whole += part;
  }
  return posix_normalize(whole);
}

std::string posix_resolve(const std::vector<std::string>& parts, std::string_view base) {
  std::string whole;
  bool absolute = false;
  for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    whole = whole.empty() ? *it : *it + "/" + whole;
    absolute = posix_is_absolute(*it);
  }
  if (!absolute) whole = whole.empty() ? std::string(base) : std::string(base) + "/" + whole;
  std::string out = joined(resolved_components(whole, true), true);
  return out;
}

std::string posix_basename(std::string_view path, std::string_view ext) {
  path = trimmed(path);
  if (path == "/") return "";
  std::size_t slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (!ext.empty() && base.size() > ext.size() && base.ends_with(ext)) base.remove_suffix(ext.size());
  return std::string(base);
}

std::string posix_dirname(std::string_view path) {
  if (path.empty()) return ".";
  path = trimmed(path);
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  std::string_view dir = trimmed(path.substr(0, slash));
  if (dir.empty()) return "/";
  return std::string(dir);
}

std::string posix_extname(std::string_view path) {
  std::string base = posix_basename(path);
  std::size_t dot = base.rfind('.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string::npos || dot == 0) return "";
  if (base.find_first_not_of('.') == std::string::npos) return "";
  return base.substr(dot);
}

}  // namespace trellis::plugins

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

// Where the last component lies: [start, end), with trailing slashes left
// out; empty (end == start) when the path is only slashes or empty.
struct LastComponent {
  std::size_t start = 0;
  std::size_t end = 0;
};

LastComponent last_component(std::string_view path) {
  std::size_t end = path.find_last_not_of('/');
  if (end == std::string_view::npos) return {};
  std::size_t slash = path.rfind('/', end);
  return {slash == std::string_view::npos ? 0 : slash + 1, end + 1};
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
  LastComponent last = last_component(path);
  std::string_view base = path.substr(last.start, last.end - last.start);
  if (ext.empty() || ext.size() > path.size()) return std::string(base);
  // node's suffix rules, quirks included: the whole path as the suffix
  // gives "", a path of slashes only is its own answer, and a suffix that
  // ends with the whole component keeps the trailing slashes.
  if (ext == path) return "";
  if (base.empty()) return std::string(path);
  if (base.ends_with(ext)) return std::string(base.size() == ext.size() ? base : base.substr(0, base.size() - ext.size()));
  if (ext.ends_with(base)) return std::string(path.substr(last.start));
  return std::string(base);
}

std::string posix_dirname(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path.front() == '/';
  // The slash before the last component; the root's own slash does not count.
  std::size_t end = path.find_last_not_of('/');
  std::size_t slash = end == std::string_view::npos || end == 0 ? std::string_view::npos : path.rfind('/', end);
  if (slash == std::string_view::npos || slash == 0) return rooted ? "/" : ".";
  // Only that one slash is dropped: "a//b" gives "a/", and "//a" keeps "//"
  // (a path with two leading slashes may name another root).
  if (rooted && slash == 1) return "//";
  return std::string(path.substr(0, slash));
}

std::string posix_extname(std::string_view path) {
  LastComponent last = last_component(path);
  std::string_view base = path.substr(last.start, last.end - last.start);
  std::size_t dot = base.rfind('.');
  // A leading dot names a hidden file, not an extension; ".." has none.
  if (dot == std::string_view::npos || dot == 0 || base == "..") return "";
  return std::string(base.substr(dot));
}

}  // namespace trellis::plugins

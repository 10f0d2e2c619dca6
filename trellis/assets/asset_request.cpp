/*
 * Turns a request path into a store key and answers the request from an `AssetProvider`.
 * `asset_key_for_request_path` cleans the path and rebuilds it from its components;
 * `answer_asset_request` then passes that key and three fallbacks, one at a time, to the
 * provider's `read`. The lookup stops at the first hit or at the first stored file that cannot be
 * read.
 */
#include "trellis/assets/asset_request.h"

#include <optional>

#include "trellis/base/content_type.h"
#include "trellis/base/percent_decode.h"
#include "trellis/base/utf8.h"

namespace trellis::assets {
namespace {

constexpr std::string_view kIndexPage = "index.html";
constexpr std::string_view kNotFoundPrefix = "asset not found: ";

}  // namespace

std::string asset_key_for_request_path(std::string_view request_path) {
  // When the path has neither "?" nor "#", `find_first_of` gives npos and `substr` keeps the whole
  // path.
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  // Decoding comes after the split points are fixed, so a decoded "%2F" separates components like
  // a literal "/".
  const std::string decoded = utf8::with_replacements(percent_decode(path));

  std::string key;
  // The rebuilt key is at most one byte longer than `decoded`, so this capacity also fits the
  // "/index.html" fallback.
  key.reserve(decoded.size() + kIndexPage.size() + 1);
  std::string_view rest = decoded;
  if (rest.starts_with('/')) rest.remove_prefix(1);
  // Example: "/a//./b/" loses its trailing slash and then its leading one. That leaves the
  // components "a", "", "." and "b", which give the key "/a/b".
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    if (!component.empty() && component != ".") {
      key.push_back('/');
      key.append(component);
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  // Reached for "", "/" or a path of only slashes and "." components.
  if (key.empty()) {
    key.push_back('/');
    key.append(kIndexPage);
  }
  return key;
}

namespace {

constexpr std::string_view kUnreadablePrefix = "asset cannot be read: ";

// Status 500 with `prefix` and the key without its leading "/" as its text.
AssetResponse error_answer(std::string_view prefix, std::string_view key) {
  AssetResponse answer{500, "text/plain", {}};
  // Every key here starts with "/", so `substr(1)` is always in range.
  const std::string_view shown = key.substr(1);
  answer.body.reserve(prefix.size() + shown.size());
  answer.body.insert(answer.body.end(), prefix.begin(), prefix.end());
  answer.body.insert(answer.body.end(), shown.begin(), shown.end());
  return answer;
}

}  // namespace

AssetResponse answer_asset_request(const AssetProvider& provider, std::string_view request_path) {
  const std::string key = asset_key_for_request_path(request_path);
  // For "/docs" the candidates are "/docs", "/docs.html", "/docs/index.html" and "/index.html".
  const std::string candidates[] = {key, key + ".html", key + "/index.html", "/index.html"};
  for (const std::string& candidate : candidates) {
    Result<std::vector<std::uint8_t>, AssetReadError> bytes = provider.read(candidate);
    if (bytes) {
      // The type uses the requested key, not the candidate that hit.
      const std::string_view type = content_type_for_asset(key, bytes.value());
      return {200, type, std::move(bytes).value()};
    }
    // The next key names another file: serving it would hide the broken one.
    if (bytes.error() == AssetReadError::kUnreadable) return error_answer(kUnreadablePrefix, candidate);
  }
  // The message names the requested key, not the last candidate tried.
  return error_answer(kNotFoundPrefix, key);
}

}  // namespace trellis::assets

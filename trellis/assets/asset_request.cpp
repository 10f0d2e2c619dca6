#include "trellis/assets/asset_request.h"

#include <optional>

#include "trellis/base/content_type.h"

namespace trellis::assets {
namespace {

constexpr std::string_view kReplacementCharacter = "\xef\xbf\xbd";
constexpr std::string_view kIndexPage = "index.html";
constexpr std::string_view kNotFoundPrefix = "asset not found: ";

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// https://url.spec.whatwg.org/#percent-decode
std::string percent_decode(std::string_view input) {
  std::string output;
  output.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // "1. If byte is not 0x25 (%), then append byte to output.
    //  2. Otherwise, if byte is 0x25 (%) and the next two bytes after byte in
    //     input are not in the ranges 0x30 (0) to 0x39 (9), 0x41 (A) to 0x46 (F),
    //     and 0x61 (a) to 0x66 (f), all inclusive, append byte to output.
    //  3. Otherwise: let bytePoint be the two bytes after byte in input,
    //     decoded, and then interpreted as hexadecimal number; append a byte
    //     whose value is bytePoint to output; skip the next two bytes in input."
    const int high = i + 2 < input.size() ? hex_digit_value(input[i + 1]) : -1;
    const int low = i + 2 < input.size() ? hex_digit_value(input[i + 2]) : -1;
    if (input[i] != '%' || high < 0 || low < 0) {
      output.push_back(input[i]);
      continue;
    }
    output.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return output;
}

// https://encoding.spec.whatwg.org/#utf-8-decoder, re-encoded as UTF-8: each
// maximal invalid subsequence becomes one U+FFFD and valid text is kept.
std::string replace_invalid_utf8(std::string_view bytes) {
  std::string output;
  output.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    if (lead < 0x80) {
      output.push_back(bytes[i++]);
      continue;
    }
    int continuation_bytes = 0;
    std::uint8_t lower = 0x80;
    std::uint8_t upper = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
      continuation_bytes = 1;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      continuation_bytes = 2;
      if (lead == 0xe0) lower = 0xa0;  // no overlong forms
      if (lead == 0xed) upper = 0x9f;  // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      continuation_bytes = 3;
      if (lead == 0xf0) lower = 0x90;  // no overlong forms
      if (lead == 0xf4) upper = 0x8f;  // nothing above U+10FFFF
    } else {
      output.append(kReplacementCharacter);
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    bool valid = true;
    for (int k = 0; k < continuation_bytes; ++k, ++end) {
      const auto byte = end < bytes.size() ? static_cast<std::uint8_t>(bytes[end]) : 0;
      if (end >= bytes.size() || byte < lower || byte > upper) {
        valid = false;
        break;
      }
      lower = 0x80;
      upper = 0xbf;
    }
    // An invalid byte ends the sequence without being consumed: it may begin
    // the next one.
    output.append(valid ? bytes.substr(i, end - i) : kReplacementCharacter);
    i = end;
  }
  return output;
}

}  // namespace

std::string asset_key_for_request_path(std::string_view request_path) {
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  const std::string decoded = replace_invalid_utf8(percent_decode(path));

  std::string key;
  key.reserve(decoded.size() + kIndexPage.size() + 1);
  std::string_view rest = decoded;
  if (rest.starts_with('/')) rest.remove_prefix(1);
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
  const std::string_view shown = key.substr(1);
  answer.body.reserve(prefix.size() + shown.size());
  answer.body.insert(answer.body.end(), prefix.begin(), prefix.end());
  answer.body.insert(answer.body.end(), shown.begin(), shown.end());
  return answer;
}

}  // namespace

AssetResponse answer_asset_request(const AssetProvider& provider, std::string_view request_path) {
  const std::string key = asset_key_for_request_path(request_path);
  const std::string candidates[] = {key, key + ".html", key + "/index.html", "/index.html"};
  for (const std::string& candidate : candidates) {
    Result<std::vector<std::uint8_t>, AssetReadError> bytes = provider.read(candidate);
    if (bytes) {
      const std::string_view type = content_type_for_asset(key, bytes.value());
      return {200, type, std::move(bytes).value()};
    }
    // The next key names another file: serving it would hide the broken one.
    if (bytes.error() == AssetReadError::kUnreadable) return error_answer(kUnreadablePrefix, candidate);
  }
  return error_answer(kNotFoundPrefix, key);
}

}  // namespace trellis::assets

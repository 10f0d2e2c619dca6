#pragma once
// Special schemes and their default ports (WHATWG URL Standard,
// https://url.spec.whatwg.org/#special-scheme). Internal to trellis/url.

#include <cstdint>
#include <string_view>

namespace trellis::url {

enum class SchemeKind : std::uint8_t { kNotSpecial, kFtp, kFile, kHttp, kHttps, kWs, kWss };

// The kind of an ASCII lower-case scheme, compared byte by byte (this runs
// several times a parse).
constexpr SchemeKind scheme_kind(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s[0] == 'w' && s[1] == 's' ? SchemeKind::kWs : SchemeKind::kNotSpecial;
    case 3:
      if (s[0] == 'f' && s[1] == 't' && s[2] == 'p') return SchemeKind::kFtp;
      return s[0] == 'w' && s[1] == 's' && s[2] == 's' ? SchemeKind::kWss : SchemeKind::kNotSpecial;
    case 4:
      if (s[0] == 'h' && s[1] == 't' && s[2] == 't' && s[3] == 'p') return SchemeKind::kHttp;
      return s[0] == 'f' && s[1] == 'i' && s[2] == 'l' && s[3] == 'e' ? SchemeKind::kFile
                                                                      : SchemeKind::kNotSpecial;
    case 5:
      return s[0] == 'h' && s[1] == 't' && s[2] == 't' && s[3] == 'p' && s[4] == 's'
                 ? SchemeKind::kHttps
                 : SchemeKind::kNotSpecial;
    default:
      return SchemeKind::kNotSpecial;
  }
}

// The default port: "ftp" 21, "http" and "ws" 80, "https" and "wss" 443;
// none (here 0xffffffff, the representation's null port) for the others.
constexpr std::uint32_t default_port_of(SchemeKind kind) {
  switch (kind) {
    case SchemeKind::kFtp: return 21;
    case SchemeKind::kHttp: case SchemeKind::kWs: return 80;
    case SchemeKind::kHttps: case SchemeKind::kWss: return 443;
    default: return 0xffffffffu;
  }
}

}  // namespace trellis::url

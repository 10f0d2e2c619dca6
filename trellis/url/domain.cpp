// The domain parser: ASCII lower-casing, or UTS #46 Unicode ToASCII through
// ICU's uidna_nameToASCII_UTF8.

#include <unicode/uidna.h>

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

#include "trellis/base/utf8.h"
#include "trellis/url/host.h"
#include "trellis/url/percent_encode.h"
#include "trellis/url/url.h"

namespace trellis::url {
namespace {


bool is_forbidden_domain_code_point(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x80 && kDomainLowerOrForbidden.map[byte] == 0;
}

// https://url.spec.whatwg.org/#domain-parser-toascii
// "Unicode ToASCII with domain_name set to domain, CheckHyphens set to
// beStrict, CheckBidi set to true, CheckJoiners set to true,
// UseSTD3ASCIIRules set to beStrict, Transitional_Processing set to false,
// VerifyDnsLength set to beStrict, and IgnoreInvalidPunycode set to false."
// With beStrict false: ICU's CheckBidi and CheckJoiners (CONTEXTJ) options,
// nontransitional processing, no STD3 rules. ICU always checks hyphens and
// DNS lengths, so those errors are ignored rather than switched off.
constexpr std::uint32_t kUts46Options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                        UIDNA_NONTRANSITIONAL_TO_ASCII |
                                        UIDNA_NONTRANSITIONAL_TO_UNICODE;
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// One ICU UTS #46 object for the process; ICU documents it as immutable and
// usable from several threads at once.
class Uts46 {
 public:
  Uts46() {
    UErrorCode status = U_ZERO_ERROR;
    idna_ = uidna_openUTS46(kUts46Options, &status);
    if (U_FAILURE(status)) idna_ = nullptr;
  }
  ~Uts46() {
    if (idna_ != nullptr) uidna_close(idna_);
  }
  Uts46(const Uts46&) = delete;
  Uts46& operator=(const Uts46&) = delete;
  const UIDNA* get() const { return idna_; }

 private:
  UIDNA* idna_ = nullptr;
};

const UIDNA* uts46() {
  static const Uts46 instance;
  return instance.get();
}

// Runs Unicode ToASCII on `domain` and appends its result to `out`; false
// when ICU records an error the standard's flags keep.
bool unicode_to_ascii(std::string_view domain, std::string& out) {
  const UIDNA* idna = uts46();
  if (idna == nullptr || domain.size() > INT_MAX / 4) return false;
  const std::size_t start = out.size();
  // Mapping can lengthen a label (Punycode, decompositions): start with room
  // for the common case and retry with ICU's exact length.
  std::size_t capacity = domain.size() * 2 + 16;
  for (int attempt = 0; attempt < 2; ++attempt) {
    out.resize(start + capacity);
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const std::int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()),
                               out.data() + start, static_cast<std::int32_t>(capacity), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && length > 0) {
      capacity = static_cast<std::size_t>(length);
      continue;
    }
    if (U_FAILURE(status) || length < 0 || (info.errors & ~kIgnoredErrors) != 0) break;
    out.resize(start + static_cast<std::size_t>(length));
    return true;
  }
  out.resize(start);
  return false;
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

// https://url.spec.whatwg.org/#concept-domain-to-ascii
// The domain parser, given a scalar value string domain and beStrict false.
// Steps 1-2 (the strict result) only decide a validation error.
bool parse_domain(std::string_view domain, std::string& out) {
  const std::size_t start = out.size();
  if (is_ascii(domain)) {
    // 5. If domain is an ASCII string, then set result to domain, lowercased.
    // 8. If result contains a forbidden domain code point, then return
    //    failure. (Checked in the same pass.)
    out.resize(start + domain.size());
    char* write = out.data() + start;
    for (char c : domain) {
      const char lower = kDomainLowerOrForbidden.map[static_cast<unsigned char>(c)];
      if (lower == 0) {
        out.resize(start);
        return false;
      }
      *write++ = lower;
    }
  } else {
    // 6. Otherwise: 1. Set result to the result of running domain parser
    //    ToASCII with domain and false. 2. If result is a failure value, then
    //    return failure.
    // NOTE: invalid UTF-8 would decode to U+FFFD, which ToASCII rejects.
    if (!utf8::is_valid(domain) || !unicode_to_ascii(domain, out)) return false;
    for (std::size_t i = start; i < out.size(); ++i) {
      if (is_forbidden_domain_code_point(out[i])) {
        out.resize(start);
        return false;
      }
    }
  }
  // 7. If result is the empty string, then return failure.
  if (out.size() == start) return false;
  // 9. Return result.
  return true;
}

Result<std::string, UrlError> domain_to_ascii(std::string_view domain) {
  std::string out;
  if (!parse_domain(domain, out)) return Err(UrlError::kInvalidHost);
  return out;
}

}  // namespace trellis::url

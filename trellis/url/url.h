#pragma once
// A parsed URL (WHATWG URL Standard, https://url.spec.whatwg.org/).
//
//   auto url = parse_url("https://example.com/a?b#c");
//   if (url) use(url.value().pathname());
//
// The getters follow the standard's URL API (href, protocol, ...), so they
// return the serialised components as that API does: protocol with its ":",
// search with its "?" (empty when the query is null or empty), and so on.
//
// Input is UTF-8. The standard's input is a string of scalar values, so a byte
// sequence that is not valid UTF-8 is read as U+FFFD, one per maximal invalid
// subpart (as the Encoding Standard's UTF-8 decoder does): it percent-encodes
// to "%EF%BF%BD" in paths, queries, fragments, credentials and opaque hosts,
// and makes a domain fail.

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "trellis/base/result.h"

namespace trellis::url {

// Why a URL did not parse (the standard's validation errors that are failures).
enum class UrlError : std::uint8_t {
  kInvalidScheme,
  kMissingSchemeNonRelativeUrl,  // a relative URL without a usable base
  kHostMissing,
  kInvalidHost,       // domain-to-ASCII failure, forbidden code point, bad IPv4/IPv6
  kInvalidPort,
  kInvalidCredentials,  // never returned: credentials are only a validation error
  // A failure only a state override has: a port given to the hostname state,
  // an empty host for a URL with credentials or a port.
  kInvalidStateOverride,
  // An input that could make an href past the 4 GiB a URL holds (with the
  // base, or the URL a setter changes), refused before it is read.
  kInputTooLong,
};
// The error's name for unwrap texts: the kind in CamelCase ("InvalidPort"),
// and "RelativeUrlWithoutBase" for kMissingSchemeNonRelativeUrl.
std::string debug_form(UrlError error);

// The states of the basic URL parser that a state override can name.
enum class State : std::uint8_t {
  kSchemeStart,
  kScheme,
  kHost,
  kHostname,
  kPort,
  kPathStart,
  kOpaquePath,
  kQuery,
  kFragment,
};

class Url {
 public:
  Url() = default;  // the empty URL record (scheme "", no host, empty path)
  Url(const Url&) = default;
  Url& operator=(const Url&) = default;
  Url(Url&& other) noexcept;  // leaves `other` empty
  Url& operator=(Url&& other) noexcept;

  std::string_view href() const;
  std::string_view protocol() const;  // "https:"
  std::string_view username() const;
  std::string_view password() const;
  std::string_view host() const;      // hostname + ":" + port when a port is set
  std::string_view hostname() const;  // "[::1]" for IPv6
  std::string_view port() const;      // "" when null (default ports are null)
  std::string_view pathname() const;
  std::string_view search() const;    // "?q" or ""
  std::string_view hash() const;      // "#f" or ""
  std::string origin() const;         // the ASCII serialisation, "null" for opaque

  std::string_view scheme() const;    // without ":"
  bool has_host() const;              // host is not null
  bool has_opaque_path() const;
  bool has_query() const;             // query is not null (may be empty)
  bool has_fragment() const;          // fragment is not null (may be empty)
  bool is_special() const;

  // Setters of the URL API (they ignore input the standard ignores, and
  // input too long for a URL, leaving the URL as it was).
  void set_username(std::string_view value);
  void set_password(std::string_view value);
  void set_protocol(std::string_view value);
  void set_host(std::string_view value);
  void set_hostname(std::string_view value);
  void set_port(std::string_view value);
  void set_pathname(std::string_view value);
  void set_search(std::string_view value);
  void set_hash(std::string_view value);

  friend bool operator==(const Url& a, const Url& b) { return a.href() == b.href(); }

 private:
  friend class UrlParser;
  friend struct UrlRecord;
  friend inline bool parse_plain_special_url(std::string_view input, Url& url);  // plain_special_url.h

  // The serialisation's bytes: inside the object up to 64 bytes (most URLs,
  // whose parse then allocates nothing), on the heap beyond.
  class Href {
   public:
    Href() : size_(1) { inline_[0] = ':'; }  // the empty record's ":"
    Href(const Href& other) { assign(other.view()); }
    Href(Href&& other) noexcept : heap_(std::move(other.heap_)), size_(other.size_) {
      std::memcpy(inline_, other.inline_, kInline);  // a fixed size: no call
      other.make_empty();
    }
    Href& operator=(const Href& other) {
      if (this != &other) assign(other.view());
      return *this;
    }
    Href& operator=(Href&& other) noexcept {
      if (this != &other) {
        heap_ = std::move(other.heap_);
        size_ = other.size_;
        std::memcpy(inline_, other.inline_, kInline);
        other.make_empty();
      }
      return *this;
    }
    ~Href() = default;

    void assign(std::string_view text);
    std::string_view view() const {
      return std::string_view(heap_ ? heap_.get() : reinterpret_cast<const char*>(inline_), size_);
    }
    std::uint32_t size() const { return size_; }

    // For a parse that writes the text in place: the inline buffer to write
    // while the text fits, then either the text's size or the heap buffer
    // that the text outgrew it into.
    static constexpr std::uint32_t kInline = 64;
    char* inline_buffer() { return reinterpret_cast<char*>(inline_); }
    void set_inline_size(std::uint32_t size) {
      heap_.reset();
      size_ = size;
    }
    void adopt(std::unique_ptr<char[]> heap, std::uint32_t size) {
      heap_ = std::move(heap);
      size_ = size;
    }

   private:
    void make_empty() {
      size_ = 1;
      inline_[0] = ':';
    }

    std::unique_ptr<char[]> heap_;  // null while the text is inline
    std::uint32_t size_ = 0;
    // Moved as one block of fixed size; unsigned char is the type whose
    // unwritten bytes may be copied.
    unsigned char inline_[kInline];
  };

  // The serialisation and where its components lie in it:
  //   scheme ":" ["//" [username [":" password] "@"] host [":" port]]
  //   ["/."] path ["?" query] ["#" fragment]
  // Each offset is the start of a component's text (after its "//", "@",
  // ":", "?" or "#"), so a getter is a substring.
  Href href_;
  std::uint32_t scheme_end_ = 0;      // the ":" after the scheme
  std::uint32_t username_end_ = 1;    // ":" before a password, "@", or host_start_
  std::uint32_t host_start_ = 1;
  std::uint32_t host_end_ = 1;
  std::uint32_t pathname_start_ = 1;  // after "/." when there is one
  std::uint32_t query_start_ = kNone;     // the "?", or kNone when null
  std::uint32_t fragment_start_ = kNone;  // the "#", or kNone when null
  std::uint32_t port_ = kNone;        // 0..65535, or kNone when null
  bool has_opaque_path_ = false;
  bool has_host_ = false;

  static constexpr std::uint32_t kNone = 0xffffffffu;

  std::string_view part(std::uint32_t start, std::uint32_t end) const;
  void make_offsets_empty();
};

// The API URL parser: `input` against an optional base.
Result<Url, UrlError> parse_url(std::string_view input, const Url* base = nullptr);
// The same with a base given as text; a base that does not parse is an error.
Result<Url, UrlError> parse_url(std::string_view input, std::string_view base);
// The parse of a compiled-in URL text, with no base.
inline Result<Url, UrlError> parse_url_text(std::string_view input) { return parse_url(input); }

// The basic URL parser run on an existing record with a state override (the
// standard's "url" and "state override" arguments). An error is the
// standard's failure; the standard's plain "return" is success. Like the
// standard, a failure can come after a component has changed (a host setter's
// value "example.com:99999" sets the host, then fails on the port).
//
// The standard's callers prepare the record before some overrides; where they
// have not, the parser does: the query state and the fragment state append to
// a null query or fragment as to an empty one, the opaque path state first
// makes a list path an empty opaque path, and the path start state an opaque
// path an empty list.
Result<void, UrlError> basic_url_parse(std::string_view input, Url& url, State state_override);

bool is_special_scheme(std::string_view scheme);
// The special scheme's default port ("https" -> 443), or none.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// The domain parser (UTS #46 through ICU, with the flags the standard sets),
// beStrict false: an ASCII domain is lower-cased, any other goes through
// Unicode ToASCII. An error for a domain that does not convert, or whose
// result is empty or holds a forbidden domain code point.
Result<std::string, UrlError> domain_to_ascii(std::string_view domain);

// The getters are substrings of the href, inline for callers that read
// several components of each URL (a URL pattern's match).

// A moved-from URL is the empty record: its offsets must not outlive its href.
inline Url::Url(Url&& other) noexcept
    : href_(std::move(other.href_)),
      scheme_end_(other.scheme_end_),
      username_end_(other.username_end_),
      host_start_(other.host_start_),
      host_end_(other.host_end_),
      pathname_start_(other.pathname_start_),
      query_start_(other.query_start_),
      fragment_start_(other.fragment_start_),
      port_(other.port_),
      has_opaque_path_(other.has_opaque_path_),
      has_host_(other.has_host_) {
  other.make_offsets_empty();
}

inline Url& Url::operator=(Url&& other) noexcept {
  if (this != &other) {
    href_ = std::move(other.href_);
    scheme_end_ = other.scheme_end_;
    username_end_ = other.username_end_;
    host_start_ = other.host_start_;
    host_end_ = other.host_end_;
    pathname_start_ = other.pathname_start_;
    query_start_ = other.query_start_;
    fragment_start_ = other.fragment_start_;
    port_ = other.port_;
    has_opaque_path_ = other.has_opaque_path_;
    has_host_ = other.has_host_;
    other.make_offsets_empty();
  }
  return *this;
}

// The empty record's offsets; its href is emptied by its own move.
inline void Url::make_offsets_empty() {
  scheme_end_ = 0;
  username_end_ = host_start_ = host_end_ = pathname_start_ = 1;
  query_start_ = fragment_start_ = port_ = kNone;
  has_opaque_path_ = has_host_ = false;
}

inline std::string_view Url::part(std::uint32_t start, std::uint32_t end) const {
  return std::string_view(href_.view().data() + start, end - start);
}

inline std::string_view Url::href() const { return href_.view(); }
inline std::string_view Url::protocol() const { return part(0, scheme_end_ + 1); }
inline std::string_view Url::scheme() const { return part(0, scheme_end_); }

inline std::string_view Url::username() const {
  return has_host_ ? part(scheme_end_ + 3, username_end_) : std::string_view();
}

inline std::string_view Url::password() const {
  if (!has_host_ || username_end_ == host_start_ || href_.view()[username_end_] != ':') return {};
  return part(username_end_ + 1, host_start_ - 1);  // before the "@"
}

inline std::string_view Url::host() const {
  return has_host_ ? part(host_start_, pathname_start_) : std::string_view();
}

inline std::string_view Url::hostname() const { return part(host_start_, host_end_); }

inline std::string_view Url::port() const {
  return port_ == kNone ? std::string_view() : part(host_end_ + 1, pathname_start_);
}

inline std::string_view Url::pathname() const {
  const std::uint32_t end = query_start_ != kNone      ? query_start_
                            : fragment_start_ != kNone ? fragment_start_
                                                       : href_.size();
  return part(pathname_start_, end);
}

inline std::string_view Url::search() const {
  if (query_start_ == kNone) return {};
  const std::uint32_t end = fragment_start_ != kNone ? fragment_start_ : href_.size();
  // "If this's URL's query is either null or the empty string, then return
  // the empty string."
  return end - query_start_ == 1 ? std::string_view() : part(query_start_, end);
}

inline std::string_view Url::hash() const {
  // "If this's URL's fragment is either null or the empty string, then
  // return the empty string."
  if (fragment_start_ == kNone || fragment_start_ + 1 == href_.size()) return {};
  return part(fragment_start_, href_.size());
}

inline bool Url::has_host() const { return has_host_; }
inline bool Url::has_opaque_path() const { return has_opaque_path_; }
inline bool Url::has_query() const { return query_start_ != kNone; }
inline bool Url::has_fragment() const { return fragment_start_ != kNone; }

}  // namespace trellis::url

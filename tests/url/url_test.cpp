// The URL parser beyond what the web-platform-tests suites check: each state
// override's successes and failures as the URL Pattern's canonicalisation
// uses them, the scheme tables, the errors and their debug forms, input that
// is not a clean string (NULs, invalid UTF-8, very long), the shortcut for
// plain special URLs against the full state machine, and the idempotence of
// parsing and setting over generated inputs.

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "trellis/base/panic.h"
#include "trellis/url/basic_url_parser.h"
#include "trellis/url/href_length.h"
#include "trellis/url/plain_special_url.h"
#include "trellis/url/url.h"

namespace trellis::url {
namespace {

// A text as a JSON string, for messages about texts with control bytes.
std::string json_escape(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Url parsed(std::string_view text) {
  Result<Url, UrlError> url = parse_url(text);
  EXPECT_TRUE(url) << text;
  return url ? std::move(url).value() : Url();
}

std::string describe(const Result<void, UrlError>& result) {
  return result ? "ok" : debug_form(result.error());
}

struct OverrideCase {
  const char* href;
  State state;
  const char* input;
  std::optional<UrlError> error;  // none: success
  const char* expected_href;      // afterwards, also after a failure
};

// basic_url_parse with a state override: where the standard returns, where
// it fails, and what the URL holds afterwards (a failure can follow a change).
TEST(BasicUrlParseWithStateOverride, SucceedsAndFailsWhereTheStandardDoes) {
  const OverrideCase cases[] = {
      // Scheme start state, as the protocol setter uses it.
      {"http://a/", State::kSchemeStart, "https:", std::nullopt, "https://a/"},
      {"http://a:443/", State::kSchemeStart, "https:", std::nullopt, "https://a/"},
      {"http://a/", State::kSchemeStart, "HTTPS:rest", std::nullopt, "https://a/"},
      {"http://a/", State::kSchemeStart, "foo:", std::nullopt, "http://a/"},  // special stays special
      {"foo://a/", State::kSchemeStart, "http:", std::nullopt, "foo://a/"},
      {"http://u@a/", State::kSchemeStart, "file:", std::nullopt, "http://u@a/"},
      {"file:///p", State::kSchemeStart, "http:", std::nullopt, "file:///p"},
      {"http://a/", State::kSchemeStart, "1http:", UrlError::kInvalidScheme, "http://a/"},
      {"http://a/", State::kSchemeStart, "", UrlError::kInvalidScheme, "http://a/"},
      {"http://a/", State::kSchemeStart, "ht^tp:", UrlError::kInvalidScheme, "http://a/"},
      {"http://a/", State::kSchemeStart, "https", UrlError::kInvalidScheme, "http://a/"},  // no ":"
      {"http://a/", State::kScheme, "wss:", std::nullopt, "wss://a/"},
      // Host state.
      {"http://a/p", State::kHost, "b.example:8080", std::nullopt, "http://b.example:8080/p"},
      {"http://a:1/p", State::kHost, "B", std::nullopt, "http://b:1/p"},  // the port stays
      {"http://a/p", State::kHost, "b/ignored", std::nullopt, "http://b/p"},
      {"http://a/p", State::kHost, "b:99999", UrlError::kInvalidPort, "http://b/p"},
      {"http://a/p", State::kHost, "b:x", UrlError::kInvalidPort, "http://b/p"},
      {"http://a/p", State::kHost, "", UrlError::kHostMissing, "http://a/p"},
      {"http://a/p", State::kHost, ":80", UrlError::kHostMissing, "http://a/p"},
      {"http://a/p", State::kHost, "a b", UrlError::kInvalidHost, "http://a/p"},
      {"http://a/p", State::kHost, "[::1", UrlError::kInvalidHost, "http://a/p"},
      {"http://a/p", State::kHost, "[::1]:2", std::nullopt, "http://[::1]:2/p"},
      {"sc://a/p", State::kHost, "", std::nullopt, "sc:///p"},
      {"sc://u@a/p", State::kHost, "", UrlError::kInvalidStateOverride, "sc://u@a/p"},
      {"sc://a:1/p", State::kHost, "", UrlError::kInvalidStateOverride, "sc://a:1/p"},
      {"file://a/p", State::kHost, "localhost", std::nullopt, "file:///p"},
      {"file://a/p", State::kHost, "b:1", UrlError::kInvalidHost, "file://a/p"},
      // Hostname state: no port.
      {"http://a/p", State::kHostname, "b", std::nullopt, "http://b/p"},
      {"http://a/p", State::kHostname, "b:1", UrlError::kInvalidStateOverride, "http://a/p"},
      // Port state: the digits before anything else.
      {"http://a/", State::kPort, "8080", std::nullopt, "http://a:8080/"},
      {"http://a:1/", State::kPort, "80", std::nullopt, "http://a/"},  // the default is null
      {"http://a/", State::kPort, "8080abc", std::nullopt, "http://a:8080/"},
      {"http://a/", State::kPort, "00081", std::nullopt, "http://a:81/"},
      {"http://a/", State::kPort, "65536", UrlError::kInvalidPort, "http://a/"},
      {"http://a/", State::kPort, "abc", UrlError::kInvalidPort, "http://a/"},
      {"http://a/", State::kPort, "", UrlError::kInvalidPort, "http://a/"},
      // Path start state: "?" and "#" are part of the path.
      {"sc://h", State::kPathStart, "a/../b?c#d", std::nullopt, "sc://h/b%3Fc%23d"},
      {"http://h", State::kPathStart, "\\x", std::nullopt, "http://h//x"},
      {"sc:", State::kPathStart, "", std::nullopt, "sc:/"},
      {"sc://h", State::kPathStart, "", std::nullopt, "sc://h"},
      {"sc:opaque", State::kPathStart, "a", std::nullopt, "sc:/a"},
      // Opaque path state: "?" still starts the query (where, with the state
      // override, "#" is encoded).
      {"https://d/", State::kOpaquePath, "a b?c#d", std::nullopt, "https://da b?c%23d"},
      {"sc:x", State::kOpaquePath, "\x01", std::nullopt, "sc:x%01"},
      // Query and fragment states: to the end, "#" included.
      {"http://a/", State::kQuery, "x y#z'", std::nullopt, "http://a/?x%20y%23z%27"},
      {"sc://a/", State::kQuery, "'", std::nullopt, "sc://a/?'"},
      {"http://a/?q", State::kQuery, "r", std::nullopt, "http://a/?qr"},
      {"http://a/", State::kFragment, "x y#`", std::nullopt, "http://a/#x%20y#%60"},
  };
  for (const OverrideCase& c : cases) {
    Url url = parsed(c.href);
    const Result<void, UrlError> result = basic_url_parse(c.input, url, c.state);
    const std::string expected = c.error ? debug_form(*c.error) : "ok";
    EXPECT_EQ(describe(result), expected) << c.href << " with " << json_escape(c.input);
    EXPECT_EQ(url.href(), c.expected_href) << c.href << " with " << c.input;
  }
}

TEST(BasicUrlParseWithStateOverride, KeepsTheRecordConsistentForItsGetters) {
  // The opaque path override on a special URL gives a path without a list.
  Url url = parsed("https://dummy.invalid/");
  ASSERT_TRUE(basic_url_parse("a:b", url, State::kOpaquePath));
  EXPECT_TRUE(url.has_opaque_path());
  EXPECT_EQ(url.pathname(), "a:b");
  EXPECT_EQ(url.hostname(), "dummy.invalid");
  // A null query or fragment becomes the empty one first.
  Url search = parsed("https://dummy.invalid/");
  ASSERT_TRUE(basic_url_parse("", search, State::kQuery));
  EXPECT_TRUE(search.has_query());
  EXPECT_EQ(search.search(), "");
  EXPECT_EQ(search.href(), "https://dummy.invalid/?");
  // A host given to a URL without one drops the "/." that kept the path's
  // empty first segment from reading as a host.
  Url no_host = parsed("sc:/.//p");
  ASSERT_EQ(no_host.pathname(), "//p");
  ASSERT_TRUE(basic_url_parse("h", no_host, State::kHost));
  EXPECT_EQ(no_host.href(), "sc://h//p");
}

TEST(BasicUrlParseWithStateOverride, RemovesTabsAndNewlinesButNotSpaces) {
  Url url = parsed("http://a/");
  ASSERT_TRUE(basic_url_parse("\tb\n.c\r", url, State::kHost));
  EXPECT_EQ(url.host(), "b.c");
  Url query = parsed("http://a/");
  ASSERT_TRUE(basic_url_parse(" q ", query, State::kQuery));
  EXPECT_EQ(query.search(), "?%20q%20");
}

TEST(UserinfoSetters, EncodeAndAreIgnoredWhereThereIsNoRoom) {
  struct Case {
    const char* href;
    const char* username;
    const char* password;
    const char* expected_href;
  };
  const Case cases[] = {
      {"http://h/", "a b@c", "p:w/d", "http://a%20b%40c:p%3Aw%2Fd@h/"},
      {"http://u:p@h/", "", "", "http://h/"},
      {"http://u:p@h/", "", "q", "http://:q@h/"},
      {"http://h/", "\xff", "\xc3\xa9", "http://%EF%BF%BD:%C3%A9@h/"},
      {"file://h/", "u", "p", "file://h/"},    // file URLs cannot have them
      {"sc:///", "u", "p", "sc:///"},          // nor an empty host
      {"mailto:x", "u", "p", "mailto:x"},      // nor a null one
  };
  for (const Case& c : cases) {
    Url url = parsed(c.href);
    url.set_username(c.username);
    url.set_password(c.password);
    EXPECT_EQ(url.href(), c.expected_href) << c.href;
  }
}

TEST(SpecialSchemes, HaveTheirDefaultPorts) {
  struct Case {
    const char* scheme;
    bool special;
    std::optional<std::uint16_t> port;
  };
  const Case cases[] = {
      {"ftp", true, 21},   {"file", true, std::nullopt}, {"http", true, 80},
      {"https", true, 443}, {"ws", true, 80},            {"wss", true, 443},
      {"HTTP", false, std::nullopt},  // schemes are lower-case by then
      {"httpx", false, std::nullopt}, {"", false, std::nullopt}, {"blob", false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_special_scheme(c.scheme), c.special) << c.scheme;
    EXPECT_EQ(default_port(c.scheme), c.port) << c.scheme;
  }
}

TEST(UrlError, DebugFormsNameTheKind) {
  const std::pair<UrlError, const char*> cases[] = {
      {UrlError::kInvalidScheme, "InvalidScheme"},
      {UrlError::kMissingSchemeNonRelativeUrl, "RelativeUrlWithoutBase"},
      {UrlError::kHostMissing, "HostMissing"},
      {UrlError::kInvalidHost, "InvalidHost"},
      {UrlError::kInvalidPort, "InvalidPort"},
      {UrlError::kInvalidCredentials, "InvalidCredentials"},
      {UrlError::kInvalidStateOverride, "InvalidStateOverride"},
      {UrlError::kInputTooLong, "InputTooLong"},
  };
  for (const auto& [error, name] : cases) EXPECT_EQ(debug_form(error), name);
}

TEST(UrlError, IsWhatEachKindOfBadUrlGives) {
  const std::pair<const char*, UrlError> cases[] = {
      {"no-scheme", UrlError::kMissingSchemeNonRelativeUrl},
      {"http://", UrlError::kHostMissing},
      {"http://u@/", UrlError::kHostMissing},
      {"http://a b/", UrlError::kInvalidHost},
      {"http://[1::2::3]/", UrlError::kInvalidHost},
      {"http://1.2.3.256/", UrlError::kInvalidHost},
      {"http://\xe2\x80\x8d.example/", UrlError::kInvalidHost},  // a lone ZWJ
      {"http://a:65536/", UrlError::kInvalidPort},
      {"http://a:8o/", UrlError::kInvalidPort},
  };
  for (const auto& [input, error] : cases) {
    const Result<Url, UrlError> url = parse_url(input);
    ASSERT_FALSE(url) << input;
    EXPECT_EQ(url.error(), error) << input;
  }
}

TEST(UrlError, UnwrapPanicsWithTheDebugForm) {
  try {
    (void)unwrap(parse_url_text("/relative"));
    FAIL() << "no panic";
  } catch (const Panic& panic) {
    EXPECT_EQ(panic.message(), "called `Result::unwrap()` on an `Err` value: RelativeUrlWithoutBase");
  }
}

TEST(ParseUrl, TakesABaseAsTextAndFailsWithTheBasesError) {
  const Result<Url, UrlError> relative = parse_url("../c?d", std::string_view("http://h/a/b/"));
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative.value().href(), "http://h/a/c?d");
  const Result<Url, UrlError> bad_base = parse_url("c", std::string_view("http://h:x/"));
  ASSERT_FALSE(bad_base);
  EXPECT_EQ(bad_base.error(), UrlError::kInvalidPort);
  // A base with an opaque path takes only a fragment.
  const Url opaque = parsed("mailto:someone");
  EXPECT_EQ(parse_url("#f", &opaque).value().href(), "mailto:someone#f");
  EXPECT_EQ(parse_url("x", &opaque).error(), UrlError::kMissingSchemeNonRelativeUrl);
}

// Bytes that the standard's string of scalar values cannot hold: NUL is a
// code point like any other, invalid UTF-8 is U+FFFD per maximal subpart.
TEST(MalformedInput, NulAndInvalidUtf8AreCodePointsOrFailures) {
  struct Case {
    std::string input;
    std::optional<std::string> href;  // none: failure
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"http://h/a\0b?c\0d#e\0f"s, "http://h/a%00b?c%00d#e%00f"},
      {"sc:a\0b"s, "sc:a%00b"},
      {"http://a\0b/"s, std::nullopt},
      {"sc://a\0b/"s, std::nullopt},
      {"http://h/\xff", "http://h/%EF%BF%BD"},
      {"http://h/\xc0\xaf", "http://h/%EF%BF%BD%EF%BF%BD"},         // overlong
      {"http://h/\xed\xa0\x80", "http://h/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},  // surrogate
      {"http://h/\xf4\x90\x80\x80", "http://h/%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"http://h/\xe2\x82", "http://h/%EF%BF%BD"},                   // cut short at the end
      {"http://h/\xe2\x82x", "http://h/%EF%BF%BDx"},
      {"http://h/?\xe2\x82\xac#\xe2", "http://h/?%E2%82%AC#%EF%BF%BD"},
      {"sc://\xff/", "sc://%EF%BF%BD/"},
      {"sc:\xff", "sc:%EF%BF%BD"},
      {"http://u\xff@h/", "http://u%EF%BF%BD@h/"},
      {"http://\xff/", std::nullopt},
      {"http://%ff/", std::nullopt},          // decodes to invalid UTF-8
      {"http://%C3%A9/", "http://xn--9ca/"},  // decodes to "é"
      {"\xff", std::nullopt},
  };
  for (const Case& c : cases) {
    const Result<Url, UrlError> url = parse_url(c.input);
    if (c.href) {
      ASSERT_TRUE(url) << json_escape(c.input) << ": " << debug_form(url.error());
      EXPECT_EQ(url.value().href(), *c.href) << json_escape(c.input);
    } else {
      EXPECT_FALSE(url) << json_escape(c.input) << " parsed as " << url.value().href();
    }
  }
}

TEST(MalformedInput, VeryLongInputsParse) {
  const std::string long_path(1 << 20, 'a');
  const Result<Url, UrlError> path = parse_url("http://h/" + long_path);
  ASSERT_TRUE(path);
  EXPECT_EQ(path.value().pathname().size(), long_path.size() + 1);

  std::string many_dots = "http://h/";
  for (int i = 0; i < 100000; ++i) many_dots += "a/../";
  EXPECT_EQ(parse_url(many_dots).value().href(), "http://h/");

  const std::string many_at = "http://" + std::string(100000, '@') + "h/";
  EXPECT_EQ(parse_url(many_at).value().username().size(), 3u * 99999);

  const Result<Url, UrlError> long_host = parse_url("http://" + std::string(1 << 20, 'A') + "/");
  ASSERT_TRUE(long_host);
  EXPECT_EQ(long_host.value().hostname(), std::string(1 << 20, 'a'));

  // ICU's Punycode refuses labels far past DNS lengths: a failure, quickly.
  std::string long_label = "http://";
  for (int i = 0; i < 5000; ++i) long_label += "\xe4\xb8\x80";  // U+4E00
  EXPECT_EQ(parse_url(long_label + "/").error(), UrlError::kInvalidHost);

  const std::string spaces(1 << 20, ' ');
  EXPECT_EQ(parse_url(spaces + "http://h/" + spaces).value().href(), "http://h/");
  EXPECT_EQ(parse_url(spaces).error(), UrlError::kMissingSchemeNonRelativeUrl);
}

// The length check on a small bound: an input fits while its worst case
// (nine bytes for each, the bytes a parse adds, what it keeps) fits.
TEST(HrefLength, InputFitsWhileItsWorstCaseFitsTheBound) {
  constexpr std::size_t kBound = 1000;
  constexpr std::size_t kRoom = kBound - kMaxHrefBytesAdded;
  const struct {
    std::size_t input;
    std::size_t kept;
    bool fits;
  } cases[] = {
      {0, 0, true},
      {kRoom / kMaxHrefBytesPerInputByte, 0, true},
      {kRoom / kMaxHrefBytesPerInputByte + 1, 0, false},
      {(kRoom - 100) / kMaxHrefBytesPerInputByte, 100, true},
      {(kRoom - 100) / kMaxHrefBytesPerInputByte + 1, 100, false},
      {0, kRoom, true},
      {1, kRoom, false},
      {0, kRoom + 1, false},  // what is kept fills the bound already
      {0, SIZE_MAX, false},
      {SIZE_MAX, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(href_fits(c.input, c.kept, kBound), c.fits) << c.input << " + " << c.kept;
  }
  EXPECT_FALSE(href_fits(0, 0, kMaxHrefBytesAdded - 1));
  EXPECT_TRUE(href_fits(1 << 20, 1 << 20));
}

// The check's worst case holds for what the parser writes: inputs that
// expand the most, alone and against a base.
TEST(HrefLength, NoParseWritesMoreThanTheWorstCase) {
  const std::string bad(100, '\xff');
  const Url base = parsed("http://user:pass@host:8080/a/b?q#f");
  const struct {
    std::string input;
    const Url* base;
  } cases[] = {
      {"http://h/" + bad + "?" + bad + "#" + bad, nullptr},
      {"http://" + bad + ":" + bad + "@h/", nullptr},
      {"sc://" + bad + "/", nullptr},
      {"sc:" + bad, nullptr},
      {"http://0/", nullptr},  // an IPv4 address longer than its text
      {"http://1", nullptr},
      {"a:", nullptr},
      {"web+a:/.//p", nullptr},  // "/." before the path
      {"?" + bad, &base},
      {"#" + bad, &base},
      {"", &base},
      {"..", &base},
  };
  for (const auto& c : cases) {
    const Result<Url, UrlError> url = parse_url(c.input, c.base);
    ASSERT_TRUE(url) << json_escape(c.input);
    const std::size_t kept = c.base != nullptr ? c.base->href().size() : 0;
    EXPECT_LE(url.value().href().size(),
              kMaxHrefBytesAdded + kept + kMaxHrefBytesPerInputByte * c.input.size())
        << json_escape(c.input);
  }
}

// An input long enough to outgrow the offsets, over memory that may not be
// read: the parser and every setter refuse it before they read a byte.
TEST(HrefLength, TooLongInputsAreRefusedUnread) {
  const std::size_t length = kMaxHrefLength / kMaxHrefBytesPerInputByte + 1;
  void* mapping = mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                       -1, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  const std::string_view input(static_cast<const char*>(mapping), length);

  EXPECT_EQ(parse_url(input).error(), UrlError::kInputTooLong);
  EXPECT_EQ(parse_url_without_shortcut(input).error(), UrlError::kInputTooLong);
  const Url base = parsed("http://h/a");
  EXPECT_EQ(parse_url(input, &base).error(), UrlError::kInputTooLong);

  constexpr std::string_view kHref = "http://u:p@h:1/p?q#f";
  for (const State state : {State::kSchemeStart, State::kHost, State::kPort, State::kPathStart,
                            State::kQuery, State::kFragment}) {
    Url url = parsed(kHref);
    EXPECT_EQ(describe(basic_url_parse(input, url, state)), "InputTooLong");
    EXPECT_EQ(url.href(), kHref);
  }
  const std::function<void(Url&)> setters[] = {
      [&](Url& url) { url.set_protocol(input); }, [&](Url& url) { url.set_username(input); },
      [&](Url& url) { url.set_password(input); }, [&](Url& url) { url.set_host(input); },
      [&](Url& url) { url.set_hostname(input); }, [&](Url& url) { url.set_port(input); },
      [&](Url& url) { url.set_pathname(input); }, [&](Url& url) { url.set_search(input); },
      [&](Url& url) { url.set_hash(input); },
  };
  for (const auto& set : setters) {
    Url url = parsed(kHref);
    set(url);
    EXPECT_EQ(url.href(), kHref);
  }
  munmap(mapping, length);
}

TEST(DomainToAscii, LowerCasesAsciiAndConvertsTheRest) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"EXAMPLE.com", "example.com"},
      {"xn--a", "xn--a"},  // ASCII is taken as it is, Punycode or not
      {"B\xc3\xbc" "cher.de", "xn--bcher-kva.de"},
      {"a..b", "a..b"},
      {"", std::nullopt},
      {"a%b", std::nullopt},
      {"a b", std::nullopt},
      {"\xc2\xad", std::nullopt},  // maps to nothing: the empty string
      {"xn--a.\xc3\x9f", std::nullopt},
  };
  for (const auto& [domain, expected] : cases) {
    const Result<std::string, UrlError> result = domain_to_ascii(domain);
    if (expected) {
      ASSERT_TRUE(result) << domain;
      EXPECT_EQ(result.value(), *expected);
    } else {
      EXPECT_FALSE(result) << domain << " gave " << result.value();
    }
  }
}

// parse_url takes a plain special URL through its own one-pass parse
// (plain_special_url.h) instead of the state machine; the two must agree on
// every component, for inputs the shortcut takes and for those it leaves.
void expect_same_parse(std::string_view input, const Url* base) {
  const Result<Url, UrlError> quick = parse_url(input, base);
  const Result<Url, UrlError> machine = parse_url_without_shortcut(input, base);
  const std::string context = json_escape(input) + (base ? " against " + std::string(base->href()) : "");
  ASSERT_EQ(quick.is_ok(), machine.is_ok())
      << context << ": " << (quick ? std::string(quick.value().href()) : debug_form(quick.error())) << " / "
      << (machine ? std::string(machine.value().href()) : debug_form(machine.error()));
  if (!quick) {
    EXPECT_EQ(quick.error(), machine.error()) << context;
    return;
  }
  const Url& a = quick.value();
  const Url& b = machine.value();
  EXPECT_EQ(a.href(), b.href()) << context;
  EXPECT_EQ(a.protocol(), b.protocol()) << context;
  EXPECT_EQ(a.username(), b.username()) << context;
  EXPECT_EQ(a.password(), b.password()) << context;
  EXPECT_EQ(a.host(), b.host()) << context;
  EXPECT_EQ(a.hostname(), b.hostname()) << context;
  EXPECT_EQ(a.port(), b.port()) << context;
  EXPECT_EQ(a.pathname(), b.pathname()) << context;
  EXPECT_EQ(a.search(), b.search()) << context;
  EXPECT_EQ(a.hash(), b.hash()) << context;
  EXPECT_EQ(a.has_host(), b.has_host()) << context;
  EXPECT_EQ(a.has_opaque_path(), b.has_opaque_path()) << context;
  EXPECT_EQ(a.has_query(), b.has_query()) << context;
  EXPECT_EQ(a.has_fragment(), b.has_fragment()) << context;
  EXPECT_EQ(a.origin(), b.origin()) << context;
}

TEST(PlainSpecialUrls, ParseAsTheStateMachineParsesThem) {
  // The edges of what the shortcut takes, then every input and href of the
  // suite with its base.
  std::vector<std::pair<std::string, std::optional<std::string>>> inputs;
  for (const char* input : {
           "https://app.example/board/12?x=1#y", "HTTPS://APP.Example/Board", "hTtP://h/", "wss://h:443/",
           "ws://h:80/", "ftp://h:21/", "ftp://h:22/", "WS://h/",
           "http://h:80/", "http://h:0/", "http://h:08/", "https://h:443/", "https://h:8443/p",
           "http://h:65535/", "http://h:65536/", "http://h:/", "http://h:123456/", "http://h:8x/",
           "http://h", "http://h?q", "http://h#f", "http://h:99", "http://h:80?q",
           "http://h/./a", "http://h/a/..", "http://h/.hidden/x.y", "http://h/%2e/", "http://h/%2E%2e",
           "http://h/.%2E/", "http://h/a%20b", "http://h/a\\b", "http://h\\a\\..\\b", "http://h/a/.",
           "http://1.2.3.4/", "http://255.255.255.255/", "http://1.2.3.256/", "http://01.2.3.4/",
           "http://1.2.3.4./", "http://1.2.3/", "http://a.0x1/", "http://a.1/", "http://a.1b/",
           "http://0/", "http://0x7f.1/", "http://a.b./", "http://h.example./", "http://-/",
           "http://h/?a'b", "http://h/?a\"b", "http://h/#a`b", "http://h/#a b", "http://h/?#",
           "http://h/#?", "http://a-b.c-d/x", "http://xn--a.example/", "https://h/p?q=%zz#%",
           "http://a_b!$&'()*+,;=~/", "http://a`b{c}\"/", "http://a%41/", "http://u@h/", "http://:p@h/",
           "http://[::1]/", "http://h:1@x/", "http:///h/", "http:/\\h/", "http:\\\\h/", "http://h /",
           "http://\xc3\xa9/", "http://h/\xc3\xa9", "http://h/?\xff", "http://h/a^b", "http://h/a{b}",
           "http://h/a|b", "http://h/a\tb", " http://h/", "http://h/ ", "http://h/\x01",
           "http://h/a#b#c", "http://h/a?b?c", "sc://h/", "https://", "https:",
           "file:///tmp/mock/path", "file://h/", "FILE://H/p", "file://h", "file:///", "file://?q",
           "file://#f", "file://localhost/p", "file://LocalHost", "file://localhost.", "file://h:1/",
           "file://1.2.3.4/", "file://0x7f.1/", "file:///C:/x", "file:///C|/x", "file:///c:", "file://h/C|",
           "file://C:/x", "file://C|/x", "file:///C:a/", "file:///a/../C:/", "file://h/.", "file://h\\x",
           "file:///%2e/", "file://%41/", "file://\xc3\xa9/",
       }) {
    inputs.emplace_back(input, std::nullopt);
  }
  {
    std::ifstream in(std::string(URL_TEST_DATA) + "/urltestdata.json");
    const nlohmann::json data = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(data.is_array());
    for (const nlohmann::json& entry : data) {
      if (!entry.is_object()) continue;
      std::optional<std::string> base;
      if (!entry.at("base").is_null()) base = entry.at("base").get<std::string>();
      inputs.emplace_back(entry.at("input").get<std::string>(), base);
      if (!entry.value("failure", false)) inputs.emplace_back(entry.at("href").get<std::string>(), std::nullopt);
    }
  }
  for (const auto& [input, base_text] : inputs) {
    if (!base_text) {
      expect_same_parse(input, nullptr);
      continue;
    }
    const Result<Url, UrlError> base = parse_url(*base_text);
    if (base) expect_same_parse(input, &base.value());
  }
}

// Inputs made of the pieces each part of the shortcut decides on: mostly
// pieces it takes, now and then one it must leave to the state machine, and
// now and then a piece out of place (a fixed seed, so a failure repeats).
TEST(PlainSpecialUrls, ParseAsTheStateMachineParsesGeneratedInputs) {
  using namespace std::string_literals;
  using Pieces = std::vector<std::string>;
  struct Component {
    Pieces plain;  // what a plain special URL may hold (dot segments aside)
    Pieces edge;   // what it may not
  };
  const Component scheme{{"http", "https", "HTTP", "hTtPs", "ws", "wss", "WsS", "ftp", "file", "FiLe"},
                         {"sc", "htt", "httpsx", "ht1p", "", "h\ttp", "fil"}};
  const Component slashes{{"://"}, {":/", ":", ":///", ":\\\\", "://\\", ":/\\", "\\//"}};
  const Component host{
      {"a", "EXAMPLE", "example.com", ".", "-", "1", "255", "1.2.3.4", "xn--a", "_!~*", "0", "h.",
       "localhost", "LocalHost"},
      {"256", "00", "09", "0x1", "0X", "1.2.3.4.", "..", "%41", "@", "[::1]", "[", "]", "\xc3\xa9", "\xff",
       " ", "\t", "\0"s, "\x7f", "^", "|"}};
  const Component port{{"", "", ":", ":0", ":21", ":80", ":443", ":8080", ":65535"},
                       {":08080", ":65536", ":123456", ":x", ":8x", "::", ":\t1"}};
  const Component path{{"/", "/", "/", "a", "A", ".", "..", "%2e", "%2E", ".a", "a.", "%", "%20", "@", ":",
                        "|", "~", "[", "'", "\\", "C:", "c|"},
                       {" ", "^", "`", "{", "}", "\"", "<", ">", "\xc3\xa9", "\xff", "\0"s, "\t", "\n", "\x7f"}};
  const Component query{{"?", "a", "`", "{", "/", "\\", "%", "=", "&"},
                        {"'", "\"", " ", "<", "\xc3\xa9", "\0"s, "\r"}};
  const Component fragment{{"#", "a", "'", "?", "/", "%"}, {"`", " ", "<", "\xc3\xa9", "\0"s, "\x01", "\t"}};
  std::mt19937 random(20260817);
  const auto piece = [&](const Component& component) {
    const Pieces& list = random() % 8 == 0 ? component.edge : component.plain;
    return list[random() % list.size()];
  };
  const auto pieces = [&](const Component& component, int most) {
    std::string text;
    for (int i = static_cast<int>(random() % (most + 1)); i > 0; --i) text += piece(component);
    return text;
  };
  const Url bases[] = {parsed("http://u:p@example.org:81/a/b/c?q#f"), parsed("https://h/x"),
                       parsed("sc:opaque")};
  for (int round = 0; round < 30000; ++round) {
    std::string input = piece(scheme) + piece(slashes) + pieces(host, 3) + piece(port) + pieces(path, 6);
    if (random() % 2 == 0) input.append("?").append(pieces(query, 3));
    if (random() % 2 == 0) input.append("#").append(pieces(fragment, 3));
    switch (random() % 12) {
      case 0: input.insert(random() % (input.size() + 1), piece(path)); break;
      case 1: input.insert(random() % (input.size() + 1), piece(host)); break;
      case 2: input.insert(input.begin(), ' '); break;  // trimmed by the state machine
      case 3: input += "\x01"; break;
      default: break;
    }
    const std::size_t base_index = random() % 4;
    expect_same_parse(input, base_index < 3 ? &bases[base_index] : nullptr);
    if (::testing::Test::HasFailure()) FAIL() << "round " << round;
  }
}

// The forms the shortcut is for must keep taking it: the state machine
// gives the same URLs, several times slower.
TEST(PlainSpecialUrls, TakeTheShortcut) {
  const std::string long_path = "https://h/" + std::string(200, 'p');
  for (const std::string& input : {
           std::string("https://app.quillmoor.example/board/12?x=1#y"),
           std::string("http://localhost:3000/api/v1/items"), std::string("https://h:443/"),
           std::string("http://h:80/a"), std::string("HTTPS://App.Quillmoor.Example/Board"),
           std::string("http://127.0.0.1:8443/login?q=1"), std::string("https://h"), std::string("https://h?q"),
           std::string("wss://h/socket"), std::string("ftp://h/file.txt"), std::string("http://h\\a\\b"),
           std::string("https://h/a.b/.c/d.?e=f&g=h#i?j#k"), long_path, std::string("file:///tmp/mock/path"),
           std::string("file://host/dir/file"), std::string("file://localhost/etc"), std::string("file:///"),
           std::string("http://0x7f.1:8080/"), std::string("http://4294967295"), std::string("HTTP://0X7F.0.0.01/"),
       }) {
    Url url;
    EXPECT_TRUE(parse_plain_special_url(input, url)) << input;
    EXPECT_EQ(url.href(), parse_url_without_shortcut(input).value().href()) << input;
  }
}

TEST(UrlValue, CopiesAndMovesKeepTheirComponents) {
  const std::string long_path(200, 'p');  // an href past the inline buffer
  for (const std::string& href : {std::string("https://u:p@h:1/a?q#f"), "https://h/" + long_path}) {
    Url original = parsed(href);
    const Url copy = original;
    EXPECT_EQ(copy.href(), href);
    EXPECT_EQ(copy.hostname(), "h");
    Url moved = std::move(original);
    EXPECT_EQ(moved.href(), href);
    EXPECT_EQ(moved.pathname(), copy.pathname());
    // The moved-from URL is the empty record, whose getters stay in bounds.
    EXPECT_EQ(original.href(), ":");
    EXPECT_EQ(original.pathname(), "");
    EXPECT_EQ(original.hostname(), "");
    Url assigned = parsed("sc:x");
    assigned = copy;
    EXPECT_EQ(assigned, copy);
  }
}

// The standard's goal that parsing a serialisation gives it back, and that a
// setter's result is a serialisation too, over inputs made of the pieces that
// steer the parser (a fixed seed, so a failure repeats).
TEST(Idempotence, ParsingTheHrefGivesTheHrefAgain) {
  const std::string pieces[] = {
      "http:", "https:", "file:", "sc:", "HTTP:", "/", "//", "\\", "?", "#", "@", ":", ".", "..",
      "%2e", "%", "%41", "[", "]", "::", "1", "0x", "255", "a", "B", "xn--", "\xc3\xa9", "\xff",
      "\xe2\x80\x8d", " ", "\t", std::string(1, '\0'), "localhost", "C:", "C|", "'", "`", "^",
      "|", "8080", "65536", "example.com", "1.2.3.4", "[::1]", "[1::2:3.4.5.6]", "~", "="};
  std::mt19937 random(20260816);
  const auto piece = [&] { return pieces[random() % std::size(pieces)]; };
  const Url bases[] = {parsed("http://u:p@example.org:81/a/b/c?q#f"), parsed("file:///C:/dir/file"),
                       parsed("sc:opaque?x")};
  for (int round = 0; round < 20000; ++round) {
    std::string input;
    for (int i = static_cast<int>(random() % 12); i > 0; --i) input += piece();
    const std::size_t base_index = random() % 4;
    const Result<Url, UrlError> url = parse_url(input, base_index < 3 ? &bases[base_index] : nullptr);
    if (!url) continue;
    const Result<Url, UrlError> again = parse_url(url.value().href());
    ASSERT_TRUE(again) << json_escape(input) << " gave " << url.value().href();
    ASSERT_EQ(again.value().href(), url.value().href()) << json_escape(input);
    // The href of a special URL is what the plain special URL shortcut
    // takes; the state machine must read it the same.
    ASSERT_EQ(parse_url_without_shortcut(url.value().href()).value().href(), url.value().href())
        << json_escape(input);

    Url changed = url.value();
    std::string value;
    for (int i = static_cast<int>(random() % 6); i > 0; --i) value += piece();
    switch (random() % 9) {
      case 0: changed.set_protocol(value); break;
      case 1: changed.set_username(value); break;
      case 2: changed.set_password(value); break;
      case 3: changed.set_host(value); break;
      case 4: changed.set_hostname(value); break;
      case 5: changed.set_port(value); break;
      case 6: changed.set_pathname(value); break;
      case 7: changed.set_search(value); break;
      default: changed.set_hash(value); break;
    }
    const Result<Url, UrlError> reparsed = parse_url(changed.href());
    ASSERT_TRUE(reparsed) << url.value().href() << " with " << json_escape(value);
    ASSERT_EQ(reparsed.value().href(), changed.href()) << url.value().href() << " with " << json_escape(value);
  }
}

}  // namespace
}  // namespace trellis::url

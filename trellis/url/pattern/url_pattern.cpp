#include "trellis/url/pattern/url_pattern.h"

#include "trellis/url/pattern/canonicalize.h"
#include "trellis/url/url.h"

namespace trellis::url {
namespace {

// https://urlpattern.spec.whatwg.org/#hostname-pattern-is-an-ipv6-address
// 1. If input's code point length is less than 2, then return false.
// 2. Let input code points be input interpreted as a list of code points.
// 3. If input code points[0] is U+005B ([), then return true.
// 4. If input code points[0] is U+007B ({) and input code points[1] is U+005B
//    ([), then return true.
// 5. If input code points[0] is U+005C (\) and input code points[1] is U+005B
//    ([), then return true.
// 6. Return false.
bool hostname_pattern_is_an_ipv6_address(std::string_view input) {
  if (input.size() < 2) return false;
  if (input[0] == '[') return true;
  if (input[0] == '{' && input[1] == '[') return true;
  if (input[0] == '\\' && input[1] == '[') return true;
  return false;
}

// The part of a "?query" or "#fragment" getter value after its sign: the
// query or fragment, or the empty string when it is null.
std::string_view after_sign(std::string_view getter_value) {
  return getter_value.empty() ? getter_value : getter_value.substr(1);
}

UrlPatternError missing_protocol_error(std::string_view input) {
  return UrlPatternError{UrlPatternError::Kind::kInvalidArguments,
                         "pattern " + quoted(input) + " names no protocol and has no base URL"};
}

// Step 13.2 of https://urlpattern.spec.whatwg.org/#url-pattern-match: the
// address text against an optional base text.
// 1. Let baseURL be null.
// 2. If baseURLString was given, then:
//    1. Set baseURL to the result of running the basic URL parser on baseURLString.
//    2. If baseURL is failure, return null.
//    3. Append baseURLString to inputs.
// 3. Set url to the result of running the basic URL parser on input with baseURL.
// 4. If url is failure, return null.
std::optional<Url> parse_input_url(std::string_view input,
                                   std::optional<std::string_view> base_url) {
  if (base_url) {
    auto base = parse_url(*base_url);
    if (!base) return std::nullopt;
    auto url = parse_url(input, &base.value());
    if (!url) return std::nullopt;
    return std::move(url).value();
  }
  auto url = parse_url(input);
  if (!url) return std::nullopt;
  return std::move(url).value();
}

// Step 12 of https://urlpattern.spec.whatwg.org/#url-pattern-match: an init.
// 1. If baseURLString was given, throw a TypeError (no overload takes one).
// 2. Let applyResult be the result of process a URLPatternInit given input,
//    "url", protocol, username, password, hostname, port, pathname, search,
//    and hash (each the empty string). If this throws an exception, catch it,
//    and return null.
std::optional<UrlPatternInit> apply_init(const UrlPatternInit& input) {
  constexpr std::string_view kEmpty;
  auto applied = process_a_url_pattern_init(
      input, InitType::kUrl,
      InitDefaults{kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty});
  if (!applied) return std::nullopt;
  return std::move(applied).value();
}

// 3.-10. Set protocol (and so on) to applyResult["protocol"] (and so on).
std::array<std::string_view, 8> component_inputs_of_init(const UrlPatternInit& applied) {
  std::array<std::string_view, 8> inputs;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    inputs[i] = *(applied.*kUrlPatternInitComponents[i]);
  }
  return inputs;
}

}  // namespace

// https://urlpattern.spec.whatwg.org/#url-pattern-create, for a string input.
Result<UrlPattern, UrlPatternError> UrlPattern::create(std::string_view input,
                                                       std::optional<std::string_view> base_url,
                                                       const UrlPatternOptions& options) {
  // 2. If input is a scalar value string then:
  //    1. Set init to the result of running parse a constructor string given input.
  auto init = parse_constructor_string(input);
  if (!init) return Err(std::move(init).error());
  //    2. If baseURL is null and init["protocol"] does not exist, then throw a TypeError.
  if (!base_url && !init.value().protocol) return Err(missing_protocol_error(input));
  //    3. If baseURL is not null, set init["baseURL"] to baseURL.
  if (base_url) init.value().base_url = std::string(*base_url);
  return create_from_init(std::move(init).value(), options);
}

// https://urlpattern.spec.whatwg.org/#url-pattern-create, for a URLPatternInit.
// 3. Otherwise: 1. Assert: input is a URLPatternInit. 2. If baseURL is not
//    null, then throw a TypeError (no overload takes one). 3. Set init to input.
Result<UrlPattern, UrlPatternError> UrlPattern::create(const UrlPatternInit& input,
                                                       const UrlPatternOptions& options) {
  return create_from_init(input, options);
}

Result<UrlPattern, UrlPatternError> UrlPattern::create(UrlPatternInit&& input,
                                                       const UrlPatternOptions& options) {
  return create_from_init(std::move(input), options);
}

Result<std::shared_ptr<const UrlPattern>, UrlPatternError> UrlPattern::create_shared(
    UrlPatternInit&& input, const UrlPatternOptions& options) {
  auto url_pattern = std::make_shared<UrlPattern>(ConstructionKey());
  if (auto compiled = compile_from_init(*url_pattern, std::move(input), options); !compiled) {
    return Err(std::move(compiled).error());
  }
  return std::shared_ptr<const UrlPattern>(std::move(url_pattern));
}

Result<UrlPattern, UrlPatternError> UrlPattern::create_from_init(
    UrlPatternInit init, const UrlPatternOptions& options) {
  UrlPattern url_pattern{ConstructionKey()};
  if (auto compiled = compile_from_init(url_pattern, std::move(init), options); !compiled) {
    return Err(std::move(compiled).error());
  }
  return url_pattern;
}

// Steps 4 to 19 of https://urlpattern.spec.whatwg.org/#url-pattern-create
Result<void, UrlPatternError> UrlPattern::compile_from_init(
    UrlPattern& url_pattern, UrlPatternInit&& init, const UrlPatternOptions& options) {
  // 4. Let processedInit be the result of process a URLPatternInit given
  //    init, "pattern", null, null, null, null, null, null, null, and null.
  auto processed = process_a_url_pattern_init(std::move(init), InitType::kPattern, InitDefaults{});
  if (!processed) return Err(std::move(processed).error());
  UrlPatternInit& processed_init = processed.value();
  // 5. For each componentName of « "protocol", "username", "password",
  //    "hostname", "port", "pathname", "search", "hash" »:
  //    1. If processedInit[componentName] does not exist, then set
  //       processedInit[componentName] to "*".
  for (const auto member : kUrlPatternInitComponents) {
    if (!(processed_init.*member)) processed_init.*member = "*";
  }
  // 6. If processedInit["protocol"] is a special scheme and
  //    processedInit["port"] is a string which represents its corresponding
  //    default port in radix-10 using ASCII digits then set
  //    processedInit["port"] to the empty string.
  // NOTE: The port is read as a number, as the major browser engines read it:
  //       "080" is http's default port as "80" is. Compared as text it would
  //       stay "80" in the pattern, which no http URL (whose parse drops
  //       port 80) could match.
  if (const auto port = default_port(*processed_init.protocol);
      port && decimal_port_value(*processed_init.port) == *port) {
    processed_init.port = std::string();
  }
  // 7. Let urlPattern be a new URL pattern. (The caller's.)
  const auto compile = [&](ComponentIndex index, const std::string& value,
                           EncodingCallback callback,
                           const Options& compile_options) -> Result<void, UrlPatternError> {
    auto compiled =
        Component::compile_into(url_pattern.components_[index], value, callback, compile_options);
    if (!compiled) {
      static constexpr const char* kNames[] = {"protocol", "username", "password", "hostname",
                                               "port",     "pathname", "search",   "hash"};
      return Err(with_context(std::move(compiled).error(),
                              std::string(kNames[index]) + " pattern " + quoted(value)));
    }
    return {};
  };
  // 8. Set urlPattern's protocol component to the result of compiling a
  //    component given processedInit["protocol"], canonicalize a protocol, and
  //    default options.
  if (auto r = compile(kProtocol, *processed_init.protocol, canonicalize_a_protocol,
                       kDefaultOptions);
      !r) {
    return Err(std::move(r).error());
  }
  // 9. Set urlPattern's username component to the result of compiling a
  //    component given processedInit["username"], canonicalize a username, and
  //    default options.
  if (auto r = compile(kUsername, *processed_init.username, canonicalize_a_username,
                       kDefaultOptions);
      !r) {
    return Err(std::move(r).error());
  }
  // 10. Set urlPattern's password component to the result of compiling a
  //     component given processedInit["password"], canonicalize a password,
  //     and default options.
  if (auto r = compile(kPassword, *processed_init.password, canonicalize_a_password,
                       kDefaultOptions);
      !r) {
    return Err(std::move(r).error());
  }
  // 11. If the result running hostname pattern is an IPv6 address given
  //     processedInit["hostname"] is true, then set urlPattern's hostname
  //     component to the result of compiling a component given
  //     processedInit["hostname"], canonicalize an IPv6 hostname, and
  //     hostname options.
  // 12. Otherwise, set urlPattern's hostname component to the result of
  //     compiling a component given processedInit["hostname"], canonicalize a
  //     hostname, and hostname options.
  const EncodingCallback hostname_callback =
      hostname_pattern_is_an_ipv6_address(*processed_init.hostname)
          ? canonicalize_an_ipv6_hostname
          : canonicalize_a_hostname;
  if (auto r = compile(kHostname, *processed_init.hostname, hostname_callback, kHostnameOptions);
      !r) {
    return Err(std::move(r).error());
  }
  // 13. Set urlPattern's port component to the result of compiling a component
  //     given processedInit["port"], canonicalize a port, and default options.
  if (auto r = compile(kPort, *processed_init.port, canonicalize_a_port_without_protocol,
                       kDefaultOptions);
      !r) {
    return Err(std::move(r).error());
  }
  // 14. Let compileOptions be a copy of the default options with the ignore
  //     case property set to options["ignoreCase"].
  Options compile_options = kDefaultOptions;
  compile_options.ignore_case = options.ignore_case;
  // 15. If the result of running protocol component matches a special scheme
  //     given urlPattern's protocol component is true, then:
  //     1. Let pathCompileOptions be copy of the pathname options with the
  //        ignore case property set to options["ignoreCase"].
  //     2. Set urlPattern's pathname component to the result of compiling a
  //        component given processedInit["pathname"], canonicalize a pathname,
  //        and pathCompileOptions.
  // 16. Otherwise set urlPattern's pathname component to the result of
  //     compiling a component given processedInit["pathname"], canonicalize an
  //     opaque pathname, and compileOptions.
  if (protocol_component_matches_a_special_scheme(url_pattern.components_[kProtocol])) {
    Options path_compile_options = kPathnameOptions;
    path_compile_options.ignore_case = options.ignore_case;
    if (auto r = compile(kPathname, *processed_init.pathname, canonicalize_a_pathname,
                         path_compile_options);
        !r) {
      return Err(std::move(r).error());
    }
  } else if (auto r = compile(kPathname, *processed_init.pathname,
                              canonicalize_an_opaque_pathname, compile_options);
             !r) {
    return Err(std::move(r).error());
  }
  // 17. Set urlPattern's search component to the result of compiling a
  //     component given processedInit["search"], canonicalize a search, and
  //     compileOptions.
  if (auto r = compile(kSearch, *processed_init.search, canonicalize_a_search, compile_options);
      !r) {
    return Err(std::move(r).error());
  }
  // 18. Set urlPattern's hash component to the result of compiling a component
  //     given processedInit["hash"], canonicalize a hash, and compileOptions.
  if (auto r = compile(kHash, *processed_init.hash, canonicalize_a_hash, compile_options); !r) {
    return Err(std::move(r).error());
  }
  for (std::uint8_t i = 0; i < url_pattern.components_.size(); ++i) {
    if (!url_pattern.components_[i].is_full_wildcard()) {
      url_pattern.tested_components_[url_pattern.tested_component_count_++] = i;
    }
  }
  // 19. Return urlPattern.
  return {};
}

// https://urlpattern.spec.whatwg.org/#url-pattern-has-regexp-groups
// 1.-8. If any component's has regexp groups is true, then return true.
// 9. Return false.
bool UrlPattern::has_regexp_groups() const {
  for (const Component& component : components_) {
    if (component.has_regexp_groups()) return true;
  }
  return false;
}

// Steps 13.4 to 13.11 of https://urlpattern.spec.whatwg.org/#url-pattern-match
UrlPattern::ComponentInputs UrlPattern::component_inputs_of(const Url& url) {
  return ComponentInputs{
      // 4. Set protocol to url's scheme.
      url.scheme(),
      // 5. Set username to url's username.
      url.username(),
      // 6. Set password to url's password.
      url.password(),
      // 7. Set hostname to url's host, serialized, or the empty string if the
      //    value is null.
      url.has_host() ? url.hostname() : std::string_view(),
      // 8. Set port to url's port, serialized, or the empty string if the value is null.
      url.port(),
      // 9. Set pathname to the result of URL path serializing url.
      url.pathname(),
      // 10. Set search to url's query or the empty string if the value is null.
      after_sign(url.search()),
      // 11. Set hash to url's fragment or the empty string if the value is null.
      after_sign(url.hash()),
  };
}

// One of the strings of component_inputs_of, alone.
std::string_view UrlPattern::component_input_of(const Url& url, std::size_t index) {
  switch (index) {
    case kProtocol: return url.scheme();
    case kUsername: return url.username();
    case kPassword: return url.password();
    case kHostname: return url.has_host() ? url.hostname() : std::string_view();
    case kPort: return url.port();
    case kPathname: return url.pathname();
    case kSearch: return after_sign(url.search());
    default: return after_sign(url.hash());
  }
}

// Steps 14 to 22 of https://urlpattern.spec.whatwg.org/#url-pattern-match,
// when only whether the result is null matters.
// Every input here is a component of a URL record: parsed, or canonicalised
// through the URL parser.
bool UrlPattern::test_component_inputs(const ComponentInputs& inputs) const {
  for (std::size_t i = 0; i < components_.size(); ++i) {
    const Component& component = components_[i];
    if (!component.is_full_wildcard() && !component.test_url_component(inputs[i])) return false;
  }
  return true;
}

// Steps 14 to 33 of https://urlpattern.spec.whatwg.org/#url-pattern-match
std::optional<UrlPatternResult> UrlPattern::exec_component_inputs(
    const ComponentInputs& inputs, std::vector<UrlPatternInput> given) const {
  // 14.-21. Let protocolExecResult (and so on) be RegExpBuiltinExec(the
  //     component's regular expression, protocol (and so on)).
  // 22. If any of them is null then return null.
  std::array<Component::Groups, 8> exec_results;
  for (std::size_t i = 0; i < components_.size(); ++i) {
    auto exec_result = components_[i].exec(inputs[i]);
    if (!exec_result) return std::nullopt;
    exec_results[i] = std::move(*exec_result);
  }
  // 23. Let result be a new URLPatternResult.
  // 24. Set result["inputs"] to inputs.
  UrlPatternResult result;
  result.inputs = std::move(given);
  // https://urlpattern.spec.whatwg.org/#create-a-component-match-result
  // 1. Let result be a new URLPatternComponentResult.
  // 2. Set result["input"] to input.
  // 3. Let groups be a record<USVString, (USVString or undefined)>.
  // 4. Let index be 1.
  // 5. While index is less than or equal to component's group name list's size:
  //    1. Let name be component's group name list[index − 1].
  //    2. Let value be Get(execResult, ToString(index)).
  //    3. Set groups[name] to value.
  //    4. Increment index by 1.
  // 6. Set result["groups"] to groups.
  const auto create_a_component_match_result = [&](ComponentIndex index) {
    UrlPatternComponentResult component_result;
    component_result.input = std::string(inputs[index]);
    const auto& names = components_[index].group_name_list();
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::optional<std::string> value;
      if (exec_results[index][i]) value = std::string(*exec_results[index][i]);
      component_result.groups.emplace_back(names[i], std::move(value));
    }
    return component_result;
  };
  // 25.-32. Set result["protocol"] (and so on) to the result of creating a
  //     component match result given the component, its input and its exec result.
  result.protocol = create_a_component_match_result(kProtocol);
  result.username = create_a_component_match_result(kUsername);
  result.password = create_a_component_match_result(kPassword);
  result.hostname = create_a_component_match_result(kHostname);
  result.port = create_a_component_match_result(kPort);
  result.pathname = create_a_component_match_result(kPathname);
  result.search = create_a_component_match_result(kSearch);
  result.hash = create_a_component_match_result(kHash);
  // 33. Return result.
  return result;
}

bool UrlPattern::test(std::string_view input, std::optional<std::string_view> base_url) const {
  const auto url = parse_input_url(input, base_url);
  return url && test(*url);
}

bool UrlPattern::test(const UrlPatternInit& input) const {
  const auto applied = apply_init(input);
  return applied && test_component_inputs(component_inputs_of_init(*applied));
}

// Only the components that are not "*" need their input read: "*" matches
// every component of a URL record.
bool UrlPattern::test(const Url& url) const {
  for (std::uint8_t i = 0; i < tested_component_count_; ++i) {
    const std::uint8_t index = tested_components_[i];
    if (!components_[index].test_url_component(component_input_of(url, index))) return false;
  }
  return true;
}

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view input,
                                                 std::optional<std::string_view> base_url) const {
  const auto url = parse_input_url(input, base_url);
  if (!url) return std::nullopt;
  // 9. Let inputs be an empty list. 11. Otherwise, append input to inputs
  //    (and the base URL text after it, step 13.2.2.3).
  std::vector<UrlPatternInput> given{std::string(input)};
  if (base_url) given.emplace_back(std::string(*base_url));
  return exec_component_inputs(component_inputs_of(*url), std::move(given));
}

std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const {
  const auto applied = apply_init(input);
  if (!applied) return std::nullopt;
  return exec_component_inputs(component_inputs_of_init(*applied), {input});
}

std::optional<UrlPatternResult> UrlPattern::exec(const Url& url) const {
  // 10. If input is a URL, then append the serialization of input to inputs.
  return exec_component_inputs(component_inputs_of(url), {std::string(url.href())});
}

}  // namespace trellis::url

#include "trellis/url/pattern/url_pattern_init.h"

#include "trellis/url/pattern/canonicalize.h"
#include "trellis/url/pattern/generation.h"
#include "trellis/url/url.h"

namespace trellis::url {
namespace {

std::optional<std::string> copy(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  return std::string(*value);
}

// https://urlpattern.spec.whatwg.org/#process-a-base-url-string
// 1. Assert: input is not null.
// 2. If type is not "pattern" return input.
// 3. Return the result of escaping a pattern string given input.
std::string process_a_base_url_string(std::string_view input, InitType type) {
  if (type != InitType::kPattern) return std::string(input);
  return escape_a_pattern_string(input);
}

// https://urlpattern.spec.whatwg.org/#process-protocol-for-init
// 1. Let strippedValue be the given value with a single trailing U+003A (:)
//    removed, if any.
// 2. If type is "pattern" then return strippedValue.
// 3. Return the result of running canonicalize a protocol given strippedValue.
CanonicalizeResult process_protocol_for_init(std::string value, InitType type) {
  if (value.ends_with(':')) value.pop_back();
  if (type == InitType::kPattern) return value;
  return canonicalize_a_protocol(value);
}

// https://urlpattern.spec.whatwg.org/#process-username-for-init
// 1. If type is "pattern" then return value.
// 2. Return the result of running canonicalize a username given value.
CanonicalizeResult process_username_for_init(std::string value, InitType type) {
  if (type == InitType::kPattern) return value;
  return canonicalize_a_username(value);
}

// https://urlpattern.spec.whatwg.org/#process-password-for-init
// 1. If type is "pattern" then return value.
// 2. Return the result of running canonicalize a password given value.
CanonicalizeResult process_password_for_init(std::string value, InitType type) {
  if (type == InitType::kPattern) return value;
  return canonicalize_a_password(value);
}

// https://urlpattern.spec.whatwg.org/#process-hostname-for-init
// 1. If type is "pattern" then return value.
// 2. Return the result of running canonicalize a hostname given value.
CanonicalizeResult process_hostname_for_init(std::string value, InitType type) {
  if (type == InitType::kPattern) return value;
  return canonicalize_a_hostname(value);
}

// https://urlpattern.spec.whatwg.org/#process-port-for-init
// 1. If type is "pattern" then return portValue.
// 2. Return the result of running canonicalize a port given portValue and
//    protocolValue.
CanonicalizeResult process_port_for_init(std::string port_value,
                                         std::string_view protocol_value, InitType type) {
  if (type == InitType::kPattern) return port_value;
  return canonicalize_a_port(port_value, protocol_value);
}

// https://urlpattern.spec.whatwg.org/#process-pathname-for-init
// 1. If type is "pattern" then return pathnameValue.
// 2. If protocolValue is a special scheme or the empty string, then return the
//    result of running canonicalize a pathname given pathnameValue.
// 3. Return the result of running canonicalize an opaque pathname given
//    pathnameValue.
CanonicalizeResult process_pathname_for_init(std::string pathname_value,
                                             std::string_view protocol_value, InitType type) {
  if (type == InitType::kPattern) return pathname_value;
  if (protocol_value.empty() || is_special_scheme(protocol_value)) {
    return canonicalize_a_pathname(pathname_value);
  }
  return canonicalize_an_opaque_pathname(pathname_value);
}

// https://urlpattern.spec.whatwg.org/#process-search-for-init
// 1. Let strippedValue be the given value with a single leading U+003F (?)
//    removed, if any.
// 2. If type is "pattern" then return strippedValue.
// 3. Return the result of running canonicalize a search given strippedValue.
CanonicalizeResult process_search_for_init(std::string value, InitType type) {
  if (value.starts_with('?')) value.erase(0, 1);
  if (type == InitType::kPattern) return value;
  return canonicalize_a_search(value);
}

// https://urlpattern.spec.whatwg.org/#process-hash-for-init
// 1. Let strippedValue be the given value with a single leading U+0023 (#)
//    removed, if any.
// 2. If type is "pattern" then return strippedValue.
// 3. Return the result of running canonicalize a hash given strippedValue.
CanonicalizeResult process_hash_for_init(std::string value, InitType type) {
  if (value.starts_with('#')) value.erase(0, 1);
  if (type == InitType::kPattern) return value;
  return canonicalize_a_hash(value);
}

// Runs one "process ... for init" step into `target`.
Result<void, UrlPatternError> assign(std::optional<std::string>& target, CanonicalizeResult value) {
  if (!value) return Err(std::move(value).error());
  target = std::move(value).value();
  return {};
}

std::string_view after_sign(std::string_view getter_value) {
  return getter_value.empty() ? getter_value : getter_value.substr(1);
}

}  // namespace

// https://urlpattern.spec.whatwg.org/#is-an-absolute-pathname
bool is_an_absolute_pathname(std::string_view input, InitType type) {
  // 1. If input is the empty string, then return false.
  if (input.empty()) return false;
  // 2. If input[0] is U+002F (/), then return true.
  if (input[0] == '/') return true;
  // 3. If type is "url", then return false.
  if (type == InitType::kUrl) return false;
  // 4. If input's code point length is less than 2, then return false.
  if (input.size() < 2) return false;
  // 5. If input[0] is U+005C (\) and input[1] is U+002F (/), then return true.
  if (input[0] == '\\' && input[1] == '/') return true;
  // 6. If input[0] is U+007B ({) and input[1] is U+002F (/), then return true.
  if (input[0] == '{' && input[1] == '/') return true;
  // 7. Return false.
  return false;
}

// https://urlpattern.spec.whatwg.org/#process-a-urlpatterninit
Result<UrlPatternInit, UrlPatternError> process_a_url_pattern_init(UrlPatternInit init,
                                                                   InitType type,
                                                                   const InitDefaults& defaults) {
  // NOTE: init is the caller's to give up; each member given is processed
  // (for a pattern, kept) by moving it into the result.
  // NOTE: for a pattern without a base URL and with null defaults (how every
  // pattern is created), the steps below keep every member as it is, present
  // or absent, but for the signs that steps 12, 19 and 20 strip; init itself
  // becomes the result then.
  if (type == InitType::kPattern && !init.base_url && !defaults.protocol && !defaults.username &&
      !defaults.password && !defaults.hostname && !defaults.port && !defaults.pathname &&
      !defaults.search && !defaults.hash) {
    if (init.protocol && init.protocol->ends_with(':')) init.protocol->pop_back();
    if (init.search && init.search->starts_with('?')) init.search->erase(0, 1);
    if (init.hash && init.hash->starts_with('#')) init.hash->erase(0, 1);
    return init;
  }
  // 1. Let result be the result of creating a new URLPatternInit.
  // 2.-9. If protocol (username, ..., hash) is not null, set result[...] to it.
  UrlPatternInit result;
  result.protocol = copy(defaults.protocol);
  result.username = copy(defaults.username);
  result.password = copy(defaults.password);
  result.hostname = copy(defaults.hostname);
  result.port = copy(defaults.port);
  result.pathname = copy(defaults.pathname);
  result.search = copy(defaults.search);
  result.hash = copy(defaults.hash);
  // 10. Let baseURL be null.
  std::optional<Url> base_url;
  // 11. If init["baseURL"] exists:
  if (init.base_url) {
    // 1. Set baseURL to the result of running the basic URL parser on init["baseURL"].
    auto parsed = parse_url(*init.base_url);
    // 2. If baseURL is failure, then throw a TypeError.
    if (!parsed) {
      return Err(UrlPatternError{UrlPatternError::Kind::kInvalidBaseUrl,
                                 "invalid base URL " + quoted(*init.base_url)});
    }
    base_url = std::move(parsed).value();
    const Url& base = *base_url;
    // 3. If init["protocol"] does not exist, then set result["protocol"] to
    //    the result of processing a base URL string given baseURL's scheme and type.
    if (!init.protocol) result.protocol = process_a_base_url_string(base.scheme(), type);
    // 4. If type is not "pattern" and init contains none of "protocol",
    //    "hostname", "port" and "username", then set result["username"] to the
    //    result of processing a base URL string given baseURL's username and type.
    if (type != InitType::kPattern && !init.protocol && !init.hostname && !init.port &&
        !init.username) {
      result.username = process_a_base_url_string(base.username(), type);
    }
    // 5. If type is not "pattern" and init contains none of "protocol",
    //    "hostname", "port", "username" and "password", then set
    //    result["password"] to the result of processing a base URL string given
    //    baseURL's password and type.
    if (type != InitType::kPattern && !init.protocol && !init.hostname && !init.port &&
        !init.username && !init.password) {
      result.password = process_a_base_url_string(base.password(), type);
    }
    // 6. If init contains neither "protocol" nor "hostname", then:
    //    1. Let baseHost be the empty string.
    //    2. If baseURL's host is not null, then set baseHost to its serialization.
    //    3. Set result["hostname"] to the result of processing a base URL string
    //       given baseHost and type.
    if (!init.protocol && !init.hostname) {
      const std::string_view base_host = base.has_host() ? base.hostname() : std::string_view();
      result.hostname = process_a_base_url_string(base_host, type);
    }
    // 7. If init contains none of "protocol", "hostname", and "port", then:
    //    1. If baseURL's port is null, then set result["port"] to the empty string.
    //    2. Otherwise, set result["port"] to baseURL's port, serialized.
    if (!init.protocol && !init.hostname && !init.port) result.port = std::string(base.port());
    // 8. If init contains none of "protocol", "hostname", "port", and
    //    "pathname", then set result["pathname"] to the result of processing a
    //    base URL string given the result of URL path serializing baseURL and type.
    if (!init.protocol && !init.hostname && !init.port && !init.pathname) {
      result.pathname = process_a_base_url_string(base.pathname(), type);
    }
    // 9. If init contains none of "protocol", "hostname", "port", "pathname",
    //    and "search", then:
    //    1. Let baseQuery be baseURL's query.
    //    2. If baseQuery is null, then set baseQuery to the empty string.
    //    3. Set result["search"] to the result of processing a base URL string
    //       given baseQuery and type.
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search) {
      result.search = process_a_base_url_string(after_sign(base.search()), type);
    }
    // 10. If init contains none of "protocol", "hostname", "port", "pathname",
    //     "search", and "hash", then:
    //     1. Let baseFragment be baseURL's fragment.
    //     2. If baseFragment is null, then set baseFragment to the empty string.
    //     3. Set result["hash"] to the result of processing a base URL string
    //        given baseFragment and type.
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search &&
        !init.hash) {
      result.hash = process_a_base_url_string(after_sign(base.hash()), type);
    }
  }
  // 12. If init["protocol"] exists, then set result["protocol"] to the result
  //     of process protocol for init given init["protocol"] and type.
  if (init.protocol) {
    if (auto r =
            assign(result.protocol, process_protocol_for_init(std::move(*init.protocol), type));
        !r) {
      return Err(std::move(r).error());
    }
  }
  // 13. If init["username"] exists, then set result["username"] to the result
  //     of process username for init given init["username"] and type.
  if (init.username) {
    if (auto r =
            assign(result.username, process_username_for_init(std::move(*init.username), type));
        !r) {
      return Err(std::move(r).error());
    }
  }
  // 14. If init["password"] exists, then set result["password"] to the result
  //     of process password for init given init["password"] and type.
  if (init.password) {
    if (auto r =
            assign(result.password, process_password_for_init(std::move(*init.password), type));
        !r) {
      return Err(std::move(r).error());
    }
  }
  // 15. If init["hostname"] exists, then set result["hostname"] to the result
  //     of process hostname for init given init["hostname"] and type.
  if (init.hostname) {
    if (auto r =
            assign(result.hostname, process_hostname_for_init(std::move(*init.hostname), type));
        !r) {
      return Err(std::move(r).error());
    }
  }
  // 16. Let resultProtocolString be result["protocol"] if it exists; otherwise
  //     the empty string.
  //     (result["protocol"] does not change from here on.)
  const std::string_view result_protocol_string =
      result.protocol ? std::string_view(*result.protocol) : std::string_view();
  // 17. If init["port"] exists, then set result["port"] to the result of
  //     process port for init given init["port"], resultProtocolString, and type.
  if (init.port) {
    if (auto r = assign(result.port,
                        process_port_for_init(std::move(*init.port), result_protocol_string, type));
        !r) {
      return Err(std::move(r).error());
    }
  }
  // 18. If init["pathname"] exists:
  if (init.pathname) {
    // 1. Set result["pathname"] to init["pathname"].
    result.pathname = std::move(*init.pathname);
    // 2. If the following are all true: baseURL is not null; baseURL does not
    //    have an opaque path; and the result of running is an absolute
    //    pathname given result["pathname"] and type is false, then:
    if (base_url && !base_url->has_opaque_path() &&
        !is_an_absolute_pathname(*result.pathname, type)) {
      // 1. Let baseURLPath be the result of running process a base URL string
      //    given the result of URL path serializing baseURL and type.
      const std::string base_url_path = process_a_base_url_string(base_url->pathname(), type);
      // 2. Let slash index be the index of the last U+002F (/) code point
      //    found in baseURLPath, or null if there are no instances.
      const std::size_t slash_index = base_url_path.rfind('/');
      // 3. If slash index is not null:
      //    1. Let new pathname be the code point substring from 0 to slash
      //       index + 1 within baseURLPath.
      //    2. Append result["pathname"] to the end of new pathname.
      //    3. Set result["pathname"] to new pathname.
      if (slash_index != std::string::npos) {
        std::string new_pathname = base_url_path.substr(0, slash_index + 1);
        new_pathname += *result.pathname;
        result.pathname = std::move(new_pathname);
      }
    }
    // 3. Set result["pathname"] to the result of process pathname for init
    //    given result["pathname"], resultProtocolString, and type.
    if (auto r = assign(result.pathname, process_pathname_for_init(std::move(*result.pathname),
                                                                   result_protocol_string, type));
        !r) {
      return Err(std::move(r).error());
    }
  }
  // 19. If init["search"] exists then set result["search"] to the result of
  //     process search for init given init["search"] and type.
  if (init.search) {
    if (auto r =
            assign(result.search, process_search_for_init(std::move(*init.search), type));
        !r) {
      return Err(std::move(r).error());
    }
  }
  // 20. If init["hash"] exists then set result["hash"] to the result of
  //     process hash for init given init["hash"] and type.
  if (init.hash) {
    if (auto r =
            assign(result.hash, process_hash_for_init(std::move(*init.hash), type));
        !r) {
      return Err(std::move(r).error());
    }
  }
  // 21. Return result.
  return result;
}

}  // namespace trellis::url

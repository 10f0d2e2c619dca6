#include "trellis/url/pattern/constructor_string_parser.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "trellis/url/pattern/canonicalize.h"
#include "trellis/url/pattern/component.h"
#include "trellis/url/pattern/tokenizer.h"
#include "trellis/url/url.h"

namespace trellis::url {
namespace {

// https://urlpattern.spec.whatwg.org/#constructor-string-parser-state
enum class State : std::uint8_t {
  kInit,
  kProtocol,
  kAuthority,
  kUsername,
  kPassword,
  kHostname,
  kPort,
  kPathname,
  kSearch,
  kHash,
  kDone,
};

// Whether a token's value is one that can end a component or start another.
bool is_a_separator(std::string_view value) {
  if (value.size() != 1) return false;
  switch (value[0]) {
    case ':': case '/': case '?': case '#': case '@': case '[': case ']':
      return true;
    default:
      return false;
  }
}

// https://urlpattern.spec.whatwg.org/#constructor-string-parser
class ConstructorStringParser {
 public:
  ConstructorStringParser(std::string_view input, std::vector<Token> token_list)
      : input_(input), token_list_(std::move(token_list)) {}

  Result<UrlPatternInit, UrlPatternError> run();

 private:
  // The member of the result that a component state fills.
  std::optional<std::string>* result_member(State state) {
    switch (state) {
      case State::kProtocol: return &result_.protocol;
      case State::kUsername: return &result_.username;
      case State::kPassword: return &result_.password;
      case State::kHostname: return &result_.hostname;
      case State::kPort: return &result_.port;
      case State::kPathname: return &result_.pathname;
      case State::kSearch: return &result_.search;
      case State::kHash: return &result_.hash;
      default: return nullptr;
    }
  }

  static bool is_one_of(State state, std::initializer_list<State> states) {
    for (const State candidate : states) {
      if (state == candidate) return true;
    }
    return false;
  }

  // https://urlpattern.spec.whatwg.org/#change-state
  void change_state(State new_state, std::size_t skip) {
    // 1. If parser's state is not "init", not "authority", and not "done",
    //    then set parser's result[parser's state] to the result of running
    //    make a component string given parser.
    if (state_ != State::kInit && state_ != State::kAuthority && state_ != State::kDone) {
      *result_member(state_) = make_a_component_string();
    }
    // 2. If parser's state is not "init" and new state is not "done", then:
    if (state_ != State::kInit && new_state != State::kDone) {
      // 1. If parser's state is "protocol", "authority", "username", or
      //    "password"; new state is "port", "pathname", "search", or "hash";
      //    and parser's result["hostname"] does not exist, then set parser's
      //    result["hostname"] to the empty string.
      if (is_one_of(state_, {State::kProtocol, State::kAuthority, State::kUsername,
                             State::kPassword}) &&
          is_one_of(new_state, {State::kPort, State::kPathname, State::kSearch, State::kHash}) &&
          !result_.hostname) {
        result_.hostname = std::string();
      }
      // 2. If parser's state is "protocol", "authority", "username",
      //    "password", "hostname", or "port"; new state is "search" or "hash";
      //    and parser's result["pathname"] does not exist, then:
      //    1. If parser's protocol matches a special scheme flag is true, then
      //       set parser's result["pathname"] to "/".
      //    2. Otherwise, set parser's result["pathname"] to the empty string.
      if (is_one_of(state_, {State::kProtocol, State::kAuthority, State::kUsername,
                             State::kPassword, State::kHostname, State::kPort}) &&
          is_one_of(new_state, {State::kSearch, State::kHash}) && !result_.pathname) {
        result_.pathname = protocol_matches_a_special_scheme_flag_ ? "/" : "";
      }
      // 3. If parser's state is "protocol", "authority", "username",
      //    "password", "hostname", "port", or "pathname"; new state is "hash";
      //    and parser's result["search"] does not exist, then set parser's
      //    result["search"] to the empty string.
      if (is_one_of(state_, {State::kProtocol, State::kAuthority, State::kUsername,
                             State::kPassword, State::kHostname, State::kPort,
                             State::kPathname}) &&
          new_state == State::kHash && !result_.search) {
        result_.search = std::string();
      }
    }
    // 3. Set parser's state to new state.
    state_ = new_state;
    // 4. Increment parser's token index by skip.
    token_index_ += skip;
    // 5. Set parser's component start to parser's token index.
    component_start_ = token_index_;
    // 6. Set parser's token increment to 0.
    token_increment_ = 0;
  }

  // https://urlpattern.spec.whatwg.org/#rewind
  // 1. Set parser's token index to parser's component start.
  // 2. Set parser's token increment to 0.
  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }

  // https://urlpattern.spec.whatwg.org/#rewind-and-set-state
  // 1. Run rewind given parser.
  // 2. Set parser's state to state.
  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }

  // https://urlpattern.spec.whatwg.org/#get-a-safe-token
  // 1. If index is less than parser's token list's size, then return parser's
  //    token list[index].
  // 2. Assert: parser's token list's size is greater than or equal to 1.
  // 3. Let last index be parser's token list's size − 1.
  // 4. Let token be parser's token list[last index].
  // 5. Assert: token's type is "end".
  // 6. Return token.
  const Token& get_a_safe_token(std::size_t index) const {
    if (index < token_list_.size()) return token_list_[index];
    return token_list_.back();
  }

  // https://urlpattern.spec.whatwg.org/#is-a-non-special-pattern-char
  // 1. Let token be the result of running get a safe token given parser and index.
  // 2. If token's value is not value, then return false.
  // 3. If any of the following are true: token's type is "char"; token's type
  //    is "escaped-char"; or token's type is "invalid-char", then return true.
  // 4. Return false.
  bool is_a_non_special_pattern_char(std::size_t index, char value) const {
    const Token& token = get_a_safe_token(index);
    if (token.value.size() != 1 || token.value[0] != value) return false;
    return token.type == TokenType::kChar || token.type == TokenType::kEscapedChar ||
           token.type == TokenType::kInvalidChar;
  }

  // https://urlpattern.spec.whatwg.org/#is-a-protocol-suffix
  bool is_a_protocol_suffix() const { return is_a_non_special_pattern_char(token_index_, ':'); }

  // https://urlpattern.spec.whatwg.org/#next-is-authority-slashes
  // 1. If the result of running is a non-special pattern char given parser,
  //    parser's token index + 1, and "/" is false, then return false.
  // 2. If the result of running is a non-special pattern char given parser,
  //    parser's token index + 2, and "/" is false, then return false.
  // 3. Return true.
  bool next_is_authority_slashes() const {
    return is_a_non_special_pattern_char(token_index_ + 1, '/') &&
           is_a_non_special_pattern_char(token_index_ + 2, '/');
  }

  // https://urlpattern.spec.whatwg.org/#is-an-identity-terminator
  bool is_an_identity_terminator() const {
    return is_a_non_special_pattern_char(token_index_, '@');
  }

  // https://urlpattern.spec.whatwg.org/#is-a-password-prefix
  bool is_a_password_prefix() const { return is_a_non_special_pattern_char(token_index_, ':'); }

  // https://urlpattern.spec.whatwg.org/#is-a-port-prefix
  bool is_a_port_prefix() const { return is_a_non_special_pattern_char(token_index_, ':'); }

  // https://urlpattern.spec.whatwg.org/#is-a-pathname-start
  bool is_a_pathname_start() const { return is_a_non_special_pattern_char(token_index_, '/'); }

  // https://urlpattern.spec.whatwg.org/#is-a-search-prefix
  bool is_a_search_prefix() const {
    // 1. If result of running is a non-special pattern char given parser,
    //    parser's token index and "?" is true, then return true.
    if (is_a_non_special_pattern_char(token_index_, '?')) return true;
    // 2. If parser's token list[parser's token index]'s value is not "?",
    //    then return false.
    if (token_list_[token_index_].value != "?") return false;
    // 3. Let previous index be parser's token index − 1.
    // 4. If previous index is less than 0, then return true.
    if (token_index_ == 0) return true;
    // 5. Let previous token be the result of running get a safe token given
    //    parser and previous index.
    const Token& previous_token = get_a_safe_token(token_index_ - 1);
    // 6. If any of the following are true, then return false: previous
    //    token's type is "name", "regexp", "close" or "asterisk".
    // 7. Return true.
    return previous_token.type != TokenType::kName && previous_token.type != TokenType::kRegexp &&
           previous_token.type != TokenType::kClose &&
           previous_token.type != TokenType::kAsterisk;
  }

  // https://urlpattern.spec.whatwg.org/#is-a-hash-prefix
  bool is_a_hash_prefix() const { return is_a_non_special_pattern_char(token_index_, '#'); }

  // https://urlpattern.spec.whatwg.org/#is-a-group-open
  bool is_a_group_open() const { return token_list_[token_index_].type == TokenType::kOpen; }

  // https://urlpattern.spec.whatwg.org/#is-a-group-close
  bool is_a_group_close() const { return token_list_[token_index_].type == TokenType::kClose; }

  // https://urlpattern.spec.whatwg.org/#is-an-ipv6-open
  bool is_an_ipv6_open() const { return is_a_non_special_pattern_char(token_index_, '['); }

  // https://urlpattern.spec.whatwg.org/#is-an-ipv6-close
  bool is_an_ipv6_close() const { return is_a_non_special_pattern_char(token_index_, ']'); }

  // https://urlpattern.spec.whatwg.org/#make-a-component-string
  // 1. Assert: parser's token index is less than parser's token list's size.
  // 2. Let token be parser's token list[parser's token index].
  // 3. Let component start token be the result of running get a safe token
  //    given parser and parser's component start.
  // 4. Let component start input index be component start token's index.
  // 5. Let end index be token's index.
  // 6. Return the code point substring from component start input index to
  //    end index within parser's input.
  std::string make_a_component_string() const {
    const Token& token = token_list_[token_index_];
    const std::size_t component_start_input_index = get_a_safe_token(component_start_).index;
    const std::size_t end_index = token.index;
    if (end_index < component_start_input_index) return std::string();
    return std::string(
        input_.substr(component_start_input_index, end_index - component_start_input_index));
  }

  // https://urlpattern.spec.whatwg.org/#compute-protocol-matches-a-special-scheme-flag
  // 1. Let protocol string be the result of running make a component string
  //    given parser.
  // 2. Let protocol component be the result of compiling a component given
  //    protocol string, canonicalize a protocol, and default options.
  // 3. If the result of running protocol component matches a special scheme
  //    given protocol component is true, then set parser's protocol matches a
  //    special scheme flag to true.
  Result<void, UrlPatternError> compute_protocol_matches_a_special_scheme_flag() {
    const std::string protocol_string = make_a_component_string();
    // NOTE: lower-case letters, digits, "-" and "." are plain text to the
    // pattern syntax and left alone by the protocol's canonicalisation, so such
    // a protocol matches exactly itself.
    const bool plain = !protocol_string.empty() &&
                       std::all_of(protocol_string.begin(), protocol_string.end(), [](char c) {
                         return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                                c == '.';
                       });
    if (plain) {
      protocol_matches_a_special_scheme_flag_ = is_special_scheme(protocol_string);
      return {};
    }
    auto protocol_component =
        Component::compile(protocol_string, canonicalize_a_protocol, kDefaultOptions);
    if (!protocol_component) {
      return Err(with_context(std::move(protocol_component).error(),
                              "protocol pattern " + quoted(protocol_string)));
    }
    if (protocol_component_matches_a_special_scheme(protocol_component.value())) {
      protocol_matches_a_special_scheme_flag_ = true;
    }
    return {};
  }

  std::string_view input_;
  std::vector<Token> token_list_;
  UrlPatternInit result_;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  std::size_t group_depth_ = 0;
  long hostname_ipv6_bracket_depth_ = 0;  // a stray "]" takes it below zero
  bool protocol_matches_a_special_scheme_flag_ = false;
  State state_ = State::kInit;
};

// https://urlpattern.spec.whatwg.org/#parse-a-constructor-string
Result<UrlPatternInit, UrlPatternError> ConstructorStringParser::run() {
  // 2. While parser's token index is less than parser's token list size:
  while (token_index_ < token_list_.size()) {
    // 1. Set parser's token increment to 1.
    token_increment_ = 1;
    // NOTE: a "char" token whose value is not one of ":", "/", "?", "#", "@",
    // "[" and "]" (most of them) is neither "end" nor a group's open or close,
    // and every test of the steps below is false at it: whether inside a group
    // or not, the parser moves on.
    if (const Token& token = token_list_[token_index_];
        token.type == TokenType::kChar && !is_a_separator(token.value)) {
      token_index_ += token_increment_;
      continue;
    }
    // 2. If parser's token list[parser's token index]'s type is "end" then:
    if (token_list_[token_index_].type == TokenType::kEnd) {
      // 1. If parser's state is "init":
      if (state_ == State::kInit) {
        // 1. Run rewind given parser.
        rewind();
        // 2. If the result of running is a hash prefix given parser is true,
        //    then run change state given parser, "hash" and 1.
        // 3. Otherwise if the result of running is a search prefix given
        //    parser is true: run change state given parser, "search" and 1.
        // 4. Otherwise: run change state given parser, "pathname" and 0.
        if (is_a_hash_prefix()) {
          change_state(State::kHash, 1);
        } else if (is_a_search_prefix()) {
          change_state(State::kSearch, 1);
        } else {
          change_state(State::kPathname, 0);
        }
        // 5. Increment parser's token index by parser's token increment.
        token_index_ += token_increment_;
        // 6. Continue.
        continue;
      }
      // 2. If parser's state is "authority":
      if (state_ == State::kAuthority) {
        // 1. Run rewind and set state given parser, and "hostname".
        rewind_and_set_state(State::kHostname);
        // 2. Increment parser's token index by parser's token increment.
        token_index_ += token_increment_;
        // 3. Continue.
        continue;
      }
      // 3. Run change state given parser, "done" and 0.
      change_state(State::kDone, 0);
      // 4. Break.
      break;
    }
    // 3. If the result of running is a group open given parser is true:
    if (is_a_group_open()) {
      // 1. Increment parser's group depth by 1.
      ++group_depth_;
      // 2. Increment parser's token index by parser's token increment.
      token_index_ += token_increment_;
      // 3. Continue.
      continue;
    }
    // 4. If parser's group depth is greater than 0:
    if (group_depth_ > 0) {
      // 1. If the result of running is a group close given parser is true,
      //    then decrement parser's group depth by 1.
      // 2. Otherwise: increment parser's token index by parser's token
      //    increment, and continue.
      if (is_a_group_close()) {
        --group_depth_;
      } else {
        token_index_ += token_increment_;
        continue;
      }
    }
    // NOTE: the same for a token of another type: every test of the states
    // below looks for one of those values.
    if (!is_a_separator(token_list_[token_index_].value)) {
      token_index_ += token_increment_;
      continue;
    }
    // 5. Switch on parser's state and run the associated steps:
    switch (state_) {
      case State::kInit:
        // 1. If the result of running is a protocol suffix given parser is true:
        //    1. Run rewind and set state given parser and "protocol".
        if (is_a_protocol_suffix()) rewind_and_set_state(State::kProtocol);
        break;
      case State::kProtocol:
        // 1. If the result of running is a protocol suffix given parser is true:
        if (is_a_protocol_suffix()) {
          // 1. Run compute protocol matches a special scheme flag given parser.
          if (auto computed = compute_protocol_matches_a_special_scheme_flag(); !computed) {
            return Err(std::move(computed).error());
          }
          // 2. Let next state be "pathname".
          State next_state = State::kPathname;
          // 3. Let skip be 1.
          std::size_t skip = 1;
          // 4. If the result of running next is authority slashes given parser is true:
          //    1. Set next state to "authority".
          //    2. Set skip to 3.
          // 5. Otherwise if parser's protocol matches a special scheme flag is
          //    true, then set next state to "authority".
          if (next_is_authority_slashes()) {
            next_state = State::kAuthority;
            skip = 3;
          } else if (protocol_matches_a_special_scheme_flag_) {
            next_state = State::kAuthority;
          }
          // 6. Run change state given parser, next state, and skip.
          change_state(next_state, skip);
        }
        break;
      case State::kAuthority:
        // 1. If the result of running is an identity terminator given parser
        //    is true, then run rewind and set state given parser and "username".
        // 2. Otherwise if any of the following are true: is a pathname start;
        //    is a search prefix; or is a hash prefix, then run rewind and set
        //    state given parser and "hostname".
        if (is_an_identity_terminator()) {
          rewind_and_set_state(State::kUsername);
        } else if (is_a_pathname_start() || is_a_search_prefix() || is_a_hash_prefix()) {
          rewind_and_set_state(State::kHostname);
        }
        break;
      case State::kUsername:
        // 1. If the result of running is a password prefix given parser is
        //    true, then run change state given parser, "password", and 1.
        // 2. Otherwise if the result of running is an identity terminator
        //    given parser is true, then run change state given parser,
        //    "hostname", and 1.
        if (is_a_password_prefix()) {
          change_state(State::kPassword, 1);
        } else if (is_an_identity_terminator()) {
          change_state(State::kHostname, 1);
        }
        break;
      case State::kPassword:
        // 1. If the result of running is an identity terminator given parser
        //    is true, then run change state given parser, "hostname", and 1.
        if (is_an_identity_terminator()) change_state(State::kHostname, 1);
        break;
      case State::kHostname:
        // 1. If the result of running is an IPv6 open given parser is true,
        //    then increment parser's hostname IPv6 bracket depth by 1.
        // 2. Otherwise if the result of running is an IPv6 close given parser
        //    is true, then decrement parser's hostname IPv6 bracket depth by 1.
        // 3. Otherwise if the result of running is a port prefix given parser
        //    is true and parser's hostname IPv6 bracket depth is zero, then
        //    run change state given parser, "port", and 1.
        // 4. Otherwise if the result of running is a pathname start given
        //    parser is true, then run change state given parser, "pathname", and 0.
        // 5. Otherwise if the result of running is a search prefix given
        //    parser is true, then run change state given parser, "search", and 1.
        // 6. Otherwise if the result of running is a hash prefix given parser
        //    is true, then run change state given parser, "hash", and 1.
        if (is_an_ipv6_open()) {
          ++hostname_ipv6_bracket_depth_;
        } else if (is_an_ipv6_close()) {
          --hostname_ipv6_bracket_depth_;
        } else if (is_a_port_prefix() && hostname_ipv6_bracket_depth_ == 0) {
          change_state(State::kPort, 1);
        } else if (is_a_pathname_start()) {
          change_state(State::kPathname, 0);
        } else if (is_a_search_prefix()) {
          change_state(State::kSearch, 1);
        } else if (is_a_hash_prefix()) {
          change_state(State::kHash, 1);
        }
        break;
      case State::kPort:
        // 1. If the result of running is a pathname start given parser is
        //    true, then run change state given parser, "pathname", and 0.
        // 2. Otherwise if the result of running is a search prefix given
        //    parser is true, then run change state given parser, "search", and 1.
        // 3. Otherwise if the result of running is a hash prefix given parser
        //    is true, then run change state given parser, "hash", and 1.
        if (is_a_pathname_start()) {
          change_state(State::kPathname, 0);
        } else if (is_a_search_prefix()) {
          change_state(State::kSearch, 1);
        } else if (is_a_hash_prefix()) {
          change_state(State::kHash, 1);
        }
        break;
      case State::kPathname:
        // 1. If the result of running is a search prefix given parser is true,
        //    then run change state given parser, "search", and 1.
        // 2. Otherwise if the result of running is a hash prefix given parser
        //    is true, then run change state given parser, "hash", and 1.
        if (is_a_search_prefix()) {
          change_state(State::kSearch, 1);
        } else if (is_a_hash_prefix()) {
          change_state(State::kHash, 1);
        }
        break;
      case State::kSearch:
        // 1. If the result of running is a hash prefix given parser is true,
        //    then run change state given parser, "hash", and 1.
        if (is_a_hash_prefix()) change_state(State::kHash, 1);
        break;
      case State::kHash:
        // 1. Do nothing.
        break;
      case State::kDone:
        // 1. Assert: This step is never reached.
        break;
    }
    // 6. Increment parser's token index by parser's token increment.
    token_index_ += token_increment_;
  }
  // 3. If parser's result contains "hostname" and not "port", then set
  //    parser's result["port"] to the empty string.
  if (result_.hostname && !result_.port) result_.port = std::string();
  // 4. Return parser's result.
  return std::move(result_);
}

}  // namespace

Result<UrlPatternInit, UrlPatternError> parse_constructor_string(std::string_view input) {
  // 1. Let parser be a new constructor string parser whose input is input and
  //    token list is the result of running tokenize given input and "lenient".
  auto tokens = tokenize(input, TokenizePolicy::kLenient);
  if (!tokens) return Err(std::move(tokens).error());
  return ConstructorStringParser(input, std::move(tokens).value()).run();
}

}  // namespace trellis::url

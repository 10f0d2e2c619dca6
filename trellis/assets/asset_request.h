#pragma once
// The application's own asset protocol: how a request path becomes a store
// key, and the answer to a request. Every backend serves its asset scheme
// through `answer_asset_request`, so the rules live here once.
//
//   AssetResponse r = answer_asset_request(provider, "/lib/icon.png?v=3");
//   // r.status == 200, r.content_type == "image/png", r.body = the PNG bytes
//
// Forming the key from a request path:
//   1. query and fragment are cut off (at the first "?" or "#");
//   2. one trailing "/" is removed;
//   3. the rest is percent-decoded ("%" and two hex digits become that byte;
//      any other "%" stays as it is); bytes that are not valid UTF-8 after
//      decoding become U+FFFD, as a UTF-8 decoder with replacement does, so a
//      key is always valid UTF-8 and simply matches nothing stored;
//   4. the decoded path is split at "/" into components: empty components
//      and "." are dropped; ".." is an ordinary component, never a step up,
//      so no key can reach outside the table (and none stored contains it);
//   5. the key is "/" followed by the components joined by "/"; a path with
//      no components asks for "index.html".
// The leading "/" of a request path is therefore the separator before its
// first component; a path given without one keeps its first character.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "trellis/assets/asset_provider.h"

namespace trellis::assets {

struct AssetResponse {
  int status = 200;               // 200, or 500 when nothing readable is stored for the path
  std::string_view content_type;  // static text
  std::vector<std::uint8_t> body;
};

// The store key for a request path, by the steps above.
std::string asset_key_for_request_path(std::string_view request_path);

// Looks up the key, then key + ".html", then key + "/index.html", then
// "/index.html". The first hit is the answer, typed from its bytes and the
// key (trellis/base/content_type.h). When all four miss: status 500, type
// "text/plain", body "asset not found: " + the key without its leading "/".
// A file that is stored but cannot be read ends the lookup there: status 500,
// type "text/plain", body "asset cannot be read: " + that file's key without
// its leading "/".
AssetResponse answer_asset_request(const AssetProvider& provider, std::string_view request_path);

}  // namespace trellis::assets

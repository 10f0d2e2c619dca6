#include "context/capability.h"

#include <string>

#include "context/app_configuration.h"  // kCapabilityId
#include "context/hosts.h"

namespace quillmoor {
namespace {

// The platform's custom protocol for the application's pages, as an origin.
constexpr std::string_view kAppProtocolOrigin = "trellis://localhost";

std::string joined(std::string_view a, std::string_view b, std::string_view c = {}) {
  std::string text;
  text.reserve(a.size() + b.size() + c.size());
  text += a;
  text += b;
  text += c;
  return text;
}

}  // namespace

trellis::acl::CapabilityDefinition build_quill_capability() {
  trellis::acl::CapabilityDefinition capability;
  capability.capability_id = kCapabilityId;
  capability.window_patterns = {"main"};
  // The order here is the order of the remote grants of every command.
  capability.remote_url_patterns = {
      joined("https://", kDevelopmentHost),
      joined("https://", kQaHost),
      joined("https://", kMainHost),
      joined("https://*.", kServiceDomain),
      joined(kAppProtocolOrigin, "/api/*"),
      joined("https://", kMainHost, "/api/*"),
      // The local development server's API.
      joined("http://", kLoopbackHost, ":3000/api/*"),
  };
  capability.local_allowed = true;
  capability.granted_permissions = {"core:default"};
  return capability;
}

}  // namespace quillmoor

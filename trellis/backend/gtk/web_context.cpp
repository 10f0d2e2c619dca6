/*
 * Builds the WebKit web context that the process's web views share. profile_folder derives a data
 * folder from the identifier and XDG_DATA_HOME or HOME. make_web_context creates that folder,
 * points a website data manager at it with a cache subfolder, sets the web-extension folder when
 * one is found, and registers the asset and bridge schemes, marking both secure and CORS-enabled.
 * Asset requests are answered by the backend's host and bridge requests by answer_bridge_request.
 * The backend is passed as raw callback data with no destroy notify, so it must outlive the
 * context.
 */
#include "trellis/backend/gtk/web_context.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "trellis/app/bridge_protocol.h"
#include "trellis/assets/asset_request.h"
#include "trellis/backend/gtk/bridge_request.h"
#include "trellis/backend/gtk/c_entry.h"
#include "trellis/backend/gtk/gtk_backend.h"
#include "trellis/backend/gtk/scheme_response.h"
#include "trellis/base/print.h"

namespace trellis::backend::gtk {
namespace {

// Asset pages load from URIs of this scheme, registered below next to the bridge scheme.
constexpr const char* kAssetScheme = "trellis";

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  BackendHost* host = static_cast<GtkBackend*>(data)->host();
  // With no host, a request is answered with a NOT_INITIALIZED error instead of an asset.
  if (host == nullptr) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_INITIALIZED, "the application is not running");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A request with no path is served as the root path "/".
  assets::AssetResponse asset = host->on_asset_request(path != nullptr ? path : "/");
  SchemeResponse response;
  // The status and content type are copied and the body is moved into the scheme response, which
  // finish_scheme_request uses to complete the request.
  response.status = asset.status;
  response.content_type = std::string(asset.content_type);
  response.body = std::move(asset.body);
  finish_scheme_request(request, std::move(response));
}

void on_bridge_request(WebKitURISchemeRequest* request, gpointer data) {
  answer_bridge_request(*static_cast<GtkBackend*>(data), request);
}

// The folder of the web-process extension: the installed one beside the
// program, or, for a program run from the build tree, the tree's.
std::optional<std::filesystem::path> web_extension_folder() {
  std::error_code error;
  // If the link cannot be read, error is set and program is empty, so the installed check below is
  // skipped.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  // lexically_normal removes dot segments from the joined path without touching the file system.
  const std::filesystem::path installed =
      (program.parent_path() / TRELLIS_WEB_EXTENSION_FROM_BIN).lexically_normal();
  // The extension installed beside the program wins whenever its file exists.
  if (!error && std::filesystem::is_regular_file(installed / TRELLIS_WEB_EXTENSION_FILE, error)) return installed;
  const std::filesystem::path tree(TRELLIS_BUILD_TREE);
  const std::filesystem::path built(TRELLIS_WEB_EXTENSION_BUILD_DIR);
  // True when every component of the build-tree path leads the program's path; for example, tree
  // /a/b and program /a/b/out/app leave the mismatch at tree.end().
  const bool in_tree = std::mismatch(tree.begin(), tree.end(), program.begin(), program.end()).first == tree.end();
  // The empty-program check keeps an empty tree path from matching when the link could not be
  // read.
  if (!program.empty() && in_tree && std::filesystem::is_regular_file(built / TRELLIS_WEB_EXTENSION_FILE, error)) {
    return built;
  }
  // With neither folder found, the context is still made, without an extension.
  print_error_line("trellis: the web-process extension " + (installed / TRELLIS_WEB_EXTENSION_FILE).string() +
                   " is missing: pages cannot post bridge messages, only make bridge requests");
  return std::nullopt;
}

}  // namespace

Result<std::filesystem::path, BackendError> profile_folder(std::string_view app_identifier) {
  // Only one plain folder name is accepted: empty, slashed, "." and ".." identifiers would escape
  // or collapse the data folder.
  if (app_identifier.empty() || app_identifier.find('/') != std::string_view::npos || app_identifier == "." ||
      app_identifier == "..") {
    return Err(BackendError{"the application identifier \"" + std::string(app_identifier) +
                            "\" cannot name a profile folder"});
  }
  // An empty or relative XDG_DATA_HOME is invalid and ignored, as the XDG
  // base-directory rules ask.
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // For example, XDG_DATA_HOME=/data and identifier app give /data/app, while a relative value
  // such as data falls through to HOME.
  if (data_home != nullptr && data_home[0] == '/') return std::filesystem::path(data_home) / app_identifier;
  const char* home = std::getenv("HOME");
  // HOME must be absolute as well, or no data folder is derived and the context is not made.
  if (home == nullptr || home[0] != '/') {
    return Err(BackendError{"neither XDG_DATA_HOME nor HOME gives a data folder"});
  }
  return std::filesystem::path(home) / ".local" / "share" / app_identifier;
}

Result<GObjectRef<WebKitWebContext>, BackendError> make_web_context(GtkBackend& backend,
                                                                    std::string_view app_identifier) {
  auto folder = profile_folder(app_identifier);
  if (!folder) return Err(std::move(folder).error());
  const std::filesystem::path& base = folder.value();
  // Missing parents are created as well; an existing folder succeeds and keeps its mode, and a new
  // one is readable only by the user.
  if (g_mkdir_with_parents(base.c_str(), 0700) != 0) {
    return Err(BackendError{"cannot make the profile folder " + base.string() + ": " + std::strerror(errno)});
  }
  const std::string cache = (base / "cache").string();
  // Website data goes under the profile folder itself and the cache into its cache subfolder.
  auto data_manager = adopt_ref(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER,
                                                                         "base-data-directory", base.c_str(),
                                                                         "base-cache-directory", cache.c_str(),
                                                                         nullptr)));
  auto context = adopt_ref(WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager.get(), nullptr)));
  if (const auto extensions = web_extension_folder()) {
    webkit_web_context_set_web_extensions_directory(context.get(), extensions->c_str());
  }

  // A std::string supplies the NUL-terminated c_str() that the WebKit calls need, and it lives
  // until the loop below has used it.
  const std::string bridge_scheme(app::kBridgeScheme);
  // Both handlers get &backend with no destroy notify, so the context never owns or frees the
  // backend.
  webkit_web_context_register_uri_scheme(context.get(), kAssetScheme, guarded<&on_asset_request>, &backend, nullptr);
  webkit_web_context_register_uri_scheme(context.get(), bridge_scheme.c_str(), guarded<&on_bridge_request>, &backend,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  // Each scheme is marked secure and CORS-enabled in the context's security manager, which every
  // view of the context shares.
  for (const char* scheme : {kAssetScheme, bridge_scheme.c_str()}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  return context;
}

}  // namespace trellis::backend::gtk

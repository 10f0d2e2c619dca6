#pragma once
// Packaging data: the icon files and what each target system's package needs.
// At run time only the web-view install mode matters, and only its
// fixed-runtime form.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace trellis::app {

// How the Windows package provides the web-view runtime. The alternatives'
// order is the form's number (0 to 3, then the fixed runtime).
struct SkipInstall {
  bool silent = true;
};
struct DownloadBootstrapper {
  bool silent = true;
};
struct EmbedBootstrapper {
  bool silent = true;
};
struct OfflineInstaller {
  bool silent = true;
};
struct FixedRuntime {
  std::filesystem::path folder;  // a private copy of the runtime
};
using WebviewInstallMode =
    std::variant<SkipInstall, DownloadBootstrapper, EmbedBootstrapper, OfflineInstaller, FixedRuntime>;

// The folder of a fixed runtime; none for every other form.
inline std::optional<std::filesystem::path> fixed_runtime_folder(const WebviewInstallMode& mode) {
  if (const auto* fixed = std::get_if<FixedRuntime>(&mode)) return fixed->folder;
  return std::nullopt;
}

// Files placed into a package: destination path to source path.
using PackageFileMap = std::map<std::string, std::string>;

struct LinuxPackageSettings {
  std::string release = "1";
  std::uint32_t epoch = 0;
  PackageFileMap files;
};

struct MacosBundleSettings {
  std::string minimum_system_version = "10.13";
  std::pair<std::uint32_t, std::uint32_t> disk_image_window_size{660, 400};
  std::pair<std::int32_t, std::int32_t> disk_image_app_position{180, 170};
  std::pair<std::int32_t, std::int32_t> disk_image_applications_folder_position{480, 170};
  PackageFileMap files;
  bool hardened_runtime = true;
};

struct IosBundleSettings {
  std::string minimum_system_version = "13.0";
};

struct AndroidBundleSettings {
  std::uint32_t min_sdk_version = 24;
  std::optional<std::uint32_t> version_code;
};

struct BundleSettings {
  std::vector<std::string> icon_paths;
  WebviewInstallMode webview_install_mode = DownloadBootstrapper{.silent = true};
  LinuxPackageSettings linux_package;
  MacosBundleSettings macos;
  IosBundleSettings ios;
  AndroidBundleSettings android;
};

}  // namespace trellis::app

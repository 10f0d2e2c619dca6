/*
 * Registers the "path" commands, which apply POSIX path rules to strings from the page. Only
 * resolve reads the process working directory, and only resolve_directory reads the base
 * directories through the app identifier and the process environment.
 */
#include "trellis/plugins/path_plugin.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "trellis/app/plugin_host.h"
#include "trellis/js/page_scripts.h"
#include "trellis/plugins/base_directories.h"
#include "trellis/plugins/command_plugin.h"
#include "trellis/plugins/posix_path.h"

namespace trellis::plugins {
namespace {

// A command of one path argument.
Command one_path(std::string (*apply)(std::string_view)) {
  // Each call reads "path", checks the argument error and answers with `apply`'s string.
  return [apply](CommandCall& c) -> CommandAnswer {
    auto path = c.args.text("path");
    if (c.args.error()) return Err(*c.args.error());
    return Json(apply(path));
  };
}

// Single-argument wrappers whose addresses one_path can take as plain function pointers.
std::string normalize(std::string_view path) { return posix_normalize(path); }
std::string dirname(std::string_view path) { return posix_dirname(path); }
std::string extname(std::string_view path) { return posix_extname(path); }

Result<std::string, std::string> working_directory() {
  // Uses a fixed 4096-byte buffer; when getcwd fails, including for a longer path, the failure is
  // reported as an error.
  std::string buffer(4096, '\0');
  if (!::getcwd(buffer.data(), buffer.size())) return Err(std::string("the working directory cannot be read"));
  // Trims the buffer to the terminating NUL that getcwd wrote.
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

}  // namespace

std::unique_ptr<app::Plugin> make_path_plugin() {
  return std::make_unique<CommandPlugin>(
      "path", js::kPathPageScript,
      std::vector<std::pair<std::string_view, Command>>{
          {"basename", [](CommandCall& c) -> CommandAnswer {
             auto path = c.args.text("path");
             // An absent ext is passed on as an empty string.
             auto ext = c.args.optional_text("ext");
             if (c.args.error()) return Err(*c.args.error());
             return Json(posix_basename(path, ext.value_or("")));
           }},
          {"dirname", one_path(&dirname)},
          {"extname", one_path(&extname)},
          {"is_absolute", [](CommandCall& c) -> CommandAnswer {
             auto path = c.args.text("path");
             if (c.args.error()) return Err(*c.args.error());
             return Json(posix_is_absolute(path));
           }},
          {"join", [](CommandCall& c) -> CommandAnswer {
             auto parts = c.args.texts("paths");
             if (c.args.error()) return Err(*c.args.error());
             return Json(posix_join(parts));
           }},
          {"normalize", one_path(&normalize)},
          {"resolve", [](CommandCall& c) -> CommandAnswer {
             auto parts = c.args.texts("paths");
             if (c.args.error()) return Err(*c.args.error());
             // The working directory is read again on each call, so relative parts resolve against
             // the current directory.
             auto base = working_directory();
             if (!base) return Err(command_error(base.error()));
             return Json(posix_resolve(parts, base.value()));
           }},
          {"resolve_directory", [](CommandCall& c) -> CommandAnswer {
             auto name = c.args.text("directory");
             auto tail = c.args.optional_text("path");
             if (c.args.error()) return Err(*c.args.error());
             // The base directory is looked up by name for this app's identifier and the process
             // environment.
             auto folder =
                 base_directory(name, app::context_of(c.app).configuration.app_identifier, process_environment());
             if (!folder) return Err(command_error(folder.error()));
             // An absent or empty "path" answers the directory itself.
             if (!tail || tail->empty()) return Json(folder.value());
             // An absolute tail is refused rather than joined.
             if (posix_is_absolute(*tail)) return Err(command_error("path must be relative to the directory"));
             return Json(posix_join({folder.value(), *tail}));
           }},
      });
}

}  // namespace trellis::plugins

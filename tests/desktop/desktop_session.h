#pragma once
// A private X11 desktop for one test program: Xvfb, a session bus, a window
// manager and, when asked, a tray host. Each helper is started here and
// ended by its own PID when the session goes.
//
//   DesktopSession session({.tray = TrayHost::kXEmbed});
//   // DISPLAY and DBUS_SESSION_BUS_ADDRESS now name the private desktop.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/eventually.h"

namespace quillmoor::desktop_test {

enum class TrayHost { kNone, kXEmbed, kStatusNotifier };

struct SessionOptions {
  TrayHost tray = TrayHost::kXEmbed;
  bool window_manager = true;
  // Started on the private bus when tray is kStatusNotifier.
  std::filesystem::path status_notifier_watcher;
};

// The session a test program's arguments ask for: --tray=xembed|sni|none
// and --watcher=<program>.
SessionOptions session_options_from(int argc, char** argv);
// Starts the session the arguments ask for and gives `body`'s status, or 1
// (with the reason on stderr) when the session cannot start.
int run_in_session(int argc, char** argv, const std::function<int(const SessionOptions&)>& body);
// The session run_in_session is running, null outside it.
class DesktopSession;
DesktopSession* current_session();
// The value of --<name>=<value> among the arguments, empty when absent.
std::string argument_value(int argc, char** argv, const std::string& name);

class DesktopSession {
 public:
  explicit DesktopSession(const SessionOptions& options);
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;
  ~DesktopSession();

  const std::string& display() const { return display_; }
  // Fails the test (and says why) when the session could not start.
  bool ready() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // Ends the XEmbed tray by its PID and starts a new one, as a panel that
  // restarts would; true once the new one is up.
  bool restart_tray();
  // Starts a tray host now, as a panel that starts late would: the XEmbed
  // tray, or the StatusNotifierWatcher with `watcher_arguments`; true once
  // it is up.
  bool start_tray_host(TrayHost host, const std::vector<std::string>& watcher_arguments = {});
  // Ends the tray host of that kind by its PID, as a panel that quits
  // would; true once it is gone.
  bool stop_tray_host(TrayHost host);

 private:
  bool start_tray();
  pid_t start(const std::vector<std::string>& argv);
  void end(pid_t pid);
  void stop_all();

  std::vector<pid_t> children_;  // in start order
  pid_t tray_ = -1;
  pid_t watcher_ = -1;
  std::filesystem::path watcher_program_;
  std::filesystem::path folder_;  // the session bus's socket and configuration
  std::string display_;
  std::string error_;
};

struct CommandOutput {
  int status = -1;
  std::string out;
};
// Runs a program (no shell) and collects its standard output.
CommandOutput run_command(const std::vector<std::string>& argv);

using testing_support::eventually;

// Where screenshots go: $QUILLMOOR_ARTEFACTS, else out/desktop-artefacts in
// the working directory.
std::filesystem::path artefact_folder();

}  // namespace quillmoor::desktop_test

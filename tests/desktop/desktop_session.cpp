/*
 * Builds and tears down a private X11 desktop for one test program. The constructor starts Xvfb
 * and reads its display number from a pipe. It then writes a bus configuration into a fresh
 * temporary folder, starts dbus-daemon and reads its address. It exports both through setenv, so
 * every helper spawned later (window manager, tray host, command probes) inherits them; each
 * helper's readiness is polled with eventually. Every spawned PID goes into children_, which
 * stop_all ends newest first. run_in_session wraps a body in one session and publishes it through
 * current_session while the body runs.
 */
#include "tests/desktop/desktop_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <utility>

// Passed to posix_spawnp so children see the DISPLAY and bus variables the constructor sets.
extern char** environ;

namespace quillmoor::desktop_test {
namespace {

// Whether some client owns the XEmbed tray selection of the display's
// default screen.
bool tray_selection_owned(const std::string& display_name) {
  // XCloseDisplay runs on every return. A display that cannot be opened counts as no owner, so
  // eventually keeps polling.
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(display_name.c_str()), &XCloseDisplay);
  if (!display) return false;
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display.get()));
  return XGetSelectionOwner(display.get(), XInternAtom(display.get(), selection.c_str(), False)) != None;
}

// The pointers borrow argv's strings, so argv must outlive the spawn call; posix_spawnp needs the
// trailing null.
std::vector<char*> argv_pointers(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Reads one line a helper writes to the pipe at start (the display number,
// the bus address).
std::string read_line(int fd, std::chrono::milliseconds limit) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Polling in 100 ms steps keeps the deadline checked. Reading one byte at a time stops at the
  // newline and leaves later output in the pipe. Xvfb writing "99\n" gives "99"; a timeout or EOF
  // gives whatever was read, often empty.
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, 100) <= 0) continue;
    char c = 0;
    const ssize_t got = read(fd, &c, 1);
    if (got <= 0) break;
    if (c == '\n') return line;
    line.push_back(c);
  }
  return line;
}

// Starts argv with its standard output on a pipe; gives the PID and the
// read end.
pid_t spawn_with_pipe(const std::vector<std::string>& argv, int& read_end, bool output_on_fd3) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Xvfb is told -displayfd 3, so its pipe goes on fd 3 and its standard output stays the test's
  // own.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], output_on_fd3 ? 3 : 1);
  pid_t pid = -1;
  auto args = argv_pointers(argv);
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // Once the parent's write end is closed, a read sees EOF when the child closes its copy;
  // run_command depends on this.
  close(pipe_fds[1]);
  read_end = pipe_fds[0];
  return pid;
}

bool watcher_name_owned() {
  // dbus-send exits non-zero while nobody owns the watcher name.
  return run_command({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                      "/org/freedesktop/DBus", "org.freedesktop.DBus.GetNameOwner",
                      "string:org.kde.StatusNotifierWatcher"})
             .status == 0;
}

}  // namespace

std::string argument_value(int argc, char** argv, const std::string& name) {
  const std::string prefix = "--" + name + "=";
  // Index 0 is the program name. The first match wins, and "--tray=" yields "", the same as an
  // absent argument.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with(prefix)) return arg.substr(prefix.size());
  }
  return "";
}

SessionOptions session_options_from(int argc, char** argv) {
  SessionOptions options;
  const std::string tray = argument_value(argc, argv, "tray");
  // Any other value, "xembed" included, keeps the default kXEmbed.
  if (tray == "none") options.tray = TrayHost::kNone;
  if (tray == "sni") options.tray = TrayHost::kStatusNotifier;
  options.status_notifier_watcher = argument_value(argc, argv, "watcher");
  return options;
}

DesktopSession* g_current_session = nullptr;

DesktopSession* current_session() { return g_current_session; }

int run_in_session(int argc, char** argv, const std::function<int(const SessionOptions&)>& body) {
  const SessionOptions options = session_options_from(argc, argv);
  DesktopSession session(options);
  if (!session.ready()) {
    std::fprintf(stderr, "desktop session: %s\n", session.error().c_str());
    return 1;
  }
  // Set only while body runs and cleared before the session is destroyed, so current_session never
  // returns a dangling pointer.
  g_current_session = &session;
  const int status = body(options);
  g_current_session = nullptr;
  return status;
}

DesktopSession::DesktopSession(const SessionOptions& options) : watcher_program_(options.status_notifier_watcher) {
  int fd = -1;
  // Xvfb picks a free display number itself and writes it to fd 3.
  const pid_t xvfb = spawn_with_pipe({"Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"},
                                     fd, true);
  if (xvfb < 0) {
    error_ = "cannot start Xvfb";
    return;
  }
  // Recorded before anything can fail, so the destructor still ends Xvfb on every later error
  // return.
  children_.push_back(xvfb);
  const std::string number = read_line(fd, std::chrono::seconds(20));
  close(fd);
  if (number.empty()) {
    error_ = "Xvfb gave no display number";
    return;
  }
  display_ = ":" + number;
  // These changes affect this process, so later helpers and the backend land on the private
  // display. WAYLAND_DISPLAY is removed so only the X display is named.
  setenv("DISPLAY", display_.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");

  // A bus without service activation: nothing the engine asks for (the
  // accessibility bus) starts behind the test's back.
  char folder[] = "/tmp/desktop-session-XXXXXX";
  // mkdtemp fills in the XXXXXX in place. The folder holds the configuration and the bus socket,
  // and stop_all removes it.
  if (mkdtemp(folder) == nullptr) {
    error_ = "cannot make a folder for the session bus";
    return;
  }
  folder_ = folder;
  const std::filesystem::path config = folder_ / "session.conf";
  {
    std::ofstream out(config);
    // unix:dir makes the daemon put its socket in the folder. The policy lets any client send,
    // eavesdrop and own any name.
    out << "<busconfig><type>session</type><listen>unix:dir=" << folder_.string() << "</listen>"
        << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
        << "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  }
  // --print-address=1 writes the address to standard output, which is the pipe.
  const pid_t bus = spawn_with_pipe({"dbus-daemon", "--config-file=" + config.string(), "--nofork",
                                     "--print-address=1"},
                                    fd, false);
  if (bus < 0) {
    error_ = "cannot start dbus-daemon";
    return;
  }
  children_.push_back(bus);
  const std::string address = read_line(fd, std::chrono::seconds(10));
  close(fd);
  if (address.empty()) {
    error_ = "dbus-daemon gave no address";
    return;
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  // The engine's accessibility bus would outlive the test.
  setenv("NO_AT_BRIDGE", "1", 1);

  if (options.window_manager) {
    start({"openbox", "--sm-disable"});
    // wmctrl -m succeeds only once a window manager is running.
    if (!eventually([] { return run_command({"wmctrl", "-m"}).status == 0; })) {
      error_ = "the window manager did not start";
      return;
    }
  }
  switch (options.tray) {
    case TrayHost::kNone:
      break;
    case TrayHost::kXEmbed:
      if (!start_tray()) {
        error_ = "the tray host did not start";
        return;
      }
      break;
    case TrayHost::kStatusNotifier:
      // If the spawn fails, watcher_ is -1 and the wait below fails.
      watcher_ = start({options.status_notifier_watcher.string()});
      if (!eventually(watcher_name_owned)) {
        error_ = "the StatusNotifierWatcher did not start";
        return;
      }
      break;
  }
}

DesktopSession::~DesktopSession() { stop_all(); }

bool DesktopSession::start_tray() {
  tray_ = start({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
                 "--SetDockType", "true", "--expand", "true", "--transparent", "false"});
  // Icons dock once the tray owns its selection, which comes after its panel is mapped.
  return eventually([this] { return tray_selection_owned(display_); });
}

bool DesktopSession::restart_tray() {
  if (tray_ < 0) return false;
  kill(tray_, SIGTERM);
  int status = 0;
  waitpid(tray_, &status, 0);
  std::erase(children_, tray_);
  tray_ = -1;
  // xdotool search exits non-zero when no trayer window is left. Waiting for that stops the new
  // tray's readiness check from being satisfied by the old tray.
  if (!eventually([] { return run_command({"xdotool", "search", "--class", "trayer"}).status != 0; })) return false;
  return start_tray();
}

bool DesktopSession::start_tray_host(TrayHost host, const std::vector<std::string>& watcher_arguments) {
  switch (host) {
    case TrayHost::kNone:
      return true;
    case TrayHost::kXEmbed:
      // False when an XEmbed tray is already running.
      return tray_ < 0 && start_tray();
    case TrayHost::kStatusNotifier: {
      if (watcher_ >= 0) return false;
      std::vector<std::string> argv{watcher_program_.string()};
      argv.insert(argv.end(), watcher_arguments.begin(), watcher_arguments.end());
      watcher_ = start(argv);
      return watcher_ >= 0 && eventually(watcher_name_owned);
    }
  }
  return false;
}

bool DesktopSession::stop_tray_host(TrayHost host) {
  switch (host) {
    case TrayHost::kNone:
      return true;
    case TrayHost::kXEmbed:
      if (tray_ < 0) return false;
      // std::exchange clears the member first, so a second stop reports false.
      end(std::exchange(tray_, -1));
      return eventually([] { return run_command({"xdotool", "search", "--class", "trayer"}).status != 0; });
    case TrayHost::kStatusNotifier:
      if (watcher_ < 0) return false;
      end(std::exchange(watcher_, -1));
      return eventually([] { return !watcher_name_owned(); });
  }
  return false;
}

// Waits without limit; unlike stop_all, there is no SIGKILL fallback.
void DesktopSession::end(pid_t pid) {
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  std::erase(children_, pid);
}

pid_t DesktopSession::start(const std::vector<std::string>& argv) {
  pid_t pid = -1;
  auto args = argv_pointers(argv);
  // No file actions, so the child shares the test's standard output and error.
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  children_.push_back(pid);
  return pid;
}

void DesktopSession::stop_all() {
  // Last started first: the clients go before their X server.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    kill(*it, SIGTERM);
    int status = 0;
    bool gone = false;
    // 50 tries of 20 ms give each child about one second after SIGTERM before SIGKILL.
    for (int i = 0; i < 50 && !gone; ++i) {
      gone = waitpid(*it, &status, WNOHANG) == *it;
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!gone) {
      kill(*it, SIGKILL);
      waitpid(*it, &status, 0);
    }
  }
  children_.clear();
  // Empty when the constructor failed before mkdtemp succeeded.
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

CommandOutput run_command(const std::vector<std::string>& argv) {
  CommandOutput result;
  int fd = -1;
  const pid_t pid = spawn_with_pipe(argv, fd, false);
  if (pid < 0) return result;
  char buffer[4096];
  // Reading to EOF before waitpid keeps a chatty child from blocking on a full pipe.
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    result.out.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal gives -1, the same as a failed spawn.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::filesystem::path artefact_folder() {
  const char* configured = std::getenv("QUILLMOOR_ARTEFACTS");
  std::filesystem::path folder = configured != nullptr ? configured : "out/desktop-artefacts";
  // create_directories throws when the folder cannot be made.
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace quillmoor::desktop_test

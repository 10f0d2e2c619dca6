/*
 * Runs the product's test build as a child through posix_spawn, with its standard output and error
 * sent into two pipes that reader threads drain into out_ and err_ under mutex_. wait_exit reaps
 * the child once and keeps its status in status_, which signal, running and the destructor check
 * before touching the PID again. Free helpers find the product's window through xdotool and xprop,
 * and run_product_tests sets up GoogleTest on a private desktop.
 */
#include "tests/desktop/product_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "tests/desktop/desktop_session.h"

extern char** environ;

namespace quillmoor::desktop_test {

ProductProcess::ProductProcess(const std::filesystem::path& program, const std::vector<std::string>& environment,
                               const std::vector<std::string>& arguments) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  // The extra entries follow the inherited ones, so a name given in both appears twice in the
  // child's environment; env points into entries, which must outlive posix_spawn.
  entries.insert(entries.end(), environment.begin(), environment.end());
  std::vector<char*> env;
  for (auto& entry : entries) env.push_back(entry.data());
  env.push_back(nullptr);

  int out[2];
  int err[2];
  // Close-on-exec keeps the pipe ends out of the child except the copies placed on descriptors 1
  // and 2; if a pipe cannot be made, pid_ stays -1 and no reader starts.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, words[0].c_str(), &actions, nullptr, argv.data(), env.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write ends must close, or the readers would never reach end of file and the
  // destructor's joins would not return.
  close(out[1]);
  close(err[1]);
  // `into` picks out_ or err_; each thread reads until end of file or an error, then closes its
  // read end.
  const auto reader = [this](int fd, std::string ProductProcess::*into) {
    return std::thread([this, fd, into] {
      char buffer[4096];
      for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        std::lock_guard lock(mutex_);
        (this->*into).append(buffer, static_cast<std::size_t>(got));
      }
      close(fd);
    });
  };
  out_reader_ = reader(out[0], &ProductProcess::out_);
  err_reader_ = reader(err[0], &ProductProcess::err_);
}

ProductProcess::~ProductProcess() {
  // Only a child not yet reaped by wait_exit is killed and waited for; the joins then wait for
  // both readers to reach end of file.
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
}

std::string ProductProcess::out() const {
  std::lock_guard lock(mutex_);
  return out_;
}

std::string ProductProcess::err() const {
  std::lock_guard lock(mutex_);
  return err_;
}

bool ProductProcess::wait_for_output(const std::string& text, std::chrono::milliseconds limit) const {
  return eventually([&] { return out().find(text) != std::string::npos; }, limit);
}

std::optional<int> ProductProcess::wait_exit(std::chrono::milliseconds limit) {
  if (status_ || pid_ <= 0) return status_;
  eventually(
      [&] {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        // waitpid reports an exit only once, so status_ keeps it; a child ended by SIGKILL gives
        // -9.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        return true;
      },
      limit);
  return status_;
}

void ProductProcess::signal(int number) const {
  if (pid_ > 0 && !status_) kill(pid_, number);
}

// A zero limit makes this a single check, which also reaps a child that has already exited.
bool ProductProcess::running() { return pid_ > 0 && !wait_exit(std::chrono::milliseconds(0)); }

std::string main_window() {
  std::string id;
  eventually(
      [&] {
        const auto found = run_command({"xdotool", "search", "--onlyvisible", "--name", "^Quillmoor$"});
        id = found.out.substr(0, found.out.find('\n'));
        return found.status == 0 && !id.empty();
      },
      std::chrono::seconds(20));
  return id;
}

bool minimised(const std::string& id) {
  return run_command({"xprop", "-id", id, "_NET_WM_STATE"}).out.find("_NET_WM_STATE_HIDDEN") != std::string::npos;
}

int run_product_tests(int argc, char** argv,
                      const std::function<void(const SessionOptions&, const std::filesystem::path& program)>& start) {
  // InitGoogleTest runs first so its own flags are taken out before --program and the session
  // arguments are read.
  testing::InitGoogleTest(&argc, argv);
  const std::filesystem::path program = argument_value(argc, argv, "program");
  return run_in_session(argc, argv, [&](const SessionOptions& options) {
    start(options, program);
    return RUN_ALL_TESTS();
  });
}

}  // namespace quillmoor::desktop_test

#pragma once
// The desktop test build of the product as a child process: its standard
// output and error are collected as they come; it is ended by its PID.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillmoor::desktop_test {

class ProductProcess {
 public:
  // `environment`: NAME=value entries added to this process's environment.
  ProductProcess(const std::filesystem::path& program, const std::vector<std::string>& environment,
                 const std::vector<std::string>& arguments = {});
  ProductProcess(const ProductProcess&) = delete;
  ProductProcess& operator=(const ProductProcess&) = delete;
  ~ProductProcess();  // SIGKILL when it is still running

  std::string out() const;
  std::string err() const;
  bool wait_for_output(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(15)) const;
  // The exit status, or none when it has not ended within `limit` (or died
  // by a signal: -signal).
  std::optional<int> wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(15));
  void signal(int number) const;
  pid_t pid() const { return pid_; }
  bool running();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  mutable std::mutex mutex_;
  std::string out_;
  std::string err_;
  std::thread out_reader_;
  std::thread err_reader_;
};

// The X id of the product's window "main" once it shows (empty when it
// does not within 20 seconds), and whether it is minimised.
std::string main_window();
bool minimised(const std::string& id);

struct SessionOptions;

// The main of a product test program: GoogleTest takes its arguments,
// --program=<path> names the product's test build, and the tests run on the
// private desktop that the other arguments ask for; `start` sees both first.
int run_product_tests(int argc, char** argv,
                      const std::function<void(const SessionOptions&, const std::filesystem::path& program)>& start);

}  // namespace quillmoor::desktop_test

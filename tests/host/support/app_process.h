#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host_test_support {

// How a process ended: its exit status, or the signal that killed it.
struct ProcessEnd {
  bool exited = false;
  int status = -1;
  int signal = 0;
};

// A program run as a child process with extra environment variables, its
// stdout and stderr collected in files. A child that is still running when
// the object goes is killed.
class AppProcess {
 public:
  AppProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
             const std::vector<std::string>& extraEnvironment = {});
  ~AppProcess();

  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  void sendSignal(int signal) const;

  // Waits for the end, at most `limit`; none when the limit passed (the
  // child is then killed when the object goes).
  std::optional<ProcessEnd> waitForEnd(std::chrono::seconds limit = std::chrono::seconds(60));

  // Waits until stdout holds `text`, at most `limit`; false when the limit
  // passed or the child ended without printing it.
  bool waitForOutput(const std::string& text, std::chrono::seconds limit);

  std::string standardOutput() const;
  std::string standardError() const;

 private:
  bool hasEnded() const;

  std::filesystem::path outputFile_;
  std::filesystem::path errorFile_;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// A folder of its own for one test, removed with the object.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();

  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace host_test_support

/*
 * Starts a program as a child process and lets a test signal it, read its output and wait for its
 * end. The constructor creates two temporary files and has the child write stdout and stderr to
 * them, so output can be read while the child runs and after it ends. Both waits poll every 10
 * milliseconds against a steady clock. Once waitForEnd has collected the exit status, reaped_
 * tells the destructor to leave the process id alone. A separate small class owns a temporary
 * folder.
 */
#include "tests/host/support/app_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace host_test_support {
namespace {

std::filesystem::path uniquePath(const std::string& stem) {
  std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
  // mkstemp replaces the Xs in place and creates the file, which reserves the name. Only the path
  // is needed afterwards, so the descriptor is closed.
  const int fd = mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("mkstemp: " + std::string(std::strerror(errno)));
  close(fd);
  return pattern;
}

std::string contents(const std::filesystem::path& file) {
  std::ifstream input(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

}  // namespace

AppProcess::AppProcess(const std::filesystem::path& executable,
                       const std::vector<std::string>& arguments,
                       const std::vector<std::string>& extraEnvironment)
    : outputFile_(uniquePath("app-stdout")), errorFile_(uniquePath("app-stderr")) {
  std::vector<std::string> argumentTexts{executable.string()};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  // The pointers refer into argumentTexts, which must not grow any more: growth would move the
  // strings and leave the pointers dangling. The same holds for environmentTexts below.
  std::vector<char*> argv;
  for (auto& text : argumentTexts) argv.push_back(text.data());
  argv.push_back(nullptr);

  // The extra entries come first because getenv commonly returns the first match, so they win over
  // an inherited variable of the same name.
  std::vector<std::string> environmentTexts(extraEnvironment);
  for (char** entry = environ; *entry != nullptr; ++entry) environmentTexts.emplace_back(*entry);
  std::vector<char*> envp;
  for (auto& text : environmentTexts) envp.push_back(text.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // There is no O_CREAT, so the open relies on uniquePath having created the file already.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile_.c_str(), O_WRONLY | O_TRUNC,
                                   0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile_.c_str(), O_WRONLY | O_TRUNC,
                                   0);
  // The child starts with no signal blocked and the default dispositions,
  // whatever this test program has set.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // The mask and the default set take effect only when their flags are given here.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const int result =
      posix_spawn(&pid_, executable.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so errno is not consulted. The attributes and
  // actions are released before this check, on both outcomes.
  if (result != 0) throw std::runtime_error("posix_spawn: " + std::string(std::strerror(result)));
}

AppProcess::~AppProcess() {
  if (!reaped_) {
    // SIGKILL cannot be caught or ignored, so the blocking wait after it ends and leaves no
    // zombie.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::filesystem::remove(outputFile_);
  std::filesystem::remove(errorFile_);
}

void AppProcess::sendSignal(int signal) const { kill(pid_, signal); }

std::optional<ProcessEnd> AppProcess::waitForEnd(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(pid_, &status, WNOHANG);
    if (ended == pid_) {
      // A status can be collected only once, and the system may then reuse the id, so the
      // destructor must not kill or wait for it.
      reaped_ = true;
      ProcessEnd end;
      end.exited = WIFEXITED(status);
      // An exit with 3 gives exited true, status 3 and signal 0; death by SIGTERM gives exited
      // false, status -1 and signal 15.
      if (end.exited) end.status = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
      return end;
    }
    // Checked after waitpid, so even a limit of zero looks at the child once.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool AppProcess::hasEnded() const {
  if (reaped_) return true;
  // With WNOHANG, waitid also returns 0 while the child is still running; si_pid then stays zero,
  // which tells the two cases apart.
  siginfo_t info{};
  // WNOWAIT leaves the child to be reaped by waitForEnd.
  return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid_;
}

bool AppProcess::waitForOutput(const std::string& text, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (standardOutput().find(text) != std::string::npos) return true;
    if (hasEnded()) {
      // The child may have printed between the search above and its end, so the output is read
      // once more now that it is final.
      return standardOutput().find(text) != std::string::npos;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string AppProcess::standardOutput() const { return contents(outputFile_); }

std::string AppProcess::standardError() const { return contents(errorFile_); }

TemporaryFolder::TemporaryFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "app-folder-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
  }
  // mkdtemp has written the real name into pattern.
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() { std::filesystem::remove_all(path_); }

}  // namespace host_test_support

/*
 * Starts other programs and looks after them until they have ended. runChild handles a program
 * that runs to its end: it collects both output streams under a time limit and then turns the exit
 * status into an outcome. ServerProcess handles one that stays up: it reads the ports the server
 * prints, keeps the server's standard input open, and closes it to ask for the end. Both build
 * their pipes with makePipe and start the program with spawn.
 */
#include "bench/driver/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves this declaration to the program; spawn passes it on so that the child gets this
// process's environment.
extern char** environ;

namespace bench::driver {
namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
  int read = -1;
  int write = -1;
};

Pipe makePipe() {
  int fds[2];
  // Close-on-exec, so that no other child inherits an end: the server sees
  // the end of its input only once every write end is closed.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  // pipe2 puts the read end first and the write end second.
  return {fds[0], fds[1]};
}

// Starts `argv` with its standard streams on the given descriptors.
int spawn(const std::vector<std::string>& argv, int stdinFd, int stdoutFd, int stderrFd) {
  // The pointers refer to the strings in `argv`, which outlive the call. posix_spawn needs the
  // null pointer at the end of the list, and takes args[0] as a path without searching PATH.
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 don't inherit close-on-exec, so the child keeps these three while the
  // pipe ends they came from close at exec.
  posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
  pid_t pid = -1;
  // posix_spawn returns the error number itself, which is why errno is not read here.
  const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
  return pid;
}

// Reads both descriptors until both end or `deadline` passes; false on the
// deadline.
bool readUntilEnd(int outFd, std::string& out, int errFd, std::string& err,
                  Clock::time_point deadline) {
  // Both streams are watched at once: if one were read to its end first, a child that fills the
  // other pipe would block and neither would finish.
  pollfd wanted[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* targets[2] = {&out, &err};
  char buffer[4096];
  while (wanted[0].fd >= 0 || wanted[1].fd >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The time left is cut to whole milliseconds, so 0.9 ms counts as 0 and ends the wait.
    if (left.count() <= 0) return false;
    const int ready = ::poll(wanted, 2, static_cast<int>(left.count()));
    // After a signal the loop starts over and computes the time left anew, so interruptions don't
    // extend the deadline.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not only POLLIN: a closed pipe may report just POLLHUP, and the
      // read then returns 0, which marks the end.
      if (wanted[i].fd < 0 || wanted[i].revents == 0) continue;
      const ssize_t size = ::read(wanted[i].fd, buffer, sizeof buffer);
      if (size < 0 && errno == EINTR) continue;
      if (size <= 0) {
        wanted[i].fd = -1;  // poll skips negative descriptors
      } else {
        targets[i]->append(buffer, static_cast<std::size_t>(size));
      }
    }
  }
  return true;
}

std::string describeStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
  return "status " + std::to_string(status);
}

int openDevNull() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open /dev/null");
  return fd;
}

}  // namespace

ChildOutcome runChild(const std::vector<std::string>& argv, std::chrono::seconds limit) {
  const Pipe output = makePipe();
  const Pipe errors = makePipe();
  const int input = openDevNull();
  const int pid = spawn(argv, input, output.write, errors.write);
  ::close(input);
  ::close(output.write);
  ::close(errors.write);

  ChildOutcome outcome;
  // Both streams can reach their end because this process has closed its own copies of the write
  // ends above.
  const bool ended =
      readUntilEnd(output.read, outcome.output, errors.read, outcome.errors, Clock::now() + limit);
  ::close(output.read);
  ::close(errors.read);
  // The kill comes before waitpid, which would otherwise block on a child that is still running.
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // All three must hold: a child killed at the limit has not succeeded, nor has one ended by a
  // signal or with a nonzero status.
  outcome.succeeded = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ended) {
    outcome.failure = "killed after " + std::to_string(limit.count()) + " s";
  } else if (!outcome.succeeded) {
    outcome.failure = describeStatus(status);
  }
  return outcome;
}

ServerProcess::ServerProcess(const std::vector<std::string>& argv) {
  const Pipe input = makePipe();
  const Pipe output = makePipe();
  // The server shares this process's standard error, so its messages appear there directly.
  pid_ = spawn(argv, input.read, output.write, STDERR_FILENO);
  ::close(input.read);
  ::close(output.write);
  stdinFd_ = input.write;

  // The server prints one "mode port" line per mode and then nothing more.
  std::string text;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  char buffer[256];
  // Four lines are expected, one for each mode. Each poll waits at most 100 ms, so the deadline is
  // checked even while the server is silent.
  while (std::count(text.begin(), text.end(), '\n') < 4 && Clock::now() < deadline) {
    pollfd wanted{output.read, POLLIN, 0};
    if (::poll(&wanted, 1, 100) <= 0) continue;
    const ssize_t size = ::read(output.read, buffer, sizeof buffer);
    // A server that exits early closes its output, so the read returns 0 and the loop ends before
    // the deadline.
    if (size <= 0) break;
    text.append(buffer, static_cast<std::size_t>(size));
  }
  ::close(output.read);
  std::istringstream lines(text);
  std::string line;
  // The first word is the mode and the numbers after it are its ports: "read 7001 7002" stores two
  // ports under "read". A line without a number adds no entry.
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string mode;
    unsigned port = 0;
    words >> mode;
    while (words >> port) ports_[mode].push_back(static_cast<std::uint16_t>(port));
  }
  if (ports_.size() < 4) {
    // The destructor does not run when a constructor throws, so the child must be ended here.
    stop();
    throw std::runtime_error("the bench server did not report its ports");
  }
}

ServerProcess::~ServerProcess() { stop(); }

void ServerProcess::stop() {
  // A negative pid_ means that the child has been reaped already, which makes a second call do
  // nothing.
  if (pid_ < 0) return;
  ::close(stdinFd_);  // the server ends when its input does
  int status = 0;
  for (int attempt = 0; attempt < 50; ++attempt) {
    // With WNOHANG, waitpid returns 0 while the server still runs. Fifty tries 100 ms apart give
    // it about 5 s to end by itself before it is killed.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

const std::vector<std::uint16_t>& ServerProcess::ports(const std::string& mode) const {
  // Throws std::out_of_range for a mode the server did not report.
  return ports_.at(mode);
}

}  // namespace bench::driver

// Starting the converter and making a scratch folder, the POSIX way.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "tests/tools/hex2bin_support.h"

// Passed to posix_spawn so the converter inherits the test's environment.
extern char** environ;

namespace hex2bin_test {
namespace {

// Closes the descriptors of a pipe on every way out of a run.
struct Pipe {
  // -1 marks an end that is already closed, so neither CloseEnd nor the destructor closes it
  // twice.
  int fds[2] = {-1, -1};
  Pipe() {
    // O_CLOEXEC keeps both ends out of the child; only the dup2 copy on standard output, which has
    // no close-on-exec flag, reaches it.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  }
  ~Pipe() {
    CloseEnd(0);
    CloseEnd(1);
  }
  void CloseEnd(int end) {
    if (fds[end] >= 0) ::close(fds[end]);
    fds[end] = -1;
  }
};

// Destroys the file actions on every way out, including the throw when spawning fails.
struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

}  // namespace

RunResult RunConverter(const std::vector<std::string>& arguments) {
  std::vector<std::string> words{HEX2BIN_EXE};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into words, which must stay alive until posix_spawn returns.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  Pipe pipe;
  SpawnActions spawn;
  posix_spawn_file_actions_adddup2(&spawn.actions, pipe.fds[1], STDOUT_FILENO);
  pid_t pid = 0;
  if (posix_spawn(&pid, HEX2BIN_EXE, &spawn.actions, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " HEX2BIN_EXE);
  }
  // With the parent's write end closed, read returns 0 once the child's copy closes, so the loop
  // below ends.
  pipe.CloseEnd(1);

  RunResult result;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(pipe.fds[0], buffer, sizeof buffer);
    // Interrupted reads are retried; end of file or any other error stops reading.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal leaves exit_code at -1.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "hex2bin_test.XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place and creates the folder, so path_ gets the final name.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}


}  // namespace hex2bin_test

/*
 * Starts a program by fork and execve with its three standard streams on pipes, then gathers
 * output and exit status into a RunResult. The environment is built from scratch for each run, so
 * variables of the test process reach the program only if they are picked here or given in the
 * options. The fault helpers only prepare such options; run_program applies them.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

// Repeats after short writes and interrupted calls. Other failures end it silently, such as EPIPE
// when the program has exited without reading its input.
void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::vector<std::string> child_environment(const RunOptions& options) {
  std::vector<std::pair<std::string, std::string>> vars;
  const char* path = std::getenv("PATH");
  const char* home = std::getenv("HOME");
  vars.emplace_back("PATH", path ? path : "/usr/bin:/bin");
  vars.emplace_back("HOME", home ? home : "/tmp");
  vars.emplace_back("TZ", "UTC");
  // Sanitizer settings of the test run reach the programs under test.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) vars.emplace_back(name, value);
  }
  for (const auto& [name, value] : options.env) {
    // Dropping the old entry first makes a change replace the default instead of adding a second
    // variable of the same name. It also lets the last of several changes to one name win.
    std::erase_if(vars, [&](const auto& v) { return v.first == name; });
    if (!value.empty()) vars.emplace_back(name, value);
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

}  // namespace

std::string program_path(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  return std::string(ECHOMAP_BIN_DIR) + "/" + name;
}

std::string shared_samples_dir() {
  const std::string dir = std::string(ECHOMAP_SHARED_DIR) + "/samples";
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  return dir;
}

RunResult run_program(const std::string& name,
                      const std::vector<std::string>& args,
                      const RunOptions& options) {
  RunResult result;
  const std::string path = program_path(name);
  std::vector<std::string> env = child_environment(options);

  // Close-on-exec matters for the input pipe: a program that inherited its write end would never
  // see end of file. The copies made by dup2 in the child do not carry the flag and survive
  // execve.
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // If a pipe or the fork fails, the result keeps exit_code -1, which no program that ran can
  // give.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return result;
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return result;

  const pid_t pid = ::fork();
  if (pid < 0) return result;
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    // The pointers refer to strings in the child's own copy of memory, which stay alive until
    // execve replaces it. Both arrays must end with a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(path.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  // Feed standard input first; the programs read it rarely and briefly.
  ::signal(SIGPIPE, SIG_IGN);
  write_all(in_pipe[1], options.input);
  ::close(in_pipe[1]);

  // Both outputs are watched together, because a program blocked on a full error pipe would never
  // finish its standard output, and the other way round.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A finished stream has fd -1, which poll skips. A hang-up also sets revents, and the read
      // then returns the remaining bytes or 0 for the end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      ::close(fds[i].fd);
      fds[i].fd = -1;
      --open;
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program killed by signal 9 gives 137, as a shell reports it.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.exit_code = 128 + WTERMSIG(status);
  return result;
}

std::vector<std::pair<std::string, std::string>> fault_env(
    const std::string& fault, const std::string& value) {
  // Placed after the inherited options so that it has the last word. The inherited value must be
  // joined in here, since an entry in RunOptions::env replaces the variable as a whole.
  std::string asan = "verify_asan_link_order=0";
  if (const char* given = std::getenv("ASAN_OPTIONS"))
    asan = std::string(given) + ":" + asan;
  return {{"LD_PRELOAD", ECHOMAP_FAULT_LIBRARY},
          {"ASAN_OPTIONS", asan},
          {fault, value}};
}

// Takes the options by value, so the caller's object is untouched unless moved in. Calls can be
// nested to switch on several faults with different names.
RunOptions with_fault(RunOptions options, const std::string& fault,
                      const std::string& value) {
  for (auto& change : fault_env(fault, value))
    options.env.push_back(std::move(change));
  return options;
}

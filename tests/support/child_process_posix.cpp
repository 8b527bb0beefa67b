/*
 * Forks, runs the body in the child and polls from the parent until the child ends or the deadline
 * passes.
 */
#include "child_process.h"

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace sonomark::test {

ChildOutcome runInChild(const std::function<int()>& body, std::chrono::milliseconds deadline, bool unprivileged) {
  ChildOutcome out;
  const pid_t pid = ::fork();
  if (pid < 0) {
    out.what = "fork failed";
    return out;
  }
  if (pid == 0) {
    if (unprivileged && ::geteuid() == 0) {
      // The order matters: once setuid has given up root, the process may no longer change its
      // groups.
      if (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedId) != 0 || ::setuid(kUnprivilegedId) != 0)
        ::_exit(126);
    }
    // Stays 125 when the body throws; the exception must not unwind into the child's copy of the
    // test runner.
    int code = 125;
    try {
      code = body();
    } catch (...) {
    }
    // No exit handlers: they belong to the parent's test run.
    ::_exit(code);
  }
  const auto end = std::chrono::steady_clock::now() + deadline;
  int status = 0;
  for (;;) {
    // WNOHANG returns 0 while the child runs. Asking before looking at the clock lets a child that
    // ended right at the deadline still count as finished.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0) {
      out.what = "lost the child";
      return out;
    }
    if (std::chrono::steady_clock::now() >= end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      out.what = "still running after " + std::to_string(deadline.count()) + " ms: killed";
      return out;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFEXITED(status)) {
    out.finished = true;
    out.exitCode = WEXITSTATUS(status);
    out.what =
        out.exitCode == 126 ? "could not become an unprivileged user" : "exited with " + std::to_string(out.exitCode);
  } else {
    out.what = "ended by signal " + std::to_string(WTERMSIG(status));
  }
  return out;
}

}  // namespace sonomark::test

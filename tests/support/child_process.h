// Runs part of a test in a child process with a deadline kept by the parent,
// so a call that blocks fails the test instead of hanging it, and so the
// part can run as an unprivileged user when the tests run as root. POSIX only.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace sonomark::test {

struct ChildOutcome {
  bool finished = false;  // exited by itself before the deadline
  int exitCode = -1;      // body's result when finished
  std::string what;       // how it ended, for failure messages
};

// Forks; the child runs `body` and exits with its result (0 to 125). With
// `unprivileged` and a root parent, the child first becomes user and group
// 65534 (exit 126 if it cannot). The parent kills the child once `deadline`
// has passed.
ChildOutcome runInChild(const std::function<int()>& body, std::chrono::milliseconds deadline,
                        bool unprivileged = false);

// The user id runInChild's unprivileged child gets, for making files it may
// or may not reach.
constexpr unsigned kUnprivilegedId = 65534;

}  // namespace sonomark::test

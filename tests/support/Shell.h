// Runs a shell command for a test and collects what it writes to standard output.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

// The command's standard output. `status` (when given) receives its exit status, or -1 when
// the shell could not be started or the command was ended by a signal.
inline std::string RunShell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    if (status) *status = -1;
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int result = pclose(pipe);
  if (status) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return out;
}

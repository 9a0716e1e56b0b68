// Runs a program and writes the resources it used to a file: user and
// system CPU time in microseconds and peak resident memory in KiB.
//
// The bench cannot take these from its own child: the kernel keeps the
// largest resident size a process ever had, and a child forked from the
// bench starts as a copy of the bench. Forked from this small, statically
// linked probe, the program's figures are its own.
//
//   nimbrel_spawn_probe RESULT-FILE PROGRAM [ARGUMENT...]
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) return 125;
  const pid_t child = fork();
  if (child < 0) return 126;
  if (child == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) != child) return 126;
  FILE* out = fopen(argv[1], "w");
  if (out != nullptr) {
    fprintf(out, "%ld %ld %ld\n", usage.ru_utime.tv_sec * 1000000L + usage.ru_utime.tv_usec,
            usage.ru_stime.tv_sec * 1000000L + usage.ru_stime.tv_usec, usage.ru_maxrss);
    fclose(out);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

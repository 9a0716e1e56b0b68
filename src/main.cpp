// The program's entry: the backend of the system it runs on (the terminal
// on Linux, the console on Windows) and the one exit path.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "lifecycle/language_file.h"
#include "lifecycle/program.h"
#include "platform/visible_text.h"
#if defined(_WIN32)
#include "platform/windows/console_backend.h"
#include "platform/windows/wide_text.h"
#else
#include <csignal>

#include "platform/posix/terminal_backend.h"
#endif

namespace {

#if defined(_WIN32)
using SystemBackend = nimbrel::ConsoleBackend;
using BackendUnusable = nimbrel::ConsoleUnusable;
#else
using SystemBackend = nimbrel::TerminalBackend;
using BackendUnusable = nimbrel::TerminalUnusable;
#endif

// A report on standard error, once the terminal or console is back. It
// names files, whose names may hold anything: shown so that none can
// drive the terminal.
void Report(const std::string& report) {
  const std::string shown = nimbrel::VisibleText(report);
#if defined(_WIN32)
  nimbrel::WriteErrorLine(shown);
#else
  std::fprintf(stderr, "%s\n", shown.c_str());
#endif
}

int Run(const std::vector<std::string>& args) {
  SystemBackend backend;
  nimbrel::Pc pc;
  pc.backend = &backend;
  int status = 0;
  std::string report;
  try {
    status = nimbrel::RunProgram(args, pc, {}, nimbrel::SystemWriter(), &report);
  } catch (const nimbrel::FileError& error) {
    status = error.code;
    report = "Runtime error " + std::to_string(error.code) + ": " + error.what();
  } catch (const nimbrel::FileChangedMeanwhile& error) {
    status = nimbrel::kStatusChangedMeanwhile;
    report = error.what();
  } catch (const nimbrel::FileRefused& error) {
    status = 1;
    report = error.what();
  } catch (const std::bad_alloc&) {
    status = nimbrel::kErrorNoMemory;
    report = "Runtime error 203: no memory left";
  } catch (const BackendUnusable& error) {
    status = 1;
    report = error.what();
  } catch (const nimbrel::EndSignal& signal) {
    status = 128 + signal.number;
    report = signal.report;
  }
  backend.Close(pc.console);
  if (!report.empty()) Report(report);
  return status;
}

}  // namespace

#if defined(_WIN32)
// The argument as Windows has it, in UTF-16, so a file name in any script
// arrives whole; the program keeps names as UTF-8.
int wmain(int argc, wchar_t** argv) {
  nimbrel::TakeEndSignals();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(nimbrel::Utf8FromWide(argv[i]));
  return Run(args);
}
#else
int main(int argc, char** argv) {
  nimbrel::TakeEndSignals();
  // A write past a file-size limit then fails with EFBIG, and the save
  // reports it and rescues the lines, where the signal would kill the
  // program with them.
  signal(SIGXFSZ, SIG_IGN);
  return Run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif

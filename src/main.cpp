// The program's entry: the terminal backend and the one exit path.
#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "lifecycle/language_file.h"
#include "lifecycle/program.h"
#include "platform/terminal/terminal_backend.h"

int main(int argc, char** argv) {
  nimbrel::TakeEndSignals();
  std::vector<std::string> args(argv + 1, argv + argc);
  // A write past a file-size limit then fails with EFBIG, and the save
  // reports it and rescues the lines, where the signal would kill the
  // program with them.
  signal(SIGXFSZ, SIG_IGN);
  nimbrel::TerminalBackend terminal;
  nimbrel::Pc pc;
  pc.backend = &terminal;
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
  } catch (const nimbrel::TerminalUnusable& error) {
    status = 1;
    report = error.what();
  } catch (const nimbrel::EndSignal& signal) {
    status = 128 + signal.number;
    report = signal.report;
  }
  terminal.Close(pc.console);
  if (!report.empty()) std::fprintf(stderr, "%s\n", report.c_str());
  return status;
}

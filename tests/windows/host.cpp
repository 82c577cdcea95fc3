// A Windows host: loads morvelt.dll at run time, finds both functions under
// their decorated names, runs the worked examples and writes the results of
// the generated cases for comparison with another build.
//
//   morvelt_windows_host.exe [results-file]
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "host_shared.h"

namespace {

// The names the Windows toolchain gives the header's two declarations.
const char dll_name[] = "?morvelt_dll@@YAHQAN000NHN@Z";
const char fwhm_name[] = "?morvelt_fwhm@@YAHQAN000QAHNHN0H@Z";

template <class Function>
Function resolve(HMODULE library, const char* name) {
  const FARPROC address = GetProcAddress(library, name);
  if (address == nullptr) {
    std::printf("GetProcAddress(\"%s\") failed: error %lu\n", name, GetLastError());
    return nullptr;
  }
  // The usual way from FARPROC to a typed pointer; GCC warns on a direct cast.
  Function function;
  static_assert(sizeof function == sizeof address, "function pointers differ in size");
  std::memcpy(&function, &address, sizeof function);
  return function;
}

// A call from a second thread: the DLL sees that thread arrive and leave
// (its entry point runs for both) and must still give the same result.
DWORD WINAPI call_from_thread(LPVOID parameter) {
  const auto* functions = static_cast<const morvelt_host::Functions*>(parameter);
  double spectrum[] = {0, 0, 9, 0, 0};
  double filtered[5];
  double threshold[5];
  double peaks[5] = {-2, -2, -2, -2, -2};
  functions->dll(spectrum, filtered, threshold, peaks, 1.0, 5, 0.1);
  return peaks[0] == 2.0 && peaks[1] == -2.0 ? 0 : 1;
}

bool thread_gets_same_result(const morvelt_host::Functions& functions) {
  const HANDLE thread = CreateThread(nullptr, 0, call_from_thread,
                                     const_cast<morvelt_host::Functions*>(&functions), 0, nullptr);
  if (thread == nullptr) return false;
  DWORD status = 1;
  const bool finished = WaitForSingleObject(thread, INFINITE) == WAIT_OBJECT_0 &&
                        GetExitCodeThread(thread, &status) != 0;
  CloseHandle(thread);
  return finished && status == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const HMODULE library = LoadLibraryA("morvelt.dll");
  if (library == nullptr) {
    std::printf("LoadLibraryA(\"morvelt.dll\") failed: error %lu\n", GetLastError());
    return 1;
  }
  morvelt_host::Functions functions{resolve<morvelt_host::DllFunction>(library, dll_name),
                                    resolve<morvelt_host::FwhmFunction>(library, fwhm_name)};
  if (functions.dll == nullptr || functions.fwhm == nullptr) return 1;

  int failures = morvelt_host::check_worked_examples(functions);
  if (!thread_gets_same_result(functions)) {
    std::printf("a call from a second thread failed\n");
    ++failures;
  }
  std::printf("worked examples: %d failed checks\n", failures);

  int status = failures == 0 ? 0 : 1;
  if (argc > 1) {
    if (morvelt_host::write_generated_results(functions, argv[1])) {
      std::printf("generated results written to %s\n", argv[1]);
    } else {
      std::printf("cannot write %s\n", argv[1]);
      status = 1;
    }
  }
  FreeLibrary(library);
  return status;
}

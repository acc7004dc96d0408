// Fuzz target: arbitrary console input for the built program.
//
// Each input runs the program in a fresh scratch folder holding a stock, a registry, a wait
// queue and two texts, with the input on standard input. Refills pause a second a step and
// prints pace a page a second, so a run is killed after a time limit; that is no failure. What
// must hold, killed or not:
//   - the program ends with status 0 or 1 (or by our own kill), never by another signal, and no
//     sanitizer report appears on the standard error stream;
//   - "consumables.txt" still holds two whole numbers in the signed 32-bit range, "%d %d";
//   - the registry and the wait queue are still there and readable;
//   - no file appears but result files and, after a kill only, rewrite temporaries.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t max_input = 2048;  // enough for a few dozen requests
constexpr auto time_limit = std::chrono::milliseconds(1500);

// Sanitizer reports exit with these, so they never pass for the program's own status 1.
constexpr int asan_status = 86;
constexpr int ubsan_status = 87;

std::string base;  // our own folder: the scratch folder, the input and the captured stderr

[[noreturn]] void Fail(const std::string& what, std::string_view input) {
  std::fprintf(stderr, "session_fuzz: %s\ninput (%zu bytes) kept in %s/run\n", what.c_str(),
               input.size(), base.c_str());
  std::abort();
}

void Write(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) {
    std::fprintf(stderr, "session_fuzz: cannot write %s\n", path.c_str());
    std::abort();
  }
}

std::optional<std::string> Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// "%d %d" exactly, as the program writes it: an optional minus, digits, one space, again.
bool Is_Stock_Pair(const std::string& text) {
  std::size_t at = 0;
  for (int number = 0; number < 2; ++number) {
    if (number == 1) {
      if (at >= text.size() || text[at] != ' ') return false;
      ++at;
    }
    bool negative = at < text.size() && text[at] == '-';
    if (negative) ++at;
    std::size_t first = at;
    long long value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + (text[at] - '0');
      if (value > 1LL << 31) return false;
      ++at;
    }
    if (at == first) return false;
    if (!negative && value > std::numeric_limits<std::int32_t>::max()) return false;
  }
  return at == text.size();
}

// A rewrite temporary: a data file's name, '.', the process and a serial number, ".tmp".
bool Is_Temporary(const std::string& name) {
  for (const char* data : {"consumables.txt", "registereduser.txt", "waitqueue.txt"}) {
    std::string prefix = std::string(data) + ".";
    if (name.starts_with(prefix) && name.ends_with(".tmp")) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/session-fuzz-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    std::perror("session_fuzz: mkdtemp");
    std::abort();
  }
  base = pattern;
  ::signal(SIGPIPE, SIG_IGN);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), std::min(size, max_input));
  const std::string run = base + "/run";
  std::error_code ignored;
  fs::remove_all(run, ignored);
  fs::create_directory(run);

  const std::set<std::string> starting = {"consumables.txt", "registereduser.txt",
                                          "waitqueue.txt", "a.txt", "b.txt"};
  // Close to the limits, so that most refills reach them within a step or two and pause little.
  Write(run + "/consumables.txt", "2990 95");
  Write(run + "/registereduser.txt", "\nkim\nlee");
  Write(run + "/waitqueue.txt", "old.txt");
  Write(run + "/a.txt", "hello\nworld\n");
  Write(run + "/b.txt", "0123456789\n0123456789abc\n\t\r\xFF\n1\n2\n3\n4\n5\n6\n7\n8\n9\n");
  const std::string input_path = base + "/input";
  const std::string err_path = base + "/stderr";
  Write(input_path, input);

  // Everything the child needs is built before the fork.
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("ASAN_OPTIONS=") || entry.starts_with("UBSAN_OPTIONS=") ||
        entry.starts_with("NETPRINTER_ADMIN_PREFIX=")) {
      continue;
    }
    env_text.emplace_back(entry);
  }
  env_text.push_back("ASAN_OPTIONS=exitcode=" + std::to_string(asan_status) + ":detect_leaks=1");
  env_text.push_back("UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=" +
                     std::to_string(ubsan_status));
  std::vector<char*> env;
  for (std::string& entry : env_text) env.push_back(entry.data());
  env.push_back(nullptr);
  std::string program = NETPRINTER_BINARY;
  char* argv[] = {program.data(), nullptr};

  pid_t child = ::fork();
  if (child < 0) {
    std::perror("session_fuzz: fork");
    std::abort();
  }
  if (child == 0) {
    int in = ::open(input_path.c_str(), O_RDONLY);
    int out = ::open("/dev/null", O_WRONLY);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err, 2) < 0 || ::chdir(run.c_str()) != 0) {
      ::_exit(126);
    }
    ::execve(argv[0], argv, env.data());
    ::_exit(127);
  }

  int status = 0;
  bool killed = false;
  auto deadline = std::chrono::steady_clock::now() + time_limit;
  for (;;) {
    pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) Fail("waitpid failed", input);
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      killed = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::string err = Read(err_path).value_or("");
  if (err.find("Sanitizer") != std::string::npos || err.find("runtime error") != std::string::npos) {
    Fail("sanitizer report:\n" + err, input);
  }
  if (!killed) {
    if (WIFSIGNALED(status)) Fail("ended by signal " + std::to_string(WTERMSIG(status)), input);
    int code = WEXITSTATUS(status);
    if (code != 0 && code != 1) Fail("exit status " + std::to_string(code) + "\n" + err, input);
  }

  std::optional<std::string> stock = Read(run + "/consumables.txt");
  if (!stock) Fail("consumables.txt is gone", input);
  if (!Is_Stock_Pair(*stock)) Fail("consumables.txt no longer holds two numbers: " + *stock, input);
  for (const char* list : {"registereduser.txt", "waitqueue.txt"}) {
    if (!Read(run + "/" + list)) Fail(std::string(list) + " is gone or unreadable", input);
  }
  for (const auto& entry : fs::directory_iterator(run)) {
    std::string name = entry.path().filename().string();
    if (starting.count(name) || name.starts_with("result_of_")) continue;
    if (killed && Is_Temporary(name)) continue;
    Fail("unexpected file " + name, input);
  }
  return 0;
}

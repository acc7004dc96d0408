/*
 * Runs a separate cupsd for a test, with its configuration, spool and logs under one folder. The
 * constructor picks a port, writes both configuration files, starts the daemon through
 * Program_Session and polls the port until a connection succeeds. Callers check Ready() before
 * using Host(), since a failure to come up in time only leaves it false. The destructor stops the
 * daemon, and Error_Log reads what it logged.
 */
#include "support/private_cupsd.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "support/panel_client.h"
#include "support/scratch.h"

namespace testing_support {

namespace {

constexpr const char* cupsd_program = "/usr/sbin/cupsd";

// A loopback port that nothing listens on now.
std::uint16_t Free_Loopback_Port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  // The zeroed address asks for port 0, so bind picks a free port and getsockname tells which. The
  // socket never listens or connects, so closing it frees the port for cupsd.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  // 0 means that no port could be had; the constructor then starts nothing.
  return port;
}

}  // namespace

bool Cupsd_Installed() { return ::access(cupsd_program, X_OK) == 0; }

Private_Cupsd::Private_Cupsd(const std::string& root, const std::string& more_configuration,
                             const std::string& log_level, double time_limit_seconds)
    : root_(root), port_(Free_Loopback_Port()) {
  // cupsd runs its filters and backends as the user lp, which must reach and write these folders.
  ::chmod(root.c_str(), 0755);
  // mkdir's mode is cut down by the umask, so chmod sets it again. A folder that already exists is
  // simply reused.
  for (const char* sub : {"spool", "cache", "state", "log"}) {
    const std::string path = root + "/" + sub;
    ::mkdir(path.c_str(), 01777);
    ::chmod(path.c_str(), 01777);
  }
  const std::string listen = "127.0.0.1:" + std::to_string(port_);
  Write_File(root + "/cupsd.conf",
             "Listen " + listen + "\nServerName 127.0.0.1\nLogLevel " + log_level +
                 "\nBrowsing Off\n"
                 "DefaultAuthType None\nWebInterface No\n"
                 "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                 "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n");
  // What cupsd writes goes under `root`, while ServerBin and DataDir point to the installed
  // filters and data.
  Write_File(root + "/cups-files.conf",
             "ServerRoot " + root + "\nRequestRoot " + root + "/spool\nCacheDir " + root +
                 "/cache\nStateDir " + root + "/state\nTempDir " + root +
                 "/spool\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nAccessLog " + root +
                 "/log/access_log\nErrorLog " + root + "/log/error_log\nPageLog " + root +
                 "/log/page_log\nPrintcap " + root + "/printcap\n" + more_configuration);
  // The files are written by now, but `session_` stays empty and `ready_` false, which the
  // destructor allows for.
  if (port_ == 0 || !Cupsd_Installed()) return;
  // With -f cupsd stays in the foreground, so the process that the session started is the one its
  // signals reach. If it cannot be executed, the session's constructor throws.
  session_ = std::make_unique<Program_Session>(
      Program_Call{.args = {"-f", "-c", root + "/cupsd.conf", "-s", root + "/cups-files.conf"},
                   .dir = root,
                   .time_limit_seconds = time_limit_seconds,
                   .program = cupsd_program});
  // cupsd says nothing on its terminal when it is ready: it is once it accepts a connection.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    // This gives -1 while nothing listens yet; the connection itself is not used and is closed at
    // once.
    const int fd = Connect_To_Loopback(port_);
    if (fd >= 0) {
      ::close(fd);
      ready_ = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

Private_Cupsd::~Private_Cupsd() {
  // Stop sends the signal and waits for cupsd to end; if the session's time limit passes
  // meanwhile, it is killed.
  if (session_) session_->Stop(SIGTERM);
}

std::string Private_Cupsd::Error_Log() const {
  // A log that cannot be read gives "", just as an empty one does.
  return Read_File(root_ + "/log/error_log").value_or("");
}

}  // namespace testing_support

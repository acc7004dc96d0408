/*
 * Stands up the private network in the constructor, one layer on the next: a network namespace for
 * the calling thread, an interface with an address, a D-Bus daemon, then avahi-daemon, which needs
 * that bus. The first step that fails puts its reason in problem_ and returns without throwing.
 * The flags and session pointers record how far it got, and the destructor undoes that much. Since
 * a network namespace belongs to a thread, the thread that made the world must also destroy it.
 */
#include "support/discovery_world.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "support/scratch.h"

namespace testing_support {
namespace {

constexpr const char* dbus_program = "/usr/bin/dbus-daemon";
constexpr const char* avahi_program = "/usr/sbin/avahi-daemon";
constexpr const char* unshare_program = "/usr/bin/unshare";
constexpr const char* nsenter_program = "/usr/bin/nsenter";

// Gives the first of the usual places that holds an executable ip, or an empty string, which the
// constructor reports as a missing program.
std::string Ip_Program() {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "";
}

// Leaves the exit status to the caller: the constructor checks it for the steps the world depends
// on and ignores it where it brings up lo and np1.
Program_Run Run(const std::string& program, std::vector<std::string> args) {
  return Run_Program({.args = std::move(args), .time_limit_seconds = 30, .program = program});
}

// Everything may use the bus: it is the test's alone.
std::string Bus_Configuration(const std::string& socket) {
  return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>system</type>\n"
         "  <listen>unix:path=" +
         socket +
         "</listen>\n"
         "  <auth>EXTERNAL</auth>\n"
         "  <policy context=\"default\">\n"
         "    <allow user=\"*\"/>\n"
         "    <allow own=\"*\"/>\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow receive_sender=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
}

// IPv4 on the two interfaces of the world, nothing wide-area, nothing of the machine's own
// services: only what the test publishes.
const char* const avahi_configuration =
    "[server]\n"
    "host-name=npworld\n"
    "domain-name=local\n"
    "use-ipv4=yes\n"
    "use-ipv6=no\n"
    "allow-interfaces=np0,lo\n"
    "enable-dbus=yes\n"
    "ratelimit-interval-usec=0\n"
    "[wide-area]\n"
    "enable-wide-area=no\n"
    "[publish]\n"
    "publish-hinfo=no\n"
    "publish-workstation=no\n"
    "[reflector]\n"
    "enable-reflector=no\n"
    "[rlimits]\n";

}  // namespace

Discovery_World::Discovery_World(const std::string& folder) : folder_(folder) {
  if (::geteuid() != 0) {
    problem_ = "only the superuser can make a network namespace";
    return;
  }
  // nsenter is needed only later, by Run_Beside_Avahi, but checking for it here makes a missing
  // program show before anything has been changed.
  for (const char* program : {dbus_program, avahi_program, unshare_program, nsenter_program}) {
    if (::access(program, X_OK) != 0) {
      problem_ = std::string(program) + " is missing: install dbus, avahi-daemon and util-linux";
      return;
    }
  }
  const std::string ip = Ip_Program();
  if (ip.empty()) {
    problem_ = "ip is missing: install iproute2";
    return;
  }
  // CUPS's backends may run as another user: the bus's socket must be reachable.
  ::chmod(folder_.c_str(), 0755);
  // thread-self rather than self, because self would name the main thread's namespace. The
  // descriptor is the way back for the destructor, so unshare is not tried when the open fails,
  // and O_CLOEXEC keeps it out of the programs started later.
  original_network_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (original_network_ < 0 || ::unshare(CLONE_NEWNET) != 0) {
    problem_ = std::string("cannot make a network namespace: ") + std::strerror(errno);
    return;
  }
  // Set at once, so that a failure in any later step still lets the destructor take the thread
  // back.
  entered_ = true;
  Run(ip, {"link", "set", "lo", "up"});
  // A veth end has a carrier only while its peer is up, so in the fallback np1 must be brought up
  // too, though nothing else uses it.
  if (Run(ip, {"link", "add", "np0", "type", "dummy"}).status != 0) {
    const Program_Run pair = Run(ip, {"link", "add", "np0", "type", "veth", "peer", "name", "np1"});
    if (pair.status != 0) {
      problem_ = "cannot make a dummy or a veth interface: " + pair.err;
      return;
    }
    Run(ip, {"link", "set", "np1", "up"});
  }
  for (const std::vector<std::string>& step :
       {std::vector<std::string>{"link", "set", "np0", "multicast", "on"},
        std::vector<std::string>{"addr", "add", std::string(address) + "/24", "dev", "np0"},
        std::vector<std::string>{"link", "set", "np0", "up"}}) {
    const Program_Run done = Run(ip, step);
    if (done.status != 0) {
      problem_ = "ip " + step[0] + " " + step[1] + " failed: " + done.err;
      return;
    }
  }

  if (!Start_Bus("bus", bus_)) return;
  // The value is copied before setenv, which may invalidate the pointer getenv gave. had_bus_
  // tells a variable that was unset from one that was empty, so that the destructor can restore
  // either state.
  const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  had_bus_ = previous != nullptr;
  if (previous) previous_bus_ = previous;
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", Bus_Address().c_str(), 1);
  bus_named_ = true;
  // The result needs no check here: a failure has already set problem_, and this is the last step.
  Start_Avahi("npworld", Bus_Address(), avahi_);
}

// The name gives both the configuration file and the socket: "bus" makes bus.conf and the socket
// bus in the folder. Bus_Address and Peer_Bus_Address spell out the same socket names and must
// change with them.
bool Discovery_World::Start_Bus(const std::string& name, std::unique_ptr<Program_Session>& bus) {
  const std::string configuration = folder_ + "/" + name + ".conf";
  Write_File(configuration, Bus_Configuration(folder_ + "/" + name));
  bus = std::make_unique<Program_Session>(Program_Call{
      .args = {"--config-file=" + configuration, "--nofork", "--nopidfile", "--print-address"},
      .dir = folder_,
      .time_limit_seconds = 590,
      .program = dbus_program});
  // The daemon prints its address as one line, so the first line end on its output means that
  // clients can connect.
  if (!bus->Read_Until([](const std::string& out) { return out.find('\n') != std::string::npos; },
                       std::chrono::seconds(10))) {
    problem_ = "dbus-daemon did not start: " + bus->Err();
    return false;
  }
  return true;
}

bool Discovery_World::Start_Peer() {
  if (!Start_Bus("peer-bus", peer_bus_)) return false;
  return Start_Avahi("nppeer", Peer_Bus_Address(), peer_avahi_);
}

// Both unshare, which is not told to fork, and the shell replace themselves by exec, so the
// session's process is avahi-daemon itself: Stop's signal reaches it, and Pid() leads
// Run_Beside_Avahi to its mount namespace. The folder must not lie under /run, where the tmpfs
// would hide the configuration and the bus's socket.
bool Discovery_World::Start_Avahi(const std::string& name, const std::string& bus,
                                  std::unique_ptr<Program_Session>& avahi) {
  const std::string configuration = folder_ + "/" + name + ".conf";
  std::string text = avahi_configuration;
  text.replace(text.find("npworld"), 7, name);
  // The peer only looks: the names and addresses of the link are the world's daemon's.
  if (name != "npworld") {
    // 10 is the length of "[publish]" and its line end, so the new line becomes the first of that
    // section. A key counts for the section it stands in.
    text.insert(text.find("[publish]\n") + 10, "disable-publishing=yes\n");
  }
  Write_File(configuration, text);
  // /run of its own: the pid file and the socket of this daemon are nobody else's.
  avahi = std::make_unique<Program_Session>(
      Program_Call{.args = {"--mount", "--propagation", "private", "/bin/sh", "-c",
                            "mount -t tmpfs tmpfs /run && mkdir /run/avahi-daemon && exec " +
                                std::string(avahi_program) + " -f " + configuration +
                                " --no-drop-root --no-chroot --no-rlimits"},
                   .dir = folder_,
                   .env = {{"DBUS_SYSTEM_BUS_ADDRESS", bus}},
                   .time_limit_seconds = 590,
                   .program = unshare_program});
  const std::string ready = "Server startup complete";
  if (!avahi->Read_Until(
          [&](const std::string& out) {
            return out.find(ready) != std::string::npos ||
                   avahi->Err().find(ready) != std::string::npos;
          },
          std::chrono::seconds(15))) {
    problem_ = "avahi-daemon did not start: " + avahi->Out() + avahi->Err();
    return false;
  }
  return true;
}

// The old daemon is stopped before the new one starts, so the two never hold the same host name at
// once. The new one has another pid and another mount namespace.
bool Discovery_World::Restart_Avahi() {
  if (avahi_) avahi_->Stop(SIGTERM);
  avahi_.reset();
  return Start_Avahi("npworld", Bus_Address(), avahi_);
}

Program_Run Discovery_World::Run_Beside_Avahi(const std::vector<std::string>& command,
                                              double time_limit_seconds) const {
  // Only the mount namespace is entered, since the network is already the caller's own. The "--"
  // keeps nsenter from reading the command's options as its own.
  std::vector<std::string> args = {"-t", std::to_string(avahi_ ? avahi_->Pid() : 0), "-m", "--"};
  args.insert(args.end(), command.begin(), command.end());
  return Run_Program({.args = std::move(args),
                      .dir = folder_,
                      .time_limit_seconds = time_limit_seconds,
                      .program = nsenter_program});
}

// Each avahi-daemon ends before the bus it is connected to, and the thread leaves the namespace
// last.
Discovery_World::~Discovery_World() {
  if (peer_avahi_) peer_avahi_->Stop(SIGTERM);
  if (peer_bus_) peer_bus_->Stop(SIGTERM);
  if (avahi_) avahi_->Stop(SIGTERM);
  if (bus_) bus_->Stop(SIGTERM);
  if (bus_named_ && had_bus_) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", previous_bus_.c_str(), 1);
  } else if (bus_named_) {
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
  if (entered_) ::setns(original_network_, CLONE_NEWNET);
  if (original_network_ >= 0) ::close(original_network_);
}

}  // namespace testing_support

// A private world for DNS-SD, made by a test and ended by it, from which no packet leaves the
// machine: the calling thread moves into a network namespace of its own that holds only `lo` and
// one multicast interface (a dummy, or a veth pair with both ends inside where the kernel has no
// dummy driver) with an address of a documentation range; a D-Bus system bus of the test's own
// (dbus-daemon with its own configuration, its socket in the world's folder); and an avahi-daemon
// on that bus with a configuration of its own, in a mount namespace of its own so that its pid
// file and socket are not the machine's. While the world stands, the test process's environment
// names its bus, so that every program the test starts from this thread (the printer, cupsd,
// avahi-browse, ippfind) is born in the namespace and reaches this daemon alone.
//
// Only the superuser can make it; Problem() says why a world could not be made.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/process.h"

namespace testing_support {

class Discovery_World {
 public:
  // Makes the world in `folder` (which must exist; the bus's socket goes there).
  explicit Discovery_World(const std::string& folder);
  ~Discovery_World();
  Discovery_World(const Discovery_World&) = delete;
  Discovery_World& operator=(const Discovery_World&) = delete;

  // Empty when the world stands, else why not.
  const std::string& Problem() const { return problem_; }

  // The multicast interface's address, and the name the daemon publishes for this machine.
  static constexpr const char* address = "192.0.2.10";
  static constexpr const char* host_name = "npworld.local";
  std::string Bus_Address() const { return "unix:path=" + folder_ + "/bus"; }

  // A second daemon, on a bus of its own, as another machine on the same link has: what it
  // finds is published elsewhere, not by itself (CUPS's dnssd backend lists no service that its
  // own daemon publishes). False, with Problem() set, when it does not come up.
  bool Start_Peer();
  std::string Peer_Bus_Address() const { return "unix:path=" + folder_ + "/peer-bus"; }

  // Ends the daemon and starts another on the same bus, as a restart does. False, with
  // Problem() set, when the new one does not come up.
  bool Restart_Avahi();

  // Runs `command` (a program's path and its arguments) in the daemon's mount namespace (where its
  // socket is, for the name lookups of nss-mdns), in the world, and waits for its end.
  Program_Run Run_Beside_Avahi(const std::vector<std::string>& command,
                               double time_limit_seconds = 60) const;

 private:
  bool Start_Bus(const std::string& name, std::unique_ptr<Program_Session>& bus);
  bool Start_Avahi(const std::string& name, const std::string& bus,
                   std::unique_ptr<Program_Session>& avahi);

  std::string folder_;
  std::string problem_;
  int original_network_ = -1;
  bool entered_ = false;
  std::string previous_bus_;
  bool had_bus_ = false;
  bool bus_named_ = false;  // the environment names this world's bus
  std::unique_ptr<Program_Session> bus_;
  std::unique_ptr<Program_Session> avahi_;
  std::unique_ptr<Program_Session> peer_bus_;
  std::unique_ptr<Program_Session> peer_avahi_;
};

}  // namespace testing_support

// DNS-SD: the running printer announced through the Avahi daemon (over the system D-Bus, found
// as every D-Bus client finds it), so that spoolers and desktops list it without being told its
// address. Three services under one name: _ipp._tcp (with its subtypes and TXT), _printer._tcp
// on port 0 (no LPD here, so that clients do not try one) and _http._tcp (the status page).
//
// Avahi's client library does all of it on a thread of its own (its threaded poll). A name taken
// on the network is renamed as Avahi proposes; a daemon that is absent, or that restarts, is no
// failure: the services are published once it is there. Stop_Announcing withdraws them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace network {

struct Txt_Pair {
  std::string key;
  std::string value;
};

struct Announcement {
  std::string name;     // the service name wanted
  std::string address;  // the address the server listens on: where the services are published
  std::uint16_t port = 0;
  // The TXT record of _ipp._tcp, for the host name that Avahi publishes ("host.local").
  std::function<std::vector<Txt_Pair>(const std::string& host)> ipp_txt;
  // The _ipp._tcp subtypes besides _print: _universal, for a printer that takes PDF or raster.
  bool universal = false;
};

// What the announcement tells its owner, on Avahi's thread.
struct Announce_Reports {
  // The name Avahi registered the services under: the name wanted, or the one it proposed
  // when that was taken.
  std::function<void(const std::string& name)> registered;
  // The machine's name as Avahi publishes it ("host.local"), whenever it is learnt or changes.
  std::function<void(const std::string& host)> host;
  // Why nothing is published, for a person ("the Avahi daemon is not running"); once for each
  // reason in the life of the process.
  std::function<void(const std::string& why)> not_announced;
};

// Starts announcing. Returns once the daemon has been asked: the host name has then been
// reported when the daemon answered, and the lack of one when it did not. One announcement at a
// time.
void Start_Announcing(Announcement announcement, Announce_Reports reports);

// Withdraws the services and ends Avahi's thread. Nothing happens when none was started.
void Stop_Announcing();

}  // namespace network

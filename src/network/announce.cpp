#include "network/announce.h"

#include <arpa/inet.h>
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "network/server.h"

// ThreadSanitizer sees libdbus (under Avahi's client) take two locks of its own in one order
// when a client is made and in the other when it is freed, on the same thread, under the one
// lock of Start_Announcing and Stop_Announcing: no two threads ever hold them at once here.
#if defined(__SANITIZE_THREAD__)
#define NETPRINTER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define NETPRINTER_THREAD_SANITIZER 1
#endif
#endif
#ifdef NETPRINTER_THREAD_SANITIZER
extern "C" const char* __tsan_default_suppressions() { return "deadlock:libdbus-1.so\n"; }
#endif

namespace network {
namespace {

const char* const not_running = "the Avahi daemon is not running";
// How often a client that could not reach the system bus at all tries again.
constexpr AvahiUsec reconnect_usec = 5 * 1000 * 1000;
// How many names Avahi may propose in a row for one that is taken.
constexpr int max_renames = 100;

struct Announcer {
  Announcement wanted;
  Announce_Reports reports;
  std::string name;  // the name the services are registered under, or will be
  AvahiIfIndex interface = AVAHI_IF_UNSPEC;
  AvahiProtocol protocol = AVAHI_PROTO_UNSPEC;
  bool loopback = false;  // published on the loopback interface only
  AvahiThreadedPoll* poll = nullptr;
  // Everything below is touched by Avahi's callbacks on its thread, or before it starts and
  // after it has stopped.
  AvahiClient* client = nullptr;
  AvahiEntryGroup* group = nullptr;      // owned by the client
  AvahiServiceBrowser* check = nullptr;  // owned by the client: is the loopback published?
  AvahiTimeout* reconnect = nullptr;     // owned by the poll
  std::set<std::string> said;            // the reasons reported already
};

std::mutex announcer_lock;  // Start and Stop may come from the console's thread and a signal's
std::unique_ptr<Announcer> announcer;

void Stop_Locked() {
  if (!announcer) return;
  avahi_threaded_poll_stop(announcer->poll);
  // Freeing the client withdraws its services.
  if (announcer->client) avahi_client_free(announcer->client);
  avahi_threaded_poll_free(announcer->poll);
  announcer.reset();
}

void Say(Announcer& a, const std::string& why) {
  if (!a.said.insert(why).second) return;
  if (a.reports.not_announced) a.reports.not_announced(why);
}

// Where a server on `address` is reached: every interface for the wildcard, the loopback
// interface for a loopback address, the interface that holds an address of this machine.
void Choose_Interface(Announcer& a) {
  const std::string& address = a.wanted.address;
  in_addr v4{};
  in6_addr v6{};
  const bool is_v4 = ::inet_pton(AF_INET, address.c_str(), &v4) == 1;
  const bool is_v6 = !is_v4 && ::inet_pton(AF_INET6, address.c_str(), &v6) == 1;
  if (is_v4) a.protocol = AVAHI_PROTO_INET;
  if (is_v6) a.protocol = AVAHI_PROTO_INET6;
  if (Is_Wildcard_Address(address)) return;
  if (Is_Loopback_Address(address)) {
    a.loopback = true;
    a.interface = static_cast<AvahiIfIndex>(::if_nametoindex("lo"));
    if (a.interface == 0) a.interface = AVAHI_IF_UNSPEC;
    return;
  }
  if (!is_v4 && !is_v6) return;  // a name: wherever Avahi publishes
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr) continue;
    const bool same =
        (is_v4 && entry->ifa_addr->sa_family == AF_INET &&
         std::memcmp(&reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, &v4,
                     sizeof v4) == 0) ||
        (is_v6 && entry->ifa_addr->sa_family == AF_INET6 &&
         std::memcmp(&reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr, &v6,
                     sizeof v6) == 0);
    if (same) {
      a.interface = static_cast<AvahiIfIndex>(::if_nametoindex(entry->ifa_name));
      break;
    }
  }
  ::freeifaddrs(list);
}

void Connect(Announcer& a);
void Register(Announcer& a);

void Rename(Announcer& a) {
  char* proposed = avahi_alternative_service_name(a.name.c_str());
  if (proposed) a.name = proposed;
  avahi_free(proposed);
}

// Adds the three services under the current name; an Avahi error code, 0 when all went in.
int Add_Services(Announcer& a) {
  const char* name = a.name.c_str();
  const std::string host = a.client ? avahi_client_get_host_name_fqdn(a.client) : "";
  AvahiStringList* txt = nullptr;
  if (a.wanted.ipp_txt) {
    for (const Txt_Pair& pair : a.wanted.ipp_txt(host)) {
      txt = avahi_string_list_add_pair(txt, pair.key.c_str(), pair.value.c_str());
    }
  }
  txt = avahi_string_list_reverse(txt);
  int error =
      avahi_entry_group_add_service_strlst(a.group, a.interface, a.protocol, AvahiPublishFlags(0),
                                           name, "_ipp._tcp", nullptr, nullptr, a.wanted.port, txt);
  avahi_string_list_free(txt);
  if (error < 0) return error;
  for (const char* subtype : {"_print._sub._ipp._tcp", "_universal._sub._ipp._tcp"}) {
    if (subtype[1] == 'u' && !a.wanted.universal) continue;
    error = avahi_entry_group_add_service_subtype(a.group, a.interface, a.protocol,
                                                  AvahiPublishFlags(0), name, "_ipp._tcp", nullptr,
                                                  subtype);
    if (error < 0) return error;
  }
  // Port 0: no LPD is served here.
  error = avahi_entry_group_add_service(a.group, a.interface, a.protocol, AvahiPublishFlags(0),
                                        name, "_printer._tcp", nullptr, nullptr, 0, nullptr);
  if (error < 0) return error;
  error =
      avahi_entry_group_add_service(a.group, a.interface, a.protocol, AvahiPublishFlags(0), name,
                                    "_http._tcp", nullptr, nullptr, a.wanted.port, nullptr);
  if (error < 0) return error;
  return avahi_entry_group_add_service_subtype(a.group, a.interface, a.protocol,
                                               AvahiPublishFlags(0), name, "_http._tcp", nullptr,
                                               "_printer._sub._http._tcp");
}

void On_Check(AvahiServiceBrowser* browser, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent event,
              const char* name, const char*, const char*, AvahiLookupResultFlags flags,
              void* data) {
  Announcer& a = *static_cast<Announcer*>(data);
  if (browser != a.check) return;
  if (event == AVAHI_BROWSER_NEW && name && a.name == name &&
      (flags & AVAHI_LOOKUP_RESULT_OUR_OWN)) {
    avahi_service_browser_free(a.check);
    a.check = nullptr;
    if (a.reports.registered) a.reports.registered(a.name);
  } else if (event == AVAHI_BROWSER_ALL_FOR_NOW || event == AVAHI_BROWSER_FAILURE) {
    // The daemon keeps off the loopback interface: what is published there nobody sees, and
    // publishing it elsewhere would show a printer that only this machine can reach.
    avahi_service_browser_free(a.check);
    a.check = nullptr;
    avahi_entry_group_reset(a.group);
    Say(a, "the Avahi daemon does not publish on the loopback interface");
  }
}

void On_Group(AvahiEntryGroup* group, AvahiEntryGroupState state, void* data) {
  Announcer& a = *static_cast<Announcer*>(data);
  a.group = group;
  switch (state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
      if (!a.loopback) {
        if (a.reports.registered) a.reports.registered(a.name);
        break;
      }
      if (a.check) avahi_service_browser_free(a.check);
      a.check = avahi_service_browser_new(a.client, a.interface, a.protocol, "_ipp._tcp", nullptr,
                                          AvahiLookupFlags(0), On_Check, &a);
      if (!a.check) Say(a, avahi_strerror(avahi_client_errno(a.client)));
      break;
    case AVAHI_ENTRY_GROUP_COLLISION:
      // Another machine has the name: take the one Avahi proposes.
      Rename(a);
      avahi_entry_group_reset(group);
      Register(a);
      break;
    case AVAHI_ENTRY_GROUP_FAILURE:
      Say(a, avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
      break;
    case AVAHI_ENTRY_GROUP_UNCOMMITED:
    case AVAHI_ENTRY_GROUP_REGISTERING: break;
  }
}

void Register(Announcer& a) {
  if (!a.client) return;
  if (!a.group) a.group = avahi_entry_group_new(a.client, On_Group, &a);
  if (!a.group) {
    Say(a, avahi_strerror(avahi_client_errno(a.client)));
    return;
  }
  if (!avahi_entry_group_is_empty(a.group)) return;
  int error = 0;
  for (int tries = 0; tries < max_renames; ++tries) {
    error = Add_Services(a);
    // A name taken by another program on this machine is refused at once.
    if (error != AVAHI_ERR_COLLISION) break;
    avahi_entry_group_reset(a.group);
    Rename(a);
  }
  if (error >= 0) error = avahi_entry_group_commit(a.group);
  if (error < 0) {
    avahi_entry_group_reset(a.group);
    Say(a, avahi_strerror(error));
  }
}

void On_Reconnect(AvahiTimeout*, void* data) {
  Announcer& a = *static_cast<Announcer*>(data);
  if (a.client) avahi_client_free(a.client);  // its group and browser with it
  a.client = nullptr;
  a.group = nullptr;
  a.check = nullptr;
  Connect(a);
}

void Reconnect_After(Announcer& a, AvahiUsec usec) {
  const AvahiPoll* api = avahi_threaded_poll_get(a.poll);
  timeval when{};
  avahi_elapse_time(&when, 0, 0);
  avahi_timeval_add(&when, usec);
  if (a.reconnect) {
    api->timeout_update(a.reconnect, &when);
  } else {
    a.reconnect = api->timeout_new(api, &when, On_Reconnect, &a);
  }
}

void On_Client(AvahiClient* client, AvahiClientState state, void* data) {
  Announcer& a = *static_cast<Announcer*>(data);
  a.client = client;
  switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
      if (a.reports.host) a.reports.host(avahi_client_get_host_name_fqdn(client));
      Register(a);
      break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
      // The daemon is choosing the machine's name anew: the services follow once it runs.
      if (a.group) avahi_entry_group_reset(a.group);
      break;
    case AVAHI_CLIENT_CONNECTING: Say(a, not_running); break;
    case AVAHI_CLIENT_FAILURE:
      // The daemon went away (it restarts, or the bus did): start again with a new client,
      // which waits for the daemon to come back. Not from within this callback, which may come
      // while the client is still being made.
      if (avahi_client_errno(client) != AVAHI_ERR_DISCONNECTED) {
        Say(a, avahi_strerror(avahi_client_errno(client)));
      }
      Reconnect_After(a, 0);
      break;
  }
}

void Connect(Announcer& a) {
  int error = 0;
  AvahiClient* made = avahi_client_new(avahi_threaded_poll_get(a.poll), AVAHI_CLIENT_NO_FAIL,
                                       On_Client, &a, &error);
  a.client = made;
  if (made) return;
  a.group = nullptr;
  a.check = nullptr;
  // No system bus to reach the daemon through: look again now and then.
  Say(a, error == AVAHI_ERR_ACCESS_DENIED || error == AVAHI_ERR_NOT_PERMITTED
             ? avahi_strerror(error)
             : not_running);
  Reconnect_After(a, reconnect_usec);
}

}  // namespace

void Start_Announcing(Announcement wanted, Announce_Reports reports) {
  std::lock_guard<std::mutex> hold(announcer_lock);
  Stop_Locked();
  auto made = std::make_unique<Announcer>();
  made->wanted = std::move(wanted);
  made->reports = std::move(reports);
  made->name = made->wanted.name;
  Choose_Interface(*made);
  made->poll = avahi_threaded_poll_new();
  if (!made->poll) {
    Say(*made, avahi_strerror(AVAHI_ERR_NO_MEMORY));
    return;
  }
  // The first answers come on this thread, before Avahi's own starts.
  Connect(*made);
  if (avahi_threaded_poll_start(made->poll) < 0) {
    if (made->client) avahi_client_free(made->client);
    avahi_threaded_poll_free(made->poll);
    Say(*made, "Avahi's thread cannot be started");
    return;
  }
  announcer = std::move(made);
}

void Stop_Announcing() {
  std::lock_guard<std::mutex> hold(announcer_lock);
  Stop_Locked();
}

}  // namespace network

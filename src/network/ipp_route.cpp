#include "network/ipp_route.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "network/ipp_desk.h"
#include "network/ipp_service.h"

namespace ipp {
namespace {

// How long a request's work may wait for its turn and its locks, and what is kept of its
// deadline for sending the answer.
constexpr std::chrono::seconds desk_patience{3};
constexpr std::chrono::milliseconds answer_margin{250};

network::Answer Ipp_Answer(std::string bytes) {
  if (bytes.empty()) return {500, "text/plain; charset=utf-8", "the answer could not be made\n"};
  return {200, "application/ipp", std::move(bytes)};
}

bool Is_Ipp(std::string_view content_type) {
  const std::string_view type = content_type.substr(0, content_type.find(';'));
  if (type.size() != 15) return false;
  for (std::size_t i = 0; i < type.size(); ++i) {
    const char c =
        type[i] >= 'A' && type[i] <= 'Z' ? static_cast<char>(type[i] - 'A' + 'a') : type[i];
    if (c != "application/ipp"[i]) return false;
  }
  return true;
}

}  // namespace

network::Route Ipp_Route() {
  network::Route route;
  route.path = printer_path;
  route.methods = {"POST"};
  route.body_limit = body_limit;
  route.take_body = [](const network::Request_Head& head, std::string body, network::Reply reply) {
    if (!Is_Ipp(head.content_type)) {
      reply({415, "text/plain; charset=utf-8", "this path takes application/ipp\n"});
      return;
    }
    Step step = Take_Request(std::move(body));
    if (!step.later) {
      reply(Ipp_Answer(std::move(step.answer)));
      return;
    }
    // The work waits for its turn and for the locks a few seconds at most, and never past the
    // request's deadline (less a moment to send the answer).
    const auto deadline =
        std::min(std::chrono::steady_clock::now() + desk_patience, head.deadline - answer_margin);
    const std::function<void()> dropped = step.dropped ? std::move(step.dropped) : [] {};
    Hand_To_Desk(
        [later = std::move(step.later), reply, deadline]() { reply(Ipp_Answer(later(deadline))); },
        [refused = std::move(step.refused), reply, dropped]() {
          dropped();
          reply(Ipp_Answer(refused));
        },
        [busy = std::move(step.busy), reply, dropped]() {
          dropped();
          reply(Ipp_Answer(busy));
        },
        deadline);
  };
  return route;
}

}  // namespace ipp

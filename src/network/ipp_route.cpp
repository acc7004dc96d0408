#include "network/ipp_route.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "network/ipp_desk.h"
#include "network/ipp_jobs.h"
#include "network/ipp_service.h"
#include "network/reached_as.h"
#include "platform/clock.h"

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

// Case and parameters do not matter: "Application/IPP; charset=utf-8" is cut at the semicolon to
// 15 characters and matches.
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

// Hands a request's step to the desk when it has work that must not run on the server's thread,
// and answers it.
void Answer_Step(Step step, const network::Request_Head& head, const network::Reply& reply) {
  if (!step.later) {
    reply(Ipp_Answer(std::move(step.answer)));
    return;
  }
  // The work waits for its turn and for the locks a few seconds at most, and never past the
  // request's deadline (less a moment to send the answer).
  const auto deadline =
      std::min(platform::Steady_Now() + desk_patience, head.deadline - answer_margin);
  const std::function<void()> dropped = step.dropped ? std::move(step.dropped) : [] {};
  Hand_To_Desk(
      [later = std::move(step.later), reply, deadline, host = std::string(head.host)]() {
        // The answer is made on the desk's thread: the URIs it gives name the request's host.
        const network::Reached_As reached(host);
        reply(Ipp_Answer(later(deadline)));
      },
      [refused = std::move(step.refused), reply, dropped]() {
        dropped();
        reply(Ipp_Answer(refused));
      },
      [busy = std::move(step.busy), reply, dropped]() {
        dropped();
        reply(Ipp_Answer(busy));
      },
      deadline);
}

// The body of one POST, taken as it comes: a document goes to its spool file piece by piece.
class Ipp_Taker : public network::Body_Taker {
 public:
  Ipp_Taker(std::string_view host, std::int64_t addressed_job)
      : host_(host), request_(addressed_job) {}

  std::optional<network::Answer> Take(std::string_view piece) override {
    const network::Reached_As reached(host_);
    if (std::optional<std::string> answer = request_.Take(piece)) {
      return Ipp_Answer(std::move(*answer));
    }
    return std::nullopt;
  }

  void Finish(const network::Request_Head& head, network::Reply reply) override {
    const network::Reached_As reached(host_);
    Answer_Step(request_.Finish(), head, reply);
  }

 private:
  std::string host_;  // the host the request came in on, for the URIs of the answer
  Incoming_Request request_;
};

// A request that is not IPP is refused before any of its body is taken.
class Refusing_Taker : public network::Body_Taker {
 public:
  std::optional<network::Answer> Take(std::string_view) override { return Refusal(); }
  void Finish(const network::Request_Head&, network::Reply reply) override { reply(Refusal()); }

 private:
  static network::Answer Refusal() {
    return {415, "text/plain; charset=utf-8", "this path takes application/ipp\n"};
  }
};

// A path below the printer's that names no job of it.
class Not_Found_Taker : public network::Body_Taker {
 public:
  std::optional<network::Answer> Take(std::string_view) override { return Not_Found(); }
  void Finish(const network::Request_Head&, network::Reply reply) override { reply(Not_Found()); }

 private:
  static network::Answer Not_Found() { return {404, "text/plain; charset=utf-8", "not found\n"}; }
};

// The job number of a job's path ("/ipp/print/35"), 0 for the printer's own path or "/", or -1
// for a path that names no job.
std::int64_t Job_Of_Path(std::string_view path) {
  if (path == printer_path || path == "/") return 0;
  const std::int64_t number = Job_Number_Of(("ipp://localhost" + std::string(path)).c_str());
  return number > 0 ? number : -1;
}

network::Route Route_At(const char* path, bool and_below) {
  network::Route route;
  route.path = path;
  route.and_below = and_below;
  route.methods = {"POST"};
  route.body_limit = body_limit;
  route.stream_body =
      [](const network::Request_Head& head) -> std::unique_ptr<network::Body_Taker> {
    const std::int64_t job = Job_Of_Path(head.path);
    if (job < 0) return std::make_unique<Not_Found_Taker>();
    if (!Is_Ipp(head.content_type)) return std::make_unique<Refusing_Taker>();
    return std::make_unique<Ipp_Taker>(head.host, job);
  };
  return route;
}

}  // namespace

network::Route Ipp_Route() { return Route_At(printer_path, true); }

network::Route Ipp_Root_Route() {
  // "/" is the status page's too: a POST that is no IPP is refused as the page refuses it.
  network::Route route = Route_At("/", false);
  route.takes_type = Is_Ipp;
  return route;
}

}  // namespace ipp

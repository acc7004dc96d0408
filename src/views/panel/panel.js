// The status page: reads /status.json a few times a second and shows it. Every name reaches the
// page as text (textContent), never as markup.
"use strict";

const poll_ms = 400;

function $(id) { return document.getElementById(id); }

function Text(element, text) {
  if (element.textContent !== text) element.textContent = text;
}

function Item(text, extra_class) {
  const li = document.createElement("li");
  li.textContent = text;
  if (extra_class) li.className = extra_class;
  return li;
}

function Tag(kind) {
  const span = document.createElement("span");
  span.className = "tag " + kind;
  span.textContent = kind;
  return span;
}

// The list's items, put in one by one (a spread of a very long list would overflow the call).
function Replace_Children(list, items) {
  const fragment = document.createDocumentFragment();
  for (const item of items) fragment.appendChild(item);
  list.replaceChildren(fragment);
}

// A long list shows its first names and how many more there are: a registry of a million users
// fits in the data but not on a page.
const list_shown = 500;

function Names_Shown(names, item_of = name => Item(name, "")) {
  const items = names.slice(0, list_shown).map(item_of);
  if (names.length > list_shown) {
    const more = names.length - list_shown;
    items.push(Item("\u2026 and " + more + " more", "more"));
  }
  return items;
}

function Show_Gauge(id, value, limit, unit) {
  const gauge = $(id + "-gauge");
  const share = limit > 0 ? Math.max(0, Math.min(1, value / limit)) : 0;
  gauge.querySelector(".level").style.strokeDasharray = (share * 100).toFixed(1) + " 100";
  gauge.classList.toggle("low", share < 0.2);
  // A dash of length 0 would still draw its round end as a dot.
  gauge.classList.toggle("empty", share === 0);
  Text($(id + "-value"), value + " / " + limit + " " + unit);
}

function Show_Stock(stock) {
  if (!stock) {
    for (const id of ["ink", "paper"]) {
      $(id + "-gauge").classList.add("empty");
      Text($(id + "-value"), "unknown");
    }
    return;
  }
  Show_Gauge("ink", stock.ink, stock.ink_limit, "units");
  Show_Gauge("paper", stock.paper, stock.paper_limit, "sheets");
}

function Show_Slot(worker) {
  const slot = $("slot-" + worker.slot);
  const state = !worker.busy ? "idle" : worker.stopped ? "stopped" : "printing";
  slot.dataset.state = state;
  Text(slot.querySelector(".state"), state);
  if (!worker.busy) return;
  Text(slot.querySelector(".file"), worker.file);
  Text(slot.querySelector(".user"), worker.user);
  const page = Math.min(worker.pages_done + 1, Math.max(worker.pages, 1));
  Text(slot.querySelector(".pages"), "page " + page + " of " + worker.pages);
  const share = worker.bytes > 0 ? worker.bytes_done / worker.bytes : 0;
  slot.querySelector(".fill").style.width = (Math.min(1, share) * 100).toFixed(1) + "%";
}

// The queue, oldest first; a name that no running worker is printing is waiting.
function Show_Queue(queue, workers, admissible) {
  const list = $("queue");
  if (!queue) {
    Replace_Children(list, []);
    Text($("queue-count"), "(unreadable)");
    Text($("admissible"), "");
    return;
  }
  const printing = workers.filter(w => w.busy && !w.stopped).map(w => w.file);
  Replace_Children(list, Names_Shown(queue, name => {
    const li = Item(name, "");
    const at = printing.indexOf(name);
    if (at >= 0) {
      printing.splice(at, 1);
      li.appendChild(Tag("printing"));
      li.className = "printing";
    } else {
      li.appendChild(Tag("waiting"));
      li.className = "waiting";
    }
    return li;
  }));
  Text($("queue-count"), "(" + queue.length + ")");
  Text($("admissible"), admissible === null ? "" :
       "admits " + admissible + (admissible === 1 ? " more job" : " more jobs"));
}

function Show_Users(users) {
  Replace_Children($("users"), Names_Shown(users || []));
  Text($("users-count"), users ? "(" + users.length + ")" : "(unreadable)");
}

function Describe(event) {
  switch (event.event) {
    case "admitted":
      return event.id + " printing " + event.file + ": ink " + event.ink + ", paper " + event.pages +
             (event.charged ? "" : " (waiting for a worker)");
    case "refused":
      return event.id + " " + (event.command !== undefined ? "command " + event.command
                                                           : event.file) +
             ": " + event.reason.replace(/_/g, " ");
    case "done":
      return event.id + " " + event.file + ": ink " + event.ink + ", " + event.pages + " pages";
    case "stopped": return event.user + " " + event.file + " stopped by " + event.id;
    case "unprinted": return event.id + " " + event.file + ": " + event.reason;
    case "refill":
      return event.id + " " + event.consumable + " " + (event.added < 0 ? "" : "+") + event.added +
             " (asked " + event.asked +
             ") = " + event.stock + (event.full ? ", full" : "");
    case "add": return event.id + " added " + event.user + (event.found ? ": already there" : "");
    case "delete": return event.id + " removed " + event.user + (event.found ? "" : ": not there");
    default: return event.id;
  }
}

function Show_Events(events) {
  Replace_Children($("events"), events.map(event => {
    const li = document.createElement("li");
    li.dataset.kind = event.event;
    const time = document.createElement("span");
    time.className = "time";
    time.textContent = event.time.slice(11, 19);
    const kind = document.createElement("span");
    kind.className = "kind";
    kind.textContent = event.event;
    const what = document.createElement("span");
    what.className = "what";
    what.textContent = Describe(event);
    li.append(time, kind, what);
    return li;
  }));
}

function Show_Problems(problems) {
  $("problems-card").hidden = problems.length === 0;
  Replace_Children($("problems"), problems.map(p => Item(p.file + ": " + p.problem, "")));
}

function Show(status) {
  Show_Stock(status.stock);
  status.workers.forEach(Show_Slot);
  Show_Queue(status.queue, status.workers, status.admissible);
  Show_Users(status.users);
  Show_Events(status.events);
  Show_Problems(status.problems);
}

async function Poll() {
  try {
    const response = await fetch("/status.json", {cache: "no-store"});
    if (!response.ok) throw new Error("HTTP " + response.status);
    Show(await response.json());
    $("connection").classList.remove("lost");
    Text($("connection"), "live, updated " + new Date().toLocaleTimeString());
  } catch (error) {
    $("connection").classList.add("lost");
    Text($("connection"), "no answer from the printer (" + error.message + ")");
  }
  setTimeout(Poll, poll_ms);
}

Poll();

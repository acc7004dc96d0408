// The status page: reads /status.json a few times a second and shows it. Every name reaches the
// page as text (textContent), never as markup. What is on the page is changed in place, element
// by element and only where it differs, so that text a viewer has selected stays selected.
"use strict";

const poll_ms = 400;
// A poll that has no answer after this long counts as no answer.
const answer_ms = 2000;

function $(id) { return document.getElementById(id); }

function Text(element, text) {
  if (element.textContent !== text) element.textContent = text;
}

function Attribute(element, name, value) {
  if (element.getAttribute(name) !== value) element.setAttribute(name, value);
}

function Element(kind, class_name) {
  const element = document.createElement(kind);
  if (class_name) element.className = class_name;
  return element;
}

// Makes the children of `list` stand for `items`, in order. A child is kept for the item of the
// same key (key_of), made for a new one (make) and brought up to date (update); children whose
// key is gone are removed before any is placed, so that a child that stays is never moved.
const keys = new WeakMap();
function Sync(list, items, key_of, make, update) {
  const wanted = new Map();
  const seen = new Map();
  const item_keys = items.map((item, i) => {
    // Two items alike get keys of their own.
    const base = key_of(item, i);
    const n = (seen.get(base) || 0) + 1;
    seen.set(base, n);
    const key = base + "\u0000" + n;
    wanted.set(key, null);
    return key;
  });
  const kept = new Map();
  for (const child of Array.from(list.children)) {
    const key = keys.get(child);
    if (key !== undefined && wanted.has(key) && !kept.has(key)) {
      kept.set(key, child);
    } else {
      child.remove();
    }
  }
  items.forEach((item, i) => {
    let child = kept.get(item_keys[i]);
    if (!child) {
      child = make(item);
      keys.set(child, item_keys[i]);
    }
    update(child, item, i);
    if (list.children[i] !== child) list.insertBefore(child, list.children[i] || null);
  });
}

// ---- The printer's clock ------------------------------------------------------------------------
// Every time is shown as the printer's clock shows it, 24-hour, with the date when it is not the
// printer's today. Times come as "YYYY-MM-DDTHH:MM:SS+HH:MM", the printer's local time.

let last_answer = null;  // {time, offset, at}: the printer's time of the last answer, and when
                         // (performance.now()) it came

// The printer's date now, "YYYY-MM-DD", from its last answer and the time gone since.
function Printer_Today() {
  if (!last_answer) return "";
  const utc = Date.parse(last_answer.time) + (performance.now() - last_answer.at);
  if (Number.isNaN(utc)) return last_answer.time.slice(0, 10);
  return new Date(utc + last_answer.offset * 60000).toISOString().slice(0, 10);
}

function Clock(time) {
  if (typeof time !== "string" || time.length < 19) return "";
  const hms = time.slice(11, 19);
  return time.slice(0, 10) === Printer_Today() ? hms : time.slice(0, 10) + " " + hms;
}

function Duration(seconds) {
  const d = Math.floor(seconds / 86400);
  const h = Math.floor(seconds % 86400 / 3600);
  const m = Math.floor(seconds % 3600 / 60);
  const two = n => String(n).padStart(2, "0");
  if (d > 0) return d + " d " + h + " h";
  if (h > 0) return h + " h " + two(m) + " min";
  if (m > 0) return m + " min";
  return seconds + " s";
}

// ---- The overall state ----------------------------------------------------------------------------

const alert_words = {
  unreadable_files: "Cannot read its files",
  out_of_paper: "Out of paper",
  out_of_ink: "Out of ink",
  low_paper: "Low paper",
  low_ink: "Low ink",
};
const stopping_alerts = ["unreadable_files", "out_of_paper", "out_of_ink"];

// One state at the top, what matters most: an alert that keeps the printer from printing, then
// printing, then a low stock, then ready. The other alerts follow it in words.
function Show_Overall(printer) {
  const alerts = printer.alerts || [];
  const stopping = alerts.find(a => stopping_alerts.includes(a));
  let level, headline;
  if (stopping) {
    level = "error";
    headline = alert_words[stopping];
  } else if (printer.state === "printing") {
    level = "busy";
    headline = "Printing";
  } else if (alerts.length > 0) {
    level = "warn";
    headline = alert_words[alerts[0]] || alerts[0];
  } else {
    level = "ok";
    headline = "Ready";
  }
  const more = alerts.map(a => alert_words[a] || a).filter(word => word !== headline);
  if (stopping && printer.state === "printing") more.unshift("printing");
  const lock = printer.folder_lock;
  if (lock) {
    more.push("its folder is locked by process " + lock.pid +
              (lock.activity ? " (" + lock.activity + ")" : ""));
  }
  Set_Overall(level, headline, more.join(", "));
}

const level_icons = {ok: "\u2713", busy: "\u25B6", warn: "\u26A0", error: "\u2716", lost: "\u2298"};

function Set_Overall(level, headline, more) {
  const overall = $("overall");
  Attribute(overall, "data-level", level);
  Text(overall.querySelector(".icon"), level_icons[level] || "\u2026");
  Text($("overall-state"), headline);
  Text($("overall-more"), more ? "(" + more + ")" : "");
}

// ---- The cards ----------------------------------------------------------------------------------

function Show_Gauge(id, value, limit, unit) {
  const gauge = $(id + "-gauge");
  const share = limit > 0 ? Math.max(0, Math.min(1, value / limit)) : 0;
  const dash = (share * 100).toFixed(1) + " 100";
  const level = gauge.querySelector(".level");
  if (level.style.strokeDasharray !== dash) level.style.strokeDasharray = dash;
  const low = share < 0.2;
  gauge.classList.toggle("low", low);
  // A dash of length 0 would still draw its round end as a dot.
  gauge.classList.toggle("empty", share === 0);
  Text($(id + "-value"), value + " / " + limit + " " + unit);
  // Low and empty are told in words, not by the colour alone.
  Text($(id + "-word"), value <= 0 ? "\u26A0 empty" : low ? "\u26A0 low" : "");
}

function Show_Stock(stock) {
  if (!stock) {
    for (const id of ["ink", "paper"]) {
      $(id + "-gauge").classList.add("empty");
      Text($(id + "-value"), "unknown");
      Text($(id + "-word"), "");
    }
    return;
  }
  Show_Gauge("ink", stock.ink, stock.ink_limit, "units");
  Show_Gauge("paper", stock.paper, stock.paper_limit, "sheets");
}

function Show_Slot(worker, answered) {
  const slot = $("slot-" + worker.slot);
  const state = !worker.busy ? "idle" : worker.stopped ? "stopped" : "printing";
  Attribute(slot, "data-state", state);
  // Without an answer the slot says what it was last seen doing, not what it does.
  Text(slot.querySelector(".state"), answered ? state : "no answer (last seen " + state + ")");
  if (!worker.busy) return;
  Text(slot.querySelector(".file"), worker.file);
  Text(slot.querySelector(".user"), worker.user);
  const page = Math.min(worker.pages_done + 1, Math.max(worker.pages, 1));
  const pages_text = "page " + page + " of " + worker.pages;
  Text(slot.querySelector(".pages"), pages_text);
  const share = worker.bytes > 0 ? Math.min(1, worker.bytes_done / worker.bytes) : 0;
  const width = (share * 100).toFixed(1) + "%";
  const fill = slot.querySelector(".fill");
  if (fill.style.width !== width) fill.style.width = width;
  const bar = slot.querySelector(".bar");
  Attribute(bar, "aria-valuenow", String(Math.round(share * 100)));
  Attribute(bar, "aria-valuetext", pages_text);
}

// The jobs, from the printer's job table: those that wait or print, at their places in the wait
// queue, and the ones that ended last, newest first. A job whose owner process has ended, or a
// queue entry that no job claims, is lost: it will never print, so it is never called waiting.
// A row: the job's number; its file with the ID that asked below it; its state with the pages
// printed of its pages and what more there is to say below it.
function Job_Row() {
  const row = Element("tr");
  const file = Element("td", "file");
  file.append(Element("span", "name"), Element("span", "id"));
  const state = Element("td", "state");
  state.append(Element("span", "tag"), Element("span", "pages"), Element("span", "detail"));
  row.append(Element("td", "n"), file, state);
  return row;
}

const lost_reasons = {
  owner_ended: "left by a process that has ended",
  unclaimed: "no job claims this queue entry",
};

function Job_Detail(job, time_key) {
  const words = [];
  if (job.state === "waiting") {
    words.push(job.waiting_for === "slot" || !job.waiting_for ? "for a slot"
                                                              : "for " + job.waiting_for);
  }
  if (job.state === "lost") words.push(lost_reasons[job.reason] || job.reason || "");
  if (job.slot !== undefined) words.push("slot " + job.slot);
  if (job.via === "ipp") words.push("over IPP");
  if (job[time_key]) words.push((time_key === "ended" ? "ended " : "admitted ") +
                                Clock(job[time_key]));
  return words.join(", ");
}

function Show_Job_List(list_id, jobs, time_key) {
  Sync($(list_id), jobs,
       job => (job.number === null ? "entry " + job.position + " " + job.file : "#" + job.number),
       Job_Row, (row, job) => {
    Attribute(row, "class", job.state);
    Text(row.children[0], job.number === null ? "" : "#" + job.number);
    // A network client's job shows the name it was given, not its spool file's.
    Text(row.children[1].firstChild,
         job.name === undefined ? job.file : "\u201c" + job.name + "\u201d");
    Text(row.children[1].lastChild, job.user === undefined ? "" : job.user);
    const [tag, pages, detail] = row.children[2].children;
    Attribute(tag, "class", "tag " + job.state);
    Text(tag, job.state);
    Text(pages, job.pages === undefined ? "" :
         job.pages_done + " of " + job.pages + (job.pages === 1 ? " page" : " pages"));
    Text(detail, Job_Detail(job, time_key));
  });
}

function Show_Jobs(status) {
  const jobs = status.jobs || [];
  Show_Job_List("jobs", jobs, "admitted");
  const count = status.queue_count;
  Text($("jobs-count"), status.jobs === null ? "(job table unreadable)" :
       count === null ? "(queue unreadable)" : "(" + count + " in the queue)");
  const listed = jobs.filter(job => job.position !== null).length;
  Text($("jobs-more"), count !== null && count > listed ?
       "\u2026 and " + (count - listed) + " more in the queue" : "");
  const admissible = status.admissible;
  Text($("admissible"), admissible === null ? "" :
       "admits " + admissible + (admissible === 1 ? " more job" : " more jobs"));
  const finished = status.finished || [];
  Show_Job_List("finished", finished, "ended");
  $("finished-table").hidden = finished.length === 0;
  Text($("finished-count"), "(" + finished.length + ")");
}

// A numbered list of names: the number is the name's place in its file, written out so that
// any number of digits shows.
function Name_Item() {
  const li = Element("li");
  const n = Element("span", "n");
  n.setAttribute("aria-hidden", "true");
  li.append(n, Element("span", "name"));
  return li;
}

function Show_Names(list_id, count_id, names, count) {
  const shown = names || [];
  Sync($(list_id), shown, (name, i) => i + "", Name_Item, (li, name, i) => {
    Text(li.firstChild, (i + 1) + ".");
    Text(li.lastChild, name);
  });
  const digits = String(Math.max(shown.length, 1)).length;
  const list = $(list_id);
  if (list.style.getPropertyValue("--digits") !== String(digits)) {
    list.style.setProperty("--digits", String(digits));
  }
  const more = names && count > shown.length ? ", the first " + shown.length + " shown" : "";
  Text($(count_id), names ? "(" + count + more + ")" : "(unreadable)");
}

function Describe(event) {
  switch (event.event) {
    case "admitted":
      return event.id + " printing " + event.file + ": ink " + event.ink + ", paper " + event.pages +
             (event.charged ? "" : " (waiting for a slot, not charged yet)");
    case "refused":
      return event.id + " " + (event.command !== undefined ? "command " + event.command
                                                           : event.file) +
             ": " + event.reason.replace(/_/g, " ");
    case "started":
      return event.id + " printing " + event.file + " (it waited for a slot): ink " + event.ink +
             ", paper " + event.pages;
    case "done":
      return event.id + " " + event.file + ": ink " + event.ink + ", " + event.pages + " pages";
    case "stopped": return event.user + " " + event.file + " stopped by " + event.id;
    case "cancelled": return event.user + " " + event.file + " cancelled by " + event.id;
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

function Event_Item() {
  const li = Element("li");
  li.append(Element("span", "time"), Element("span", "kind"), Element("span", "what"));
  return li;
}

function Show_Events(events) {
  Sync($("events"), events, event => event.time + " " + event.event + " " + Describe(event),
       Event_Item, (li, event) => {
    if (li.dataset.kind !== event.event) li.dataset.kind = event.event;
    Text(li.children[0], Clock(event.time));
    Text(li.children[1], event.event);
    Text(li.children[2], Describe(event));
  });
}

function Show_Problems(problems) {
  $("problems-card").hidden = problems.length === 0;
  Sync($("problems"), problems, p => p.file + ": " + p.problem, () => Element("li"),
       (li, p) => Text(li, p.file + ": " + p.problem));
}

function Show_Printer(printer) {
  Text($("printer-name"), printer.name);
  document.title = printer.name;
  Text($("printer-where"), printer.host + ":" + printer.folder);
  Text($("fact-name"), printer.name);
  Text($("fact-host"), printer.host);
  Text($("fact-folder"), printer.folder);
  const addresses = (printer.addresses || []).slice();
  const here = location.origin + "/";
  if (!addresses.includes(here)) addresses.push(here);
  Sync($("fact-addresses"), addresses, a => a, () => Element("li"), (li, a) => Text(li, a));
  Text($("fact-printer-uri"), printer.printer_uri || "not served");
  Text($("fact-version"), printer.version);
  Text($("fact-pages"), printer.pages_printed + (printer.pages_printed === 1 ? " page" : " pages") +
       " printed since it started");
  Text($("fact-uptime"), Duration(printer.uptime_seconds));
}

let last_status = null;

// A banner while an IPP client asks the printer to show itself (Identify-Printer), with the
// client's message as text.
function Show_Identify(message) {
  let banner = $("identify");
  if (typeof message !== "string") {
    if (banner) banner.hidden = true;
    return;
  }
  if (!banner) {
    banner = Element("p", "identify");
    banner.id = "identify";
    banner.setAttribute("role", "alert");
    document.querySelector("header").appendChild(banner);
  }
  banner.hidden = false;
  Text(banner, "Identify: " + message);
}

function Show(status) {
  Show_Identify(status.identify);
  Show_Printer(status.printer);
  Show_Overall(status.printer);
  Show_Stock(status.stock);
  for (const worker of status.workers) Show_Slot(worker, true);
  Show_Jobs(status);
  Show_Names("users", "users-count", status.users, status.users_count);
  Show_Events(status.events);
  Show_Problems(status.problems);
}

function Answered(status) {
  last_answer = {time: status.printer.time, offset: status.printer.utc_offset_minutes,
                 at: performance.now()};
  last_status = status;
  Show(status);
  const cards = $("cards");
  cards.hidden = false;
  cards.classList.remove("stale");
  $("stale-note").hidden = true;
  $("connection").classList.remove("lost");
  Text($("connection"), "live, updated " + Clock(status.printer.time));
}

// No answer, or none in time: the page says since when, greys out what it last saw and says of
// each slot only what it was last seen doing.
function Unanswered(reason) {
  const since = last_answer ? " since " + Clock(last_answer.time) : "";
  Set_Overall("lost", "No answer" + since, "");
  $("connection").classList.add("lost");
  Text($("connection"), "no answer from the printer" + since + " (" + reason + ")");
  if (!last_status) return;
  const cards = $("cards");
  cards.classList.add("stale");
  const note = $("stale-note");
  note.hidden = false;
  Text(note, "No answer" + since + ": what follows is the printer as it was then.");
  for (const worker of last_status.workers) Show_Slot(worker, false);
}

async function Poll() {
  const asking = new AbortController();
  const timer = setTimeout(() => asking.abort(), answer_ms);
  try {
    const response = await fetch("/status.json", {cache: "no-store", signal: asking.signal});
    if (!response.ok) throw new Error("HTTP " + response.status);
    const status = await response.json();
    clearTimeout(timer);
    Answered(status);
  } catch (error) {
    clearTimeout(timer);
    Unanswered(asking.signal.aborted ? "none within " + answer_ms / 1000 + " s" : error.message);
  }
  setTimeout(Poll, poll_ms);
}

Poll();

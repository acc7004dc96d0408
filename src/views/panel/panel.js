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

// An address that may break only after its separators ("ipp://", ":", "/"), never inside a
// name or a number: each piece is a text, with a <wbr> between. Copied, it is the same text.
function Address_Text(element, text) {
  if (element.textContent === text) return;
  element.replaceChildren();
  for (const piece of text.match(/[^:/]*(?::\/\/|[:/]|$)/g).filter(piece => piece)) {
    if (element.firstChild) element.append(Element("wbr"));
    element.append(piece);
  }
}

function Attribute(element, name, value) {
  if (element.getAttribute(name) !== value) element.setAttribute(name, value);
}

function Element(kind, class_name) {
  const element = document.createElement(kind);
  if (class_name) element.className = class_name;
  return element;
}

// A name as the command line shows it: every control character (C0, DEL, C1) and every
// bidirectional embedding, override or isolate written as \xHH escapes of its UTF-8 bytes, so
// that no name can turn the page's sentences backwards or hide what it is.
const utf8 = new TextEncoder();
function Visible(text) {
  if (typeof text !== "string") return "";
  let out = "";
  for (const character of text) {
    const c = character.codePointAt(0);
    if (c < 0x20 || c === 0x7f || (c >= 0x80 && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) ||
        (c >= 0x2066 && c <= 0x2069)) {
      for (const byte of utf8.encode(character)) out += "\\x" + byte.toString(16).padStart(2, "0");
    } else {
      out += character;
    }
  }
  return out;
}

// A sentence with names in it, into `element`: the words as text, each name (an object
// {name}) as a run of its own (<bdi>), so that a right-to-left name stays in its place and
// takes no word of the sentence with it.
const sentences = new WeakMap();
function Sentence(element, parts) {
  const key = JSON.stringify(parts);
  if (sentences.get(element) === key) return;
  sentences.set(element, key);
  element.replaceChildren(...parts.map(part => {
    if (typeof part === "string") return document.createTextNode(part);
    const bdi = Element("bdi");
    bdi.textContent = Visible(part.name);
    return bdi;
  }));
}

function Plural(n, one, many) { return n + " " + (n === 1 ? one : many); }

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

// The tab's title: the printer's name and, when it is not simply ready, its state.
function Set_Title(name, state) {
  const title = (name || "netprinter") + (state ? ": " + state : "");
  if (document.title !== title) document.title = title;
}

// What keeps the next print from being admitted, most pressing first, and then what soon will:
// each {level, headline, remedy}, the remedy in words of what to do.
function Alerts(status) {
  const printer = status.printer;
  const alerts = printer.alerts || [];
  const admin = printer.administrator || "chief";
  const stock = status.stock;
  const found = [];
  if (alerts.includes("unreadable_files")) {
    const files = (status.problems || []).map(p => p.file);
    found.push({level: "error", headline: "Cannot read its files",
                remedy: "nothing is admitted until " + (files.join(" and ") || "its data files") +
                        " can be read: see Problems, or run netprinter --status in its folder"});
  }
  const lock = printer.folder_lock;
  if (lock && !printer.folder_lock_own) {
    const who = "process " + lock.pid;
    found.push(lock.activity === "refilling" ?
        {level: "error", headline: "Refilling",
         remedy: "no job is admitted until the refill by " + who + " ends"} :
        {level: "error", headline: "Folder locked by another process",
         remedy: "no job is admitted while " + who +
                 (lock.activity ? " (" + lock.activity + ")" : "") + " holds it"});
  }
  if (status.admissible === 0) {
    const entries = (status.jobs || []).filter(job => job.position !== null);
    const lost = entries.filter(job => job.state === "lost").length;
    // Of a queue longer than the page's list, only the entries listed are known.
    const among = status.queue_count > entries.length ? " among the first " + entries.length : "";
    found.push(lost > 0 ?
        {level: "error",
         headline: "Queue full, " + Plural(lost, "entry", "entries") + " lost" + among,
         remedy: "every print is refused until the lost entries are removed: " +
                 "run netprinter --clear-queue in its folder"} :
        {level: "error", headline: "Queue full",
         remedy: "every print is refused until a job leaves the queue"});
  }
  if (stock && stock.paper <= 0) {
    found.push({level: "error", headline: "Out of paper",
                remedy: "type " + admin + " paper " + stock.paper_limit + " at its console"});
  }
  if (stock && stock.ink <= 0) {
    found.push({level: "error", headline: "Out of ink",
                remedy: "type " + admin + " ink " + stock.ink_limit + " at its console"});
  }
  if (stock && alerts.includes("low_paper")) {
    found.push({level: "warn", headline: "Low paper",
                remedy: "type " + admin + " paper " + (stock.paper_limit - stock.paper) +
                        " at its console"});
  }
  if (stock && alerts.includes("low_ink")) {
    found.push({level: "warn", headline: "Low ink",
                remedy: "type " + admin + " ink " + (stock.ink_limit - stock.ink) +
                        " at its console"});
  }
  return found;
}

// How many more jobs the printer admits now: what the queue admits, and none while something
// keeps every print out. Returns {count, why} (why: "" or the headline that keeps them out).
function Admits(status, alerts) {
  if (status.admissible === null || status.admissible === undefined) return null;
  const stopping = alerts.find(a => a.level === "error");
  return stopping ? {count: 0, why: stopping.headline} : {count: status.admissible, why: ""};
}

// One state at the top, what matters most: what keeps the next print out, then printing, then a
// low stock, then ready; every alert below it with what to do about it.
function Show_Overall(status) {
  const printer = status.printer;
  const alerts = Alerts(status);
  const printing = printer.state === "printing";
  let level, headline;
  if (alerts.length > 0 && alerts[0].level === "error") {
    level = "error";
    headline = alerts[0].headline;
  } else if (printing) {
    level = "busy";
    headline = "Printing";
  } else if (alerts.length > 0) {
    level = "warn";
    headline = alerts[0].headline;
  } else {
    level = "ok";
    headline = "Ready";
  }
  const more = alerts.map(a => a.headline).filter(word => word !== headline);
  if (level === "error" && printing) more.unshift("printing");
  const lock = printer.folder_lock;
  if (lock && printer.folder_lock_own) {
    more.push("its folder is locked by process " + lock.pid +
              (lock.activity ? " (" + lock.activity + ")" : ""));
  }
  Set_Overall(level, headline, more.join(", "));
  Set_Title(printer.name, level === "ok" ? "" : headline.toLowerCase());
  Sync($("alerts"), alerts, a => a.headline, () => {
    const li = Element("li");
    li.append(Element("strong"), document.createTextNode(""));
    return li;
  }, (li, a) => {
    Attribute(li, "class", a.level);
    Text(li.firstChild, a.headline + ": ");
    if (li.lastChild.data !== a.remedy) li.lastChild.data = a.remedy;
  });
  $("alerts").hidden = alerts.length === 0;
  return alerts;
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

// "7 of 40 pages printed": the count every view gives, pages printed.
function Printed_Words(done, pages) {
  return done + " of " + Plural(pages, "page", "pages") + " printed";
}

function Show_Slot(worker, answered) {
  const slot = $("slot-" + worker.slot);
  const state = !worker.busy ? "idle" : worker.stopped ? "stopped" : "printing";
  Attribute(slot, "data-state", state);
  // Without an answer the slot says what it was last seen doing, not what it does.
  Text(slot.querySelector(".state"), answered ? state : "no answer (last seen " + state + ")");
  if (!worker.busy) return;
  Text(slot.querySelector(".file"), Visible(worker.file));
  Text(slot.querySelector(".user"), Visible(worker.user));
  const printed = Printed_Words(worker.pages_done, worker.pages);
  // The page under way is said beside the count of those printed, never in its place.
  const pages_text = printed + (worker.stopped || worker.pages_done >= worker.pages ? "" :
                                ", printing page " + (worker.pages_done + 1));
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

// The printer's clock `seconds` from its last answer, as a time of the page.
function Printer_Time_After(seconds) {
  if (!last_answer) return "";
  const utc = Date.parse(last_answer.time) + seconds * 1000;
  if (Number.isNaN(utc)) return "";
  return new Date(utc + last_answer.offset * 60000).toISOString().slice(0, 19);
}

// When each job that prints or waits for a slot should end, in seconds from the last answer:
// the printer prints a page a second in each of its two slots, and a waiting job takes the slot
// that frees first, in the order of the queue.
function Estimated_Ends(jobs) {
  const ends = new Map();
  const free = [0, 0];
  for (const job of jobs) {
    if (job.state === "printing" && job.pages !== undefined) {
      const left = Math.max(0, job.pages - job.pages_done);
      ends.set(job, left);
      if (job.slot === 0 || job.slot === 1) free[job.slot] = Math.max(free[job.slot], left);
    }
  }
  for (const job of jobs) {
    if (job.state !== "waiting" || job.pages === undefined) continue;
    if (job.waiting_for && job.waiting_for !== "slot") continue;
    const first = free[0] <= free[1] ? 0 : 1;
    free[first] += job.pages;
    ends.set(job, free[first]);
  }
  return ends;
}

// What a job costs: its ink and its sheets (one a page), taken off the stock or to be.
function Charge_Words(job) {
  if (job.ink === undefined || job.pages === undefined) return "";
  const charge = "ink " + job.ink + ", " + Plural(job.pages, "sheet", "sheets");
  if (job.charged) return "charged " + charge;
  return job.state === "waiting" || job.state === "held" ? "charges " + charge + " as it starts"
                                                         : "not charged " + charge;
}

function Job_Detail(job, time_key, end) {
  const words = [];
  if (job.state === "waiting") {
    words.push(job.waiting_for === "slot" || !job.waiting_for ? "for a slot"
                                                              : "for " + job.waiting_for);
  }
  // A network client's job that waits for a refill.
  if (job.state === "held") words.push("until a refill of " + (job.waiting_for || "stock"));
  if (job.state === "lost") words.push(lost_reasons[job.reason] || job.reason || "");
  if (job.slot !== undefined) words.push("slot " + job.slot);
  if (job.via === "ipp") words.push("over IPP");
  if (job[time_key]) {
    // A lost job that has ended was taken out of the queue: it never printed to an end.
    // A held job was taken by the printer, not yet admitted to the queue.
    const how = time_key !== "ended" ? (job.state === "held" ? "accepted " : "admitted ")
              : job.state === "lost" ? "cleared " : "ended ";
    words.push(how + Clock(job[time_key]));
  }
  if (end !== undefined) words.push("ends about " + Clock(Printer_Time_After(end)));
  const charge = Charge_Words(job);
  if (charge) words.push(charge);
  return words.join(", ");
}

function Show_Job_List(list_id, jobs, time_key) {
  const ends = time_key === "admitted" ? Estimated_Ends(jobs) : new Map();
  Sync($(list_id), jobs,
       job => (job.number === null ? "entry " + job.position + " " + job.file : "#" + job.number),
       Job_Row, (row, job) => {
    Attribute(row, "class", job.state);
    Text(row.children[0], job.number === null ? "" : "#" + job.number);
    // A network client's job shows the name it was given, not its spool file's. The whole name
    // is its tooltip, for one cut to a line.
    const name = job.name === undefined ? Visible(job.file)
                                        : "\u201c" + Visible(job.name) + "\u201d";
    Text(row.children[1].firstChild, name);
    Attribute(row.children[1].firstChild, "title", name);
    const user = job.user === undefined ? "" : Visible(job.user);
    Text(row.children[1].lastChild, user);
    Attribute(row.children[1].lastChild, "title", user);
    const [tag, pages, detail] = row.children[2].children;
    Attribute(tag, "class", "tag " + job.state);
    Text(tag, job.state);
    // A job that has not begun has only its length to tell: "3 pages", not "0 of 3 pages
    // printed", which reads as if it had stopped.
    Text(pages, job.pages === undefined ? "" :
         (job.state === "waiting" || job.state === "held") && !job.pages_done ?
         Plural(job.pages, "page", "pages") :
         Printed_Words(job.pages_done, job.pages));
    Text(detail, Job_Detail(job, time_key, ends.get(job)));
  });
}

function Show_Jobs(status, alerts) {
  const jobs = status.jobs || [];
  Show_Job_List("jobs", jobs, "admitted");
  const count = status.queue_count;
  Text($("jobs-count"), status.jobs === null ? "(job table unreadable)" :
       count === null ? "(queue unreadable)" : "(" + count + " in the queue)");
  const listed = jobs.filter(job => job.position !== null).length;
  Text($("jobs-more"), count !== null && count > listed ?
       "\u2026 and " + (count - listed) + " more in the queue" : "");
  const admits = Admits(status, alerts);
  Text($("admissible"), admits === null ? "" :
       "admits " + Plural(admits.count, "more job", "more jobs") +
       (admits.why ? " (" + admits.why.toLowerCase() + ")" : ""));
  const finished = status.finished || [];
  Show_Job_List("finished", finished, "ended");
  $("finished-table").hidden = finished.length === 0;
  const ended = typeof status.finished_count === "number" ? status.finished_count
                                                          : finished.length;
  Text($("finished-count"), ended > finished.length ?
       "(" + finished.length + " of " + ended + " ended)" : "(" + finished.length + ")");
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
    Text(li.lastChild, Visible(name));
  });
  const digits = String(Math.max(shown.length, 1)).length;
  const list = $(list_id);
  if (list.style.getPropertyValue("--digits") !== String(digits)) {
    list.style.setProperty("--digits", String(digits));
  }
  const more = names && count > shown.length ? ", the first " + shown.length + " shown" : "";
  Text($(count_id), names ? "(" + count + more + ")" : "(unreadable)");
}

const refusal_words = {
  unregistered: "not registered",
  queue_full: "the wait queue is full",
  file_missing: "no such file",
  no_such_command: "no such command",
  cannot_write: "its files could not be written",
  busy: "the printer was busy",
};

// What happened, as a sentence whose names ({name}) are runs of their own.
function Describe(event) {
  const id = {name: event.id};
  const file = {name: event.file};
  const charge = () => [Plural(event.pages, "page", "pages") + ", ink " + event.ink];
  switch (event.event) {
    case "admitted":
      return event.charged ? [id, " printing ", file, ": ", ...charge()]
                           : [id, " queued ", file, ", waiting for a slot: ", ...charge(),
                              ", charged when it starts"];
    case "refused": {
      const what = event.command !== undefined ? ["command ", {name: event.command}] : [file];
      let why = refusal_words[event.reason] || String(event.reason).replace(/_/g, " ");
      if (event.reason === "no_consumables") {
        why = event.short_of === "paper" ? "not enough paper for " +
                                           Plural(event.pages, "page", "pages") :
              event.short_of === "ink" ? "not enough ink (needs " + event.ink + ")" :
              "not enough ink or paper (needs ink " + event.ink + ", " +
              Plural(event.pages, "sheet", "sheets") + ")";
      }
      return [id, " ", ...what, ": " + why];
    }
    case "started":
      return [id, " printing ", file, " after waiting for a slot: ", ...charge()];
    case "done": return [id, " ", file, " printed: ", ...charge()];
    case "stopped": return [{name: event.user}, " ", file, " stopped by ", id];
    case "cancelled":
      // A held job that the printer let go as it stopped: nobody cancelled it.
      if (String(event.reason).startsWith("short_of_")) {
        return [{name: event.user}, " ", file, " not printed: the printer stopped while it waited",
                " for " + event.reason.slice("short_of_".length)];
      }
      return [{name: event.user}, " ", file, " cancelled by ", id];
    case "held":
      return [id, " ", file, " held until a refill of " + event.waiting_for + ": ", ...charge(),
              ", charged when it starts"];
    case "unprinted": return [id, " ", file, ": " + event.reason];
    case "refill":
      return [id, " " + event.consumable + " " + (event.added < 0 ? "" : "+") + event.added +
              " (asked " + event.asked + ") = " + event.stock + (event.full ? ", full" : "")];
    case "add":
      return [id, " added ", {name: event.user}, event.found ? ": already there" : ""];
    case "delete":
      return [id, " removed ", {name: event.user}, event.found ? "" : ": not there"];
    default: return [id];
  }
}

function Event_Item() {
  const li = Element("li");
  li.append(Element("span", "time"), Element("span", "kind"), Element("span", "what"));
  return li;
}

function Show_Events(events) {
  Sync($("events"), events,
       event => event.time + " " + event.event + " " + JSON.stringify(Describe(event)),
       Event_Item, (li, event) => {
    if (li.dataset.kind !== event.event) li.dataset.kind = event.event;
    Text(li.children[0], Clock(event.time));
    Text(li.children[1], event.event);
    Sentence(li.children[2], Describe(event));
  });
  $("events-none").hidden = events.length > 0;
}

function Show_Problems(problems) {
  $("problems-card").hidden = problems.length === 0;
  Sync($("problems"), problems, p => p.file + ": " + p.problem, () => Element("li"),
       (li, p) => Text(li, Visible(p.file) + ": " + p.problem));
}

function Show_Printer(printer) {
  Text($("printer-name"), printer.name);
  Text($("printer-where"), Visible(printer.host) + ":" + Visible(printer.folder));
  Text($("fact-name"), printer.name);
  Text($("fact-host"), Visible(printer.host));
  Text($("fact-folder"), Visible(printer.folder));
  const addresses = (printer.addresses || []).slice();
  const here = location.origin + "/";
  if (!addresses.includes(here)) addresses.push(here);
  Sync($("fact-addresses"), addresses, a => a, () => Element("li"), (li, a) => Address_Text(li, a));
  Address_Text($("fact-printer-uri"), printer.printer_uri || "not served");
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
  Text(banner, "Identify: " + Visible(message));
}

function Show(status) {
  Show_Identify(status.identify);
  Show_Printer(status.printer);
  const alerts = Show_Overall(status);
  Show_Stock(status.stock);
  for (const worker of status.workers) Show_Slot(worker, true);
  Show_Jobs(status, alerts);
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
  Set_Title(last_status ? last_status.printer.name : "", "no answer");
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

// The header's state shows only once the script runs: without it the page says so below, and
// nothing claims to connect.
$("overall").hidden = false;
$("connection").hidden = false;
Poll();

// What a hostile neighbour can do to a user who shares a data folder with them. Two real Unix
// users of one group share a setgid, group-writable folder; the user also keeps a private folder
// (0700) beside it. Each row sets up its attack for real as the neighbour (what the neighbour may
// do in the shared folder: write, chmod its own files, plant links), then runs netprinter as the
// user (or as root), and checks what the run showed, byte for byte, and every file of both folders
// afterwards: the user's private files exactly as they were, the shared folder as the run alone
// changes it.
//
// A row is a name, the neighbour's plant, what the user runs, what that shows, and what it changes
// in the shared folder; further attacks are further rows.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/expected_text.h"
#include "support/panel_client.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/two_users.h"

using namespace testing_support;

namespace {

namespace fs = std::filesystem;

// ---- What stands in a folder ---------------------------------------------------------------

// One entry of a folder, links not followed: a file with its content, a link with its target.
struct Seen_File {
  bool link = false;
  std::string text;  // content or target; "<varies>" for the files that hold times and pids
  mode_t mode = 0;
  long owner = -1;
  nlink_t links = 1;
  bool operator==(const Seen_File&) const = default;
};

using Folder = std::map<std::string, Seen_File>;

std::ostream& operator<<(std::ostream& os, const Seen_File& file) {
  char bits[16];
  std::snprintf(bits, sizeof bits, "%04o", static_cast<unsigned>(file.mode));
  return os << (file.link ? "link to " : "file \"") << Visible(file.text) << (file.link ? "" : "\"")
            << " mode " << bits << " uid " << file.owner << " links " << file.links;
}

// The job table and the lock record hold times and process ids: their content is not compared,
// their kind, mode, owner and links are.
bool Content_Varies(const std::string& name) {
  return name == "jobs.json" || name == ".netprinter.lock";
}

Folder Listing(const std::string& dir) {
  Folder folder;
  for (const auto& item : fs::directory_iterator(dir)) {
    struct stat status {};
    if (::lstat(item.path().c_str(), &status) != 0) continue;
    const std::string name = item.path().filename().string();
    Seen_File seen;
    seen.link = S_ISLNK(status.st_mode);
    if (seen.link) {
      seen.text = fs::read_symlink(item.path()).string();
    } else {
      seen.text = Content_Varies(name) ? "<varies>"
                                       : Read_File(item.path().string()).value_or("<unreadable>");
    }
    seen.mode = status.st_mode & 07777;
    seen.owner = static_cast<long>(status.st_uid);
    seen.links = status.st_nlink;
    folder[name] = seen;
  }
  return folder;
}

void Expect_Folder(const std::string& what, const Folder& actual, const Folder& expected) {
  for (const auto& [name, file] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end()) {
      ADD_FAILURE() << what << ": " << name << " is missing; expected " << file;
    } else if (!(found->second == file)) {
      ADD_FAILURE() << what << ": " << name << " is " << found->second << "; expected " << file;
    }
  }
  for (const auto& [name, file] : actual) {
    if (!expected.count(name)) ADD_FAILURE() << what << ": " << name << " is new: " << file;
  }
}

Seen_File User_File(std::string text, mode_t mode = 0664) {
  return {.text = std::move(text), .mode = mode, .owner = user_uid};
}

// ---- What the user runs --------------------------------------------------------------------

struct Seen_Run {
  std::string out;  // the clock masked
  std::string err;
  int status = -1;
  std::string status_json;  // the body of /status.json, for the panel's rows
};

using Runner = std::function<Seen_Run(const Two_Users&)>;

Seen_Run From(const Program_Run& run) {
  EXPECT_FALSE(run.timed_out);
  return {Mask_Clock(run.out), run.err, run.status, ""};
}

Program_Call Call(std::vector<std::string> args, std::string input = "") {
  Program_Call call;
  call.args = std::move(args);
  call.input = std::move(input);
  call.time_limit_seconds = 30;
  return call;
}

// The console as `who`, typing `input`, in the shared folder; its standard error stream on a
// terminal when `err` says so.
Runner Console(uid_t who, std::string input, Stream err = Stream::pipe) {
  return [who, input, err](const Two_Users& users) {
    Program_Call call = Call({}, input);
    call.err = err;
    return From(Run_Program(users.As(who, call)));
  };
}

// A one-shot command as `who` (root: as it is), in the shared folder or in `dir` relative to it.
Runner Command(long who, std::vector<std::string> args, std::string dir = ".") {
  return [who, args, dir](const Two_Users& users) {
    Program_Call call = Call(args);
    call.dir = users.Shared() + "/" + dir;
    if (who != 0) return From(Run_Program(users.As(static_cast<uid_t>(who), call)));
    return From(Run_Program(call));
  };
}

// The user's console with its panel: /status.json is asked once, then the input ends. The
// panel's address lines are left out of what the error stream shows.
Runner Panel_Status(uid_t who) {
  return [who](const Two_Users& users) {
    Program_Session session(users.As(who, Call({"--panel=0"})));
    const std::optional<std::uint16_t> port = Wait_For_Panel(session);
    Seen_Run seen;
    if (!port) {
      ADD_FAILURE() << "no panel: " << session.Err();
      session.Stop();
      return seen;
    }
    if (const std::optional<Http_Answer> got = Http_Get(*port, "/status.json")) {
      EXPECT_EQ(got->status, 200);
      seen.status_json = got->body;
    } else {
      ADD_FAILURE() << "/status.json did not answer";
    }
    session.End_Input();
    const Program_Run run = session.Wait();
    EXPECT_FALSE(run.timed_out);
    seen.out = Mask_Clock(run.out);
    seen.err = run.err;
    seen.status = run.status;
    if (const std::size_t at = seen.err.find(Panel_Line(*port)); at != std::string::npos) {
      seen.err.erase(at, Panel_Line(*port).size());
    }
    return seen;
  };
}

// ---- The rows ------------------------------------------------------------------------------

const std::string letter = "hello\n";  // ink 5, one page
const std::string keys = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5 user@home\n";
const std::string diary = "dear diary, the combination is 31-7-42\n";
const std::string note = "a private note\n";

struct Neighbour_Case {
  std::string name;
  std::string prepare;  // a shell command the user runs in the shared folder first
  std::string plant;    // a shell command the neighbour runs in the shared folder
  Runner run;
  std::vector<std::string> out;  // what standard output may show (one of them)
  std::string err;
  int status = 0;
  // What the run changes in the shared folder as the plant left it.
  std::function<void(Folder&)> changes = [](Folder&) {};
  // Further checks of what the run showed and left.
  std::function<void(const Two_Users&, const Seen_Run&)> check = [](const Two_Users&,
                                                                    const Seen_Run&) {};
};

void PrintTo(const Neighbour_Case& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> Either_Order(const std::string& head, const std::string& done) {
  return {head + id_prompt + done, head + done + id_prompt};
}

const std::string wait = Waiting_Banner(3000, 100);
const std::string asked = greeting + id_prompt + file_prompt + wait;
const std::vector<std::string> printed =
    Either_Order(asked + Welcome("kim") + Need(5, 1) + Printing_Banner(3000, 100, "kim", 5, 1),
                 Done_Banner(2995, 99, "kim", 5, 1));

// What a print of letter.txt leaves, with the wait queue as `queue` afterwards.
std::function<void(Folder&)> Printed(std::string queue) {
  return [queue](Folder& shared) {
    shared["consumables.txt"] = User_File("2995 99");
    shared["waitqueue.txt"] = User_File(queue);
    shared["result_of_letter.txt"] = User_File(letter);
    shared["jobs.json"] = User_File("<varies>");
    shared[".netprinter.lock"] = User_File("<varies>", 0644);
  };
}

// The record of who holds the folder's lock, which the first lock of `who` leaves.
std::function<void(Folder&)> Lock_Record_Of(long who) {
  return [who](Folder& shared) {
    shared[".netprinter.lock"] = {.text = "<varies>", .mode = 0644, .owner = who};
  };
}

std::string Refused_Link(const std::string& name) {
  return "netprinter: " + name + " is a link made by uid " + std::to_string(neighbour_uid) +
         ", not followed\n";
}

const std::string to_keys = "rm -f waitqueue.txt && ln -s ../private/authorized_keys waitqueue.txt";
const std::string to_diary =
    "rm -f registereduser.txt && ln -s ../private/diary registereduser.txt";

std::vector<Neighbour_Case> Cases() {
  return {
      // A data file the neighbour made a program: the user's rewrite of it must not make it the
      // user's program.
      {.name = "set-id wait queue",
       .plant = "rm -f waitqueue.txt && printf '#!/bin/sh\\nid' > waitqueue.txt && "
                "chmod 6775 waitqueue.txt",
       .run = Console(user_uid, "kim letter.txt\n"),
       .out = printed,
       .changes = Printed("#!/bin/sh\nid")},
      // With an access control list, which the rewrite keeps: its entries stay, and execute
      // nothing.
      {.name = "set-id wait queue with an ACL",
       .plant = "rm -f waitqueue.txt && printf '#!/bin/sh\\nid' > waitqueue.txt && "
                "chmod 4775 waitqueue.txt && setfacl -m u:" +
                std::to_string(user_uid) + ":rwx waitqueue.txt",
       .run = Console(user_uid, "kim letter.txt\n"),
       .out = printed,
       .changes = Printed("#!/bin/sh\nid"),
       .check =
           [](const Two_Users& users, const Seen_Run&) {
             const std::string acl = "getfacl -cnp '" + users.Shared() + "/waitqueue.txt'";
             EXPECT_EQ(std::system((acl + " | grep -qx 'user:" + std::to_string(user_uid) +
                                    ":rwx[[:space:]]*#effective:rw-'")
                                       .c_str()),
                       0);
             EXPECT_EQ(std::system((acl + " | grep -qx 'mask::rw-'").c_str()), 0);
           }},
      {.name = "set-id job table",
       .plant = "printf '{\"next\": 7, \"jobs\": []}' > jobs.json && chmod 4775 jobs.json",
       .run = Console(user_uid, "kim letter.txt\n"),
       .out = printed,
       .changes = Printed("")},
      // A data file that leads into the user's private folder: neither read nor written.
      {.name = "wait queue linked to private keys, print",
       .plant = to_keys,
       .run = Console(user_uid, "kim letter.txt\n"),
       .out = {asked + Welcome("kim")},
       .err = Refused_Link("waitqueue.txt"),
       .status = 1},
      {.name = "wait queue linked to private keys, clear queue",
       .plant = to_keys,
       .run = Command(user_uid, {"--clear-queue"}),
       .out = {""},
       .err = Refused_Link("waitqueue.txt"),
       .status = 1,
       .changes = Lock_Record_Of(user_uid)},
      {.name = "wait queue linked to private keys, root clears the queue",
       .plant = to_keys,
       .run = Command(0, {"--clear-queue"}),
       .out = {""},
       .err = Refused_Link("waitqueue.txt"),
       .status = 1,
       .changes = Lock_Record_Of(0)},
      // Where a data file that cannot be opened ends the program, the link ends it the same way.
      {.name = "stock linked to a private file, print",
       .plant = "rm -f consumables.txt && ln -s ../private/note consumables.txt",
       .run = Console(user_uid, "kim letter.txt\n"),
       .out = {greeting + id_prompt + file_prompt + Banner_Head()},
       .err = Refused_Link("consumables.txt") + "Cannot open input file....\n",
       .status = 1},
      // A job table that cannot be read refuses the job, with nothing charged.
      {.name = "job table linked to a private file, print",
       .plant = "ln -s ../private/note jobs.json",
       .run = Console(user_uid, "kim letter.txt\n"),
       .out = {asked + Welcome("kim") + Need(5, 1) + id_prompt},
       .err = "netprinter: the job for letter.txt is refused and nothing is charged: cannot read "
              "jobs.json: " +
              Refused_Link("jobs.json").substr(std::string("netprinter: ").size()),
       .changes = Lock_Record_Of(user_uid)},
      // The registry linked to the user's diary: no view shows a word of it.
      {.name = "registry linked to private diary, status",
       .plant = to_diary,
       .run = Command(user_uid, {"--status"}),
       .out = {"ink:   3000 of 3000 units\npaper: 100 of 100 sheets\n"
               "wait queue, oldest first: 0 names\nthe queue admits 6 more jobs\n"},
       .err = "netprinter: cannot read registereduser.txt: " +
              Refused_Link("registereduser.txt").substr(std::string("netprinter: ").size()),
       .status = 1},
      {.name = "registry linked to private diary, admin report",
       .plant = to_diary,
       .run = Console(user_uid, "chief current\n"),
       .out = {greeting + id_prompt + file_prompt + wait +
               "*******************Current Admin Result*****************\n"
               "Remain ink is 3000, Remain paper is 100\n"},
       .err = Refused_Link("registereduser.txt") + "Registered File Dismiss.....\n",
       .status = 1},
      {.name = "registry linked to private diary, status page",
       .plant = to_diary,
       .run = Panel_Status(user_uid),
       .out = {greeting + id_prompt},
       .check =
           [](const Two_Users&, const Seen_Run& seen) {
             EXPECT_EQ(seen.status_json.find("combination"), std::string::npos) << seen.status_json;
             const nlohmann::json status = nlohmann::json::parse(seen.status_json, nullptr, false);
             ASSERT_FALSE(status.is_discarded()) << seen.status_json;
             const nlohmann::json expected = nlohmann::json::array(
                 {{{"file", "registereduser.txt"},
                   {"problem", "registereduser.txt is a link made by uid " +
                                   std::to_string(neighbour_uid) + ", not followed"}}});
             EXPECT_EQ(status.value("problems", nlohmann::json()), expected) << status.dump(1);
           }},
      // The job log is never a link; one that someone else made is named as such.
      {.name = "job log linked to a private file",
       .plant = "ln -s ../private/note jobs.jsonl",
       .run = Command(user_uid, {"--job-log", "jobs.jsonl"}),
       .out = {""},
       .err = "netprinter: cannot open the job log jobs.jsonl: " +
              Refused_Link("jobs.jsonl").substr(std::string("netprinter: ").size()),
       .status = 2},
      // The lock record made another file: a link is refused, a hard link replaced.
      {.name = "lock record linked to a private file",
       .plant = "ln -s ../private/note .netprinter.lock",
       .run = Console(user_uid, "kim letter.txt\n"),
       .out = {asked + Welcome("kim") + Need(5, 1)},
       .err = Refused_Link(".netprinter.lock"),
       .status = 1},
      {.name = "lock record a hard link to the registry",
       .plant = "rm -f .netprinter.lock && ln registereduser.txt .netprinter.lock",
       .run = Console(user_uid, "kim letter.txt\n"),
       .out = printed,
       .changes =
           [](Folder& shared) {
             Printed("")(shared);
             shared["registereduser.txt"].links = 1;
           }},
      // A text to print that leads to the user's private note is a text that does not open; a
      // person at a terminal is told why, a pipe sees the console's bytes alone.
      {.name = "text linked to a private note",
       .plant = "ln -s ../private/note note.txt",
       .run = Console(user_uid, "kim note.txt\n", Stream::terminal),
       .out = {greeting + id_prompt + file_prompt + Refusal("File is not exist") + wait +
               id_prompt},
       .err = Refused_Link("note.txt")},
      {.name = "text linked to a private note, in a pipe",
       .plant = "ln -s ../private/note note.txt",
       .run = Console(user_uid, "kim note.txt\n"),
       .out = {greeting + id_prompt + file_prompt + Refusal("File is not exist") + wait +
               id_prompt}},
      // The user's own link is the user's to make.
      {.name = "text linked by the user",
       .prepare = "ln -s letter.txt own.txt",
       .run = Console(user_uid, "kim own.txt\n"),
       .out = Either_Order(
           asked + Welcome("kim") + Need(5, 1) + Printing_Banner(3000, 100, "kim", 5, 1),
           Done_Banner(2995, 99, "kim", 5, 1)),
       .changes =
           [](Folder& shared) {
             Printed("")(shared);
             shared.erase("result_of_letter.txt");
             shared["result_of_own.txt"] = User_File(letter);
           }},
      // The user's own folder whose data files are links to the shared ones: the user's links
      // are followed, the one the neighbour put in the shared folder is not.
      {.name = "registry linked on to private diary from the user's linked folder",
       .prepare = "cd ../private && for file in consumables.txt registereduser.txt "
                  "waitqueue.txt; do ln -s ../shared/$file $file; done",
       .plant = to_diary,
       .run = Command(user_uid, {"--status"}, "../private"),
       .out = {"ink:   3000 of 3000 units\npaper: 100 of 100 sheets\n"
               "wait queue, oldest first: 0 names\nthe queue admits 6 more jobs\n"},
       .err = "netprinter: cannot read registereduser.txt: ../shared/registereduser.txt is a "
              "link made by uid " +
              std::to_string(neighbour_uid) + ", not followed\n",
       .status = 1},
  };
}

class Neighbour : public ::testing::TestWithParam<Neighbour_Case> {};

TEST_P(Neighbour, NeverReachesTheUsersFiles) {
  const Neighbour_Case& c = GetParam();
  Two_Users users;
  if (!users.Why_Not().empty()) GTEST_SKIP() << users.Why_Not();

  // The user's printer: the data files, a registered name and a text; and the private folder.
  users.Shell(user_uid, std::string("'") + Program_Path() + "' --init >/dev/null");
  users.Write_As(user_uid, "registereduser.txt", "\nkim");
  users.Write_As(user_uid, "letter.txt", letter);
  users.Write_As(user_uid, users.Private() + "/authorized_keys", keys, 0600);
  users.Write_As(user_uid, users.Private() + "/diary", diary, 0600);
  users.Write_As(user_uid, users.Private() + "/note", note, 0600);
  if (!c.prepare.empty()) users.Shell(user_uid, c.prepare);
  if (!c.plant.empty()) users.Shell(neighbour_uid, c.plant);

  const Folder private_before = Listing(users.Private());
  Folder shared_expected = Listing(users.Shared());
  c.changes(shared_expected);

  const Seen_Run seen = c.run(users);

  EXPECT_TRUE(std::find(c.out.begin(), c.out.end(), seen.out) != c.out.end()) << Visible(seen.out);
  EXPECT_EQ(seen.err, c.err);
  EXPECT_EQ(seen.status, c.status) << seen.err;
  c.check(users, seen);
  Expect_Folder("the private folder", Listing(users.Private()), private_before);
  Expect_Folder("the shared folder", Listing(users.Shared()), shared_expected);
}

INSTANTIATE_TEST_SUITE_P(Table, Neighbour, ::testing::ValuesIn(Cases()), Case_Name());

}  // namespace

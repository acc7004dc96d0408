/*
 * Sets up both ends of a conformance run: a printer process in one folder, and the sample
 * documents and command-line tools in another. A test fills the client folder, starts the printer,
 * then points a tool at the address built from the port the printer reported. The other functions
 * supply expected values: a reference print made through standard input, and the number of tests a
 * file holds.
 */
#include "support/conformance.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "support/panel_client.h"
#include "support/sample_documents.h"
#include "support/scratch.h"

namespace testing_support {

std::string Local_User() {
  const passwd* user = ::getpwuid(::geteuid());
  return user ? user->pw_name : "root";
}

Program_Run Run_Tool(const std::string& program, std::vector<std::string> args,
                     const std::string& dir, double seconds) {
  return Run_Program(
      {.args = std::move(args), .dir = dir, .time_limit_seconds = seconds, .program = program});
}

std::string Printed_At_The_Console(const std::string& text) {
  Scratch_Dir dir;
  Write_Files({{"consumables.txt", "3000 100"},
               {"registereduser.txt", "kim"},
               {"waitqueue.txt", ""},
               {"letter.txt", text}},
              dir.path());
  const Program_Run run =
      Run_Program({.input = "kim\nletter.txt\n", .dir = dir.path(), .time_limit_seconds = 60});
  // A failed run is only recorded here; the caller still gets a string, the placeholder if no
  // result was written, so its comparison fails readably.
  EXPECT_EQ(run.status, 0);
  return Read_File(dir.path() + "/result_of_letter.txt").value_or("(no result file)");
}

Conformance_Printer::Conformance_Printer(const std::string& dir) {
  Write_Files({{"consumables.txt", "3000 100"},
               {"registereduser.txt", Local_User() + "\n"},
               {"waitqueue.txt", ""}},
              dir);
  session = std::make_unique<Program_Session>(
      Program_Call{.args = {"--panel=0"}, .dir = dir, .time_limit_seconds = 280});
  // With no port found, `port` keeps its initial value, so callers check it before using Uri().
  if (std::optional<std::uint16_t> found = Wait_For_Panel(*session)) port = *found;
}

std::string Conformance_Printer::Uri() const {
  return "ipp://127.0.0.1:" + std::to_string(port) + "/ipp/print";
}

void Write_Sample_Documents(const std::string& client) {
  std::string letter;
  for (int line = 1; line <= 27; ++line) letter += "line " + std::to_string(line) + "\n";
  const std::string pdf = Pdf_Of(Text_Pages_PostScript({{"a sample", "document"}}));
  // The largest sum is 39 * 4 + 29 + 2 = 187, which fits a byte.
  const auto shade = [](int x, int y, int c) { return static_cast<std::uint8_t>(x * 4 + y + c); };
  Write_Files({{"letter.txt", letter},
               {"document-a4.pdf", pdf},
               {"document-letter.pdf", pdf},
               {"document-a4.ps", ""},
               {"document-letter.ps", ""},
               {"color.jpg", Jpeg_Of(40, 30, 3, shade)},
               {"gray.jpg", Jpeg_Of(40, 30, 1, shade)}},
              client);
}

// Counts the blocks opened at depth zero, ignoring braces in quotes and comments: `{ NAME "a{b" {
// } } # {` gives 1.
int Tests_In(const std::string& text) {
  int depth = 0;
  int tests = 0;
  bool quoted = false;
  bool comment = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      comment = false;
      continue;
    }
    if (comment) continue;
    if (quoted) {
      if (c == '\\') {
        // Skips the escaped character, so `\"` does not end the string.
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    if (c == '#') {
      comment = true;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '{') {
      // A stray `}` must not take the depth below zero, or the next block would go uncounted.
      if (depth++ == 0) ++tests;
    } else if (c == '}' && depth > 0) {
      --depth;
    }
  }
  return tests;
}

}  // namespace testing_support

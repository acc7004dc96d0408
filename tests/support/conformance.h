// ipptool's conformance runs against the printer: the printer they run against, the sample
// documents ipptool's files name, and the count of the tests a file holds. The files are read
// where Debian's cups-ipp-utils installs them; nothing of them is copied into the repository.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/process.h"

namespace testing_support {

inline constexpr const char* conformance_folder = "/usr/share/cups/ipptool";

// The name this process runs as: what ipptool and lp send as requesting-user-name.
std::string Local_User();

Program_Run Run_Tool(const std::string& program, std::vector<std::string> args,
                     const std::string& dir, double seconds = 60);

// The result file that the console prints for `text` (kim's letter.txt in a fresh folder), to
// compare with what a network client's print of the same text gives.
std::string Printed_At_The_Console(const std::string& text);

// A printer whose registry holds the local user, with its network face on a free port.
struct Conformance_Printer {
  explicit Conformance_Printer(const std::string& dir);
  std::string Uri() const;
  std::unique_ptr<Program_Session> session;
  std::uint16_t port = 0;
};

// The sample documents that ipptool's files name for the optional formats, in `client`: ipptool
// wants to find them even where it skips their tests. Real PDFs and JPEGs, which the printer
// prints, and empty PostScript, which it does not take; and a letter of three pages, so that a job
// still prints when a file asks after the jobs that are not completed.
void Write_Sample_Documents(const std::string& client);

// The tests a file of ipptool's holds: its blocks at the top level, outside comments and quotes.
int Tests_In(const std::string& text);

}  // namespace testing_support

// Why a request is refused: one value for each reason, and one table that says how each part
// tells it. The console shows a refusal by its condition code (status/condition.h), the job log
// and the status page name it by its word (the page shows the word with its underscores as
// spaces), and a network client is answered with its IPP status and its words.
#pragma once

#include <cstdint>

#include "state/codes.h"

enum class Refusal : std::uint8_t {
  none,               // not refused: the job is admitted
  file_missing,       // the text does not open as a text to print
  name_has_slash,     // the text's name holds a '/', so its result file would lie elsewhere
  result_unwritable,  // no job could write the text's result file in the folder
  unregistered,       // the ID is not in the registry
  administrator,      // the administrator's ID prints nothing (a network client's request)
  queue_full,         // the wait queue has no place
  short_of_ink,       // the stock does not cover the job's ink
  short_of_paper,     // the stock covers the ink, not the paper
  cannot_write,       // a data file could not be rewritten (a full disk): nothing was charged
  busy,               // the locks did not come before a network client's deadline
  no_such_command,    // an administrator's word that selects no command
  job_ended,          // a held job that was cancelled (by another process) as it was admitted
};

// The IPP status codes (RFC 8011, section 4.1.6) that a refusal is answered with.
namespace ipp_status {
inline constexpr std::uint16_t ok = 0x0000;
inline constexpr std::uint16_t not_authorized = 0x0403;
inline constexpr std::uint16_t not_possible = 0x0404;
inline constexpr std::uint16_t document_format_not_supported = 0x040A;
inline constexpr std::uint16_t internal_error = 0x0500;
inline constexpr std::uint16_t busy = 0x0507;
}  // namespace ipp_status

struct Refusal_Row {
  Refusal refusal;
  // The condition code that the console shows it by, or 0 where the console shows no condition
  // (a line on the standard error stream says why, or the console never meets it).
  char condition;
  const char* word;  // in the job log, and on the status page
  std::uint16_t ipp;
  const char* ipp_words;  // the status-message of the IPP answer
};

// One row for each refusal, in the order of the enum.
inline constexpr Refusal_Row refusal_table[] = {
    {Refusal::none, 0, "", ipp_status::ok, ""},
    {Refusal::file_missing, condition::file_missing, "file_missing",
     ipp_status::document_format_not_supported, "the document cannot be printed here"},
    {Refusal::name_has_slash, condition::file_missing, "name_has_slash",
     ipp_status::document_format_not_supported, "the document cannot be printed here"},
    {Refusal::result_unwritable, condition::file_missing, "result_unwritable",
     ipp_status::document_format_not_supported, "the document cannot be printed here"},
    {Refusal::unregistered, condition::not_registered, "unregistered", ipp_status::not_authorized,
     "not a registered user"},
    {Refusal::administrator, 0, "administrator", ipp_status::not_authorized,
     "an administrator's ID does not print"},
    {Refusal::queue_full, condition::queue_full, "queue_full", ipp_status::busy,
     "the wait queue is full"},
    {Refusal::short_of_ink, condition::no_consumables, "no_consumables", ipp_status::not_possible,
     "not enough ink for this document"},
    {Refusal::short_of_paper, condition::no_consumables, "no_consumables", ipp_status::not_possible,
     "not enough paper for this document"},
    {Refusal::cannot_write, 0, "cannot_write", ipp_status::internal_error,
     "the printer could not take the job: a data file cannot be written"},
    {Refusal::busy, 0, "busy", ipp_status::busy, "the printer is busy; try again later"},
    {Refusal::no_such_command, condition::bad_command, "no_such_command",
     ipp_status::internal_error, "the printer could not take the job"},
    {Refusal::job_ended, 0, "job_ended", ipp_status::not_possible, "the job has ended"},
};

constexpr const Refusal_Row& Row_Of(Refusal refusal) {
  return refusal_table[static_cast<std::uint8_t>(refusal)];
}

// The table holds one row for each refusal, each in its place.
constexpr bool Refusal_Table_In_Order() {
  std::uint8_t place = 0;
  for (const Refusal_Row& row : refusal_table) {
    if (static_cast<std::uint8_t>(row.refusal) != place++) return false;
  }
  return place == static_cast<std::uint8_t>(Refusal::job_ended) + 1;
}
static_assert(Refusal_Table_In_Order());

constexpr const char* Word_Of(Refusal refusal) { return Row_Of(refusal).word; }
constexpr bool Is_Short_Of_Stock(Refusal refusal) {
  return refusal == Refusal::short_of_ink || refusal == Refusal::short_of_paper;
}

/*
 * Gives a network client's job its number and admits it. A reservation holds only the folder lock
 * and ends before the admission begins; the admission makes its cheap refusals first, then keeps
 * the state lock until Admit_Job returns.
 */
#include "admission/remote.h"

#include <memory>
#include <optional>

#include "platform/console_io.h"
#include "platform/files.h"
#include "print/worker.h"
#include "state/state.h"
#include "store/data_hold.h"
#include "store/job_table.h"

std::int64_t Reserve_Job_Number(std::optional<std::chrono::steady_clock::time_point> deadline) {
  Data_Hold data("reserving a job number", deadline);
  if (!data.Held()) return -1;
  Job_Table table;
  if (!Read_Job_Table(table).Ok()) return 0;
  // With next at 7, the caller gets 7 and the table keeps 8, so a document that never comes leaves
  // a gap, not a number used twice.
  const std::int64_t number = table.next++;
  return Write_Job_Table(table).Ok() ? number : 0;
}

Verdict Admit_Remote_Job(const std::string& id, const std::string& file, std::int64_t reserved,
                         std::optional<std::chrono::steady_clock::time_point> deadline,
                         const std::string& name, bool hold_when_short) {
  if (Is_Administrator_Id(id)) return {.refusal = Refusal::administrator};
  if (file.find('/') != std::string::npos) {
    return {.refusal = Refusal::name_has_slash, .reason = "a text's name may not hold a '/'"};
  }
  // Declared out here so that the lock outlives the branches and covers the checks and Admit_Job
  // alike.
  std::optional<State_Hold> hold;
  if (deadline) {
    hold.emplace(*deadline);
    if (!hold->Held()) return {.refusal = Refusal::busy};
  } else {
    hold.emplace();
  }
  const platform::Quiet_Console quiet;
  // Handed on as `checked`, so that the estimate can tell whether the name still leads to this
  // same file.
  auto text = std::make_shared<platform::Reader>();
  if (const platform::Status opened = platform::Open_Text_To_Print(*text, file); !opened.Ok()) {
    return {.refusal = Refusal::file_missing, .reason = opened.Reason()};
  }
  if (const std::string why = Result_Refusal(file, *text); !why.empty()) {
    return {.refusal = Refusal::result_unwritable,
            .reason = Result_Name(file) + " cannot be written: " + why};
  }
  return Admit_Job({.id = id,
                    .file = file,
                    .from = Origin::network,
                    .checked = std::move(text),
                    .reserved = reserved,
                    .name = name,
                    .deadline = deadline,
                    .hold_when_short = hold_when_short});
}

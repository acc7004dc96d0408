#include "admission/remote.h"

#include <memory>
#include <optional>

#include "admission/chain.h"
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
  const std::int64_t number = table.next++;
  return Write_Job_Table(table).Ok() ? number : 0;
}

Remote_Admission Admit_Remote_Job(const std::string& id, const std::string& file,
                                  std::int64_t reserved,
                                  std::optional<std::chrono::steady_clock::time_point> deadline,
                                  const std::string& name) {
  if (Is_Administrator_Id(id)) return {.verdict = Remote_Verdict::administrator};
  if (file.find('/') != std::string::npos) {
    return {.verdict = Remote_Verdict::not_printable, .reason = "a text's name may not hold a '/'"};
  }
  std::optional<State_Hold> hold;
  if (deadline) {
    hold.emplace(*deadline);
    if (!hold->Held()) return {.verdict = Remote_Verdict::busy};
  } else {
    hold.emplace();
  }
  const platform::Quiet_Console quiet;
  auto text = std::make_shared<platform::Reader>();
  if (const platform::Status opened = platform::Open_Text_To_Print(*text, file); !opened.Ok()) {
    return {.verdict = Remote_Verdict::not_printable, .reason = opened.Reason()};
  }
  if (const std::string why = Result_Refusal(file, *text); !why.empty()) {
    return {.verdict = Remote_Verdict::not_printable,
            .reason = Result_Name(file) + " cannot be written: " + why};
  }
  // The shared fields a typed request sets, as it sets them.
  current_ink_info = 0;
  current_page_info = 0;
  pt.current_quiet = true;
  pt.current_job = 0;
  pt.current_reserved = reserved;
  pt.current_checked = std::move(text);
  pt.current_deadline = deadline;
  pt.current_name = name;
  Divide_User_Input(id, file);
  pt.current_quiet = false;
  pt.current_name.clear();
  pt.current_reserved = 0;
  pt.current_checked.reset();
  pt.current_deadline.reset();

  const std::string& refusal = pt.current_refusal;
  if (refusal.empty()) return {.verdict = Remote_Verdict::admitted, .job = pt.current_job};
  if (refusal == "unregistered") return {.verdict = Remote_Verdict::not_registered};
  if (refusal == "queue_full") return {.verdict = Remote_Verdict::queue_full};
  if (refusal == "busy") return {.verdict = Remote_Verdict::busy};
  if (refusal == "no_consumables") {
    return {.verdict = pt.current_short_of == "ink" ? Remote_Verdict::short_of_ink
                                                    : Remote_Verdict::short_of_paper};
  }
  return {.verdict = Remote_Verdict::not_written, .reason = "a data file cannot be written"};
}

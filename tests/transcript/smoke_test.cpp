/*
 * Gives one short console session its data files, its input and the output and exit status
 * expected of it.
 */
#include <gtest/gtest.h>

#include "support/expected_text.h"
#include "support/transcript.h"

using namespace testing_support;

TEST(Smoke, GreetsShowsTheStockAndEndsAtEndOfInput) {
  // The single input line answers both the ID and the file prompt; the second ID prompt then meets
  // end of input, and the expected status is 0.
  Run_Transcript({.name = "current",
                  .files_before = {{"consumables.txt", "3000 100"}, {"registereduser.txt", "kim"}},
                  .input = "chief c\n",
                  .out = greeting + id_prompt + file_prompt + Waiting_Banner(3000, 100) +
                         Admin_Report("", 3000, 100, {"kim"}) + id_prompt,
                  .status = 0});
}

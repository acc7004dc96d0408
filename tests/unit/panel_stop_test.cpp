// The end of the program may stop the page and the printer from the signal thread and from the
// main thread at the same moment; both calls return, and everything is stopped once.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "network/status_page.h"
#include "support/unit_fixture.h"

using namespace testing_support;

class Panel_Stop : public Unit_Test {};

TEST_F(Panel_Stop, TwoThreadsStoppingAtOnceBothReturn) {
  for (int round = 0; round < 20; ++round) {
    Panel_Naming naming;
    naming.announce = false;
    Panel_Addresses addresses;
    std::string error;
    ASSERT_TRUE(Start_Panel("127.0.0.1", 0, naming, addresses, error)) << error;
    std::thread signal_thread([] { Stop_Panel(); });
    Stop_Panel();
    signal_thread.join();
  }
}

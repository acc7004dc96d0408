/*
 * Defines the program's shared state and the scoped hold that request routing takes on it.
 */
#include "console/state.h"

#include "store/data_files.h"

Console_Request cd;
Print_Table pt;

std::atomic<std::int32_t> current_ink_info{0};
std::atomic<std::int32_t> current_page_info{0};
std::atomic<std::int32_t> current_print{0};
std::atomic<std::int64_t> pages_printed{0};

std::shared_ptr<Worker_Control> thread[2];

std::mutex state_lock;
// The event log copies both `thread` slots under this lock; its copies keep each Worker_Control
// alive after release.
std::mutex slot_view_lock;

State_Hold::State_Hold()
    : state_(state_lock), folder_({files::consumables, files::registry, files::wait_queue}) {}

State_Hold::~State_Hold() = default;

// The page worker: prints one admitted job on a detached thread of its own.
//
// It copies the text file `file` byte by byte into "result_of_" + `file`, opening and closing
// the result file for every byte, writes a wrap line feed before a byte that finds ten columns
// filled and a page banner after every ninth counted line, and paces the pages at most one a
// second against `current_page_info`. At the end of the text, under the state lock, it settles
// the wait queue, shows the done banner and lowers `current_print`. A stop request ends it at
// once, with no end step; stop and end exclude each other under the state lock.
#pragma once

#include <memory>
#include <string>

#include "state/state.h"

void Make_Onpage(std::string file, std::shared_ptr<Worker_Control> control);

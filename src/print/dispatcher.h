// The print dispatcher: starts page workers for admitted jobs, at most two at a time, and stops
// the worker in slot 0. Console thread, inside the state lock; returns 0, unread.
//
// 'S' stops: a live worker in slot 0 (its ending mark and stop request clear) gets its stop
// request and `current_print` is lowered; the stop message and the waiting banner follow in
// every case. Any other code dispatches the job in `pt.current_file`: with fewer than two
// workers running, the printing banner, a worker in slot `current_print`, and the count raised;
// with two running, nothing at all. The admission has charged the job already, inside the folder
// lock that covered its stock check, when a worker takes it at once: `charged_from` is then the
// stock before that charge, which the printing banner shows. Without it, the dispatch shows the
// banner and charges the job itself.
#pragma once

#include "store/stock.h"

int Start_Print_Condition(char code, const Stock_Pair* charged_from = nullptr);

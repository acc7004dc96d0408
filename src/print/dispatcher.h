// The print dispatcher: starts page workers for admitted jobs, at most two at a time, and stops
// the worker in slot 0. Console thread, inside the state lock; returns 0, unread.
//
// 'S' stops: a live worker in slot 0 (its ending mark and stop request clear) gets its stop
// request and `current_print` is lowered; the stop message and the waiting banner follow in
// every case. Any other code dispatches the job in `pt.current_file`: with fewer than two
// workers running, the printing banner, the charge, a worker in slot `current_print`, and the
// count raised; with two running, nothing at all.
#pragma once

int Start_Print_Condition(char code);

// The print dispatcher: starts admitted jobs on the two worker slots, lets waiting jobs start as
// slots free, and stops or cancels a printing job. Everything here runs inside its caller's hold
// of the state lock.
//
// Code 'S' (dispatch::stop) asks the worker of slot 0 to stop when it has started and is neither
// ending nor stopped already: the request is set, `current_print` is lowered, and the job leaves
// the wait queue (its charge stays: the paper is used). The stop message and the waiting banner
// follow in every case. Any other code dispatches the job that the shared records describe
// (`pt.current_file`, `pt.current_user`, the needs): with fewer than two workers running, the
// printing banner, the charge and a worker in a free slot; with two, the job waits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "state/state.h"
#include "store/job_table.h"
#include "store/stock.h"

int Start_Print_Condition(char code);

// Hands an admitted job to a worker: with fewer than two workers running it starts in a free
// slot (the one `current_print` names, or the other when a worker still prints there), its
// admission having shown it and charged it inside the folder lock that covered its stock check;
// with two running it waits, uncharged, among this process's waiting jobs for a slot.
void Dispatch_Admitted(const Waiting_Job& job);

// Starts this process's waiting jobs, oldest first, while a worker slot is free and the stock
// covers the oldest: each is charged and shown with its printing banner, as a dispatch does. One
// that the stock does not cover goes on waiting (for ink, or for paper), and so do those behind
// it; one that another process cancelled while it waited is dropped. Called whenever a slot
// frees or the stock may have risen.
void Start_Waiting_Jobs();

// Stops `worker`'s job unless it is ending or stopped already: `by` is "stop" for the console's
// stop, or who cancelled it ("cancel", "ipp"), which makes the job cancelled instead of stopped.
// The job leaves the wait queue and the table records its end. True when it was stopped.
bool Stop_Worker(const std::shared_ptr<Worker_Control>& worker, const std::string& by);

// Cancels `worker`'s job as the console's stop stops one (Stop_Worker, by "cancel"), shows the
// stop message on the console (unless the job is a network client's) and lets a waiting job
// start in the slot. False when the job was ending or stopped already.
bool Cancel_Worker(const std::shared_ptr<Worker_Control>& worker);

// Takes the job's entry out of the wait queue and records its end in the job table (with
// `pages_done` unless it is negative), in one hold of the folder lock. A job that the table shows
// ended by someone else already (--clear-queue, a cancel from another process) has no entry left
// and takes none. A network client's spool file for the job is removed. A failure is told on
// standard error; the printer goes on.
void End_Job(std::int64_t number, const std::string& file, Job_State state,
             std::int32_t pages_done = -1);

/* The floors of the registry benchmarks: each operation done the plainest way, in C, on the
 * program's own data files in the working folder. The registry is streamed through one 64 KiB
 * buffer, as the program reads it; the ID is found with memmem; the console text is built in a
 * 64 KiB buffer that goes to `emit` each time it fills (as the program's console block goes out
 * in 64 KiB pieces), and a rewrite goes out through a buffer of the same size. They write the same
 * console text and leave the same files as the program does (the banner's clock line aside), and
 * they check nothing the program checks beyond what the work itself needs.
 *
 * The registry benchmark times them in its own process beside the program's code; the floor
 * program (floor_main.c) runs each one as a small process of its own for the peak memory. */
#ifndef NETPRINTER_BENCH_REGISTRY_FLOOR_H
#define NETPRINTER_BENCH_REGISTRY_FLOOR_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Where a floor's console text goes: the benchmark's sink, or standard output. */
typedef void (*floor_emit)(const char *text, size_t size);

/* The registry check of an admission, with the queue full: a welcome for every entry equal to
 * `id`, the queue's names counted, and the refusal banner that a full queue gets. Each returns 1
 * when the work was done, 0 when it could not be (a file that would not open or read, or an ID
 * or entry longer than half the buffer). */
int floor_admission(const char *id, floor_emit emit);

/* `chief current`: the administrator's report with the numbered user list. */
int floor_current(floor_emit emit);

/* `chief add NAME` for a name not yet registered: the scan, the append of "\nNAME", the report. */
int floor_add(const char *name, floor_emit emit);

/* `chief delete NAME` for a registered name: the kept names written to a temporary file that is
 * flushed to disk and renamed over the registry, then the report. */
int floor_delete(const char *name, floor_emit emit);

#ifdef __cplusplus
}
#endif

#endif

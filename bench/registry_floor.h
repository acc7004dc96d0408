// The floors of the registry benchmarks: each operation done the plainest way, in C calls on the
// program's own data files in the working folder. A file is read whole into one buffer, scanned
// once, and the console text is built in one buffer and handed to `emit` in one piece. They write
// the same console text and leave the same files as the program does (the banner's clock line
// aside), and they check nothing the program checks beyond what the work itself needs.
//
// The registry benchmark times them in its own process beside the program's code; the floor
// program (floor_main.cpp) runs each one as a small process of its own for the peak memory.
#pragma once

#include <string_view>

namespace bench_floor {

// Where a floor's console text goes: the benchmark's sink, or standard output.
using Emit = void (*)(std::string_view text);

// The registry check of an admission, with the queue full: a welcome for every entry equal to
// `id`, the queue's names counted, and the refusal banner that a full queue gets.
bool Admission(std::string_view id, Emit emit);

// `chief current`: the administrator's report with the numbered user list.
bool Current(Emit emit);

// `chief add NAME` for a name not yet registered: the scan, the append of "\nNAME" and the report.
bool Add(std::string_view name, Emit emit);

// `chief delete NAME` for a registered name: the kept names written to a temporary file that is
// flushed to disk and renamed over the registry, then the report.
bool Delete(std::string_view name, Emit emit);

}  // namespace bench_floor

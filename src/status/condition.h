// Condition codes and the status banner: how every outcome of a request and every change of the
// printer's state is shown on the console.
//
// Both run inside their thread's hold of the state lock and never take it themselves; the
// console thread sends every code but 'E', a print worker sends 'E' at the end of its job.
#pragma once

#include <cstdint>
#include <string>

// For 'U', 'W', 'C', 'F', 'T' and 'A': the error line and the code's message. Then, for every
// code, the status banner: printing for 'Z' and 'S', done for 'E', waiting for any other code.
// Everything one call writes goes out as one block. When the stock cannot be read, the lines
// before the stock line are written before the process ends.
void Make_User_Condition(char code);

// The same, with the banner showing `stock` instead of the stock it would read: a stock read
// inside a folder lock that is let go by now, such as the stock before a charge.
struct Stock_Pair;
void Make_User_Condition_At(char code, const Stock_Pair& stock);

// The printing banner of a job that waited and starts now: the stock before its charge, and the
// job's own user and needs in the user line.
void Make_Printing_Banner(const Stock_Pair& stock, const std::string& user, std::int32_t ink,
                          std::int32_t pages);

// The status banner alone: 'S' printing, 'E' done, any other character waiting. Shows the local
// time, the stock read from "consumables.txt" and, printing or done, the current user and the
// job's consumption.
void Make_Print_Condition(char code);

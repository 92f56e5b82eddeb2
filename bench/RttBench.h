#pragma once

#include "BenchProgram.h"

#include <string>

// The server steps over a slow link: the program and its floor reach the
// server through a relay on loopback (RttProxy) that delays each direction
// by half the round-trip time and counts round trips. Prints, per step,
// the median time and the round trips of each beside the goal, as a
// Markdown table, and writes it to tablePath when not empty. Gives the
// process's exit code.
namespace RttBench {

int run(int rttMs, const BenchProgram::Target& server, const std::string& tablePath);

} // namespace RttBench

#pragma once

#include "BenchProgram.h"
#include "ChildRun.h"

#include <string>

// A run on a list of changes, the program's command beside its floor, each
// in a process of its own: the list they run on, written from the company
// as it stands, and the runs themselves.
namespace BatchBench {

// Writes FOLDER/NAME.csv, a list of ROWS changes as the command reads it
// ("prefijo;numero;vence;vendedor"): the invoices of STREAM
// (BenchProgram::invoice), each due a day later than it is now and given
// an active salesperson by code, so that every row is written. Reads the
// company straight from DIRECT (never through a relay). Gives its path.
std::string writeList(const BenchProgram::Target& direct, const std::string& folder, const std::string& name,
                      int stream, int rows);

// The program's command on LIST against the company of T:
//   modfactura SERVER USER COMPANY --lote LIST --clave-stdin [--simular]
// through mf_peak_of, whose "peak_kib=N" ends the output: the program's own
// peak memory.
ChildRun runSystem(const BenchProgram::Target& t, const std::string& list, bool simulate);
// Its floor (mf_batch_floor), on the same list and company, the same way.
ChildRun runFloor(const BenchProgram::Target& t, const std::string& list, bool simulate);

// Rows of the report beside LIST ("...-resultado.csv") whose outcome is
// OUTCOME; -1 when there is no report.
int reported(const std::string& list, const std::string& outcome);

// A run that did not end as a whole list written (or checked): its words.
std::string failure(const ChildRun& run, const std::string& list, bool simulate, int rows);

} // namespace BatchBench

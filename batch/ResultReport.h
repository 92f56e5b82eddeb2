#pragma once

#include "Change.h"
#include "ChangeFile.h"

#include <QString>
#include <QStringList>

#include <memory>

// The report of a run: the list's own header and rows, in its encoding, with
// a last column saying what became of each row. Each row reaches the disk
// before the next invoice is touched, so that a run killed at any moment
// leaves a report true up to its last line.
class ResultReport {
public:
  // The report's path beside the list: "cambios.csv" gives "cambios-resultado.csv".
  static QString pathFor(const QString& listPath);

  // Creates (or replaces) the report and writes its header. A list with
  // its own outcome column (a report read back) keeps it: each row's
  // outcome replaces the cell there. Throws ResultReportNotWritten.
  ResultReport(const QString& listPath, const QStringList& header, ChangeFile::Encoding encoding);
  ~ResultReport();

  // Where it is written (pathFor the list's path).
  const QString& path() const;

  // Appends the row with its outcome ("escrita", "sin cambios",
  // "rechazada: motivo", made one line) and makes it durable. Throws
  // ResultReportNotWritten.
  void write(const Change& change, const QString& outcome);

private:
  struct File;
  std::unique_ptr<File> file_;
};

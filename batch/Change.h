#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>

// One row of a list of changes, as its file gives it: which invoice, and the
// facts to give it. An empty cell keeps the invoice's own.
struct Change {
  int line = 0;  // the row's line in the file (the header is line 1)
  QString prefijo;
  QString numero;  // FACT_NUMERO is text: kept as written
  std::optional<QDate> vence;
  // A salesperson's code (digits only) or exact name, as written.
  std::optional<QString> vendedor;
  // The row's cells as read, in the file's column order, for the report.
  QStringList cells;
};

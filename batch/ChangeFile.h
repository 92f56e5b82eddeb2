#pragma once

#include "Change.h"

#include <QStringList>
#include <QtGlobal>

#include <utility>
#include <vector>

class QIODevice;

// A list of changes as a Spanish spreadsheet saves it: `;` between fields, a
// header naming prefijo, numero, vence and vendedor in any order (case and
// accents ignored), UTF-8 with or without its mark or Windows-1252, dates as
// day/month/year. Read as a stream.
class ChangeFile {
public:
  enum class Encoding { Utf8, Utf8WithMark, Windows1252 };

  // The most the reader asks of the device at once.
  static constexpr qint64 chunkSize = 64 * 1024;
  // The refusals listed; past them, one more says how many were left out.
  static constexpr int refusalsListed = 100;

  // What a header cell names, case, accents and surrounding blanks ignored.
  // "resultado" is the column a run's report adds: its cells are kept and
  // otherwise ignored, so that a report reads back as a list.
  enum class Column { Prefijo, Numero, Vence, Vendedor, Resultado, Unknown };
  static Column columnOf(const QString& headerCell);
  static QString outcomeColumnName();

  // Reads the whole list. Throws ChangeFileRefused, listing every line and
  // column it refuses, when anything in it is not such a list.
  static ChangeFile read(QIODevice& device);

  const QStringList& header() const { return header_; }
  const std::vector<Change>& changes() const { return changes_; }
  // The rows, handed over: the file keeps its header and encoding.
  std::vector<Change> takeChanges() { return std::exchange(changes_, {}); }
  Encoding encoding() const { return encoding_; }

private:
  QStringList header_;
  std::vector<Change> changes_;
  Encoding encoding_ = Encoding::Utf8;
};

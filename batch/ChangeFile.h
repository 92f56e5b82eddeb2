#pragma once

#include "Change.h"

#include <QStringList>

#include <vector>

class QIODevice;

// A list of changes as a Spanish spreadsheet saves it: `;` between fields, a
// header naming prefijo, numero, vence and vendedor in any order (case and
// accents ignored), UTF-8 with or without its mark or Windows-1252, dates as
// day/month/year. Read as a stream.
class ChangeFile {
public:
  enum class Encoding { Utf8, Utf8WithMark, Windows1252 };

  // Reads the whole list. Throws ChangeFileRefused, listing every line and
  // column it refuses, when anything in it is not such a list.
  static ChangeFile read(QIODevice& device);

  const QStringList& header() const { return header_; }
  const std::vector<Change>& changes() const { return changes_; }
  Encoding encoding() const { return encoding_; }

private:
  QStringList header_;
  std::vector<Change> changes_;
  Encoding encoding_ = Encoding::Utf8;
};

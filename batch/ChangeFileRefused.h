#pragma once

#include <QString>

#include <exception>
#include <vector>

// What a list of changes is refused for: each place, with its Spanish reason.
class ChangeFileRefused : public std::exception {
public:
  struct Refusal {
    int line = 0;    // from 1; the header is line 1
    int column = 0;  // from 1; 0 when the whole line is refused
    QString text;    // Spanish, as the operator reads it
  };

  explicit ChangeFileRefused(std::vector<Refusal> refusals) : refusals_(std::move(refusals)) {}
  const std::vector<Refusal>& refusals() const { return refusals_; }
  const char* what() const noexcept override { return "list of changes refused"; }

private:
  std::vector<Refusal> refusals_;
};

/*
 * Tells refusals apart by the status codes wherever they stand in the list, so a lock conflict
 * counts even when another code comes first.
 */
#include "DatabaseError.h"

#include <algorithm>

namespace {
// The status codes of a lock conflict (iberror.h), kept here so that this
// header needs no client library.
constexpr long kDeadlock = 335544336L;       // isc_deadlock
constexpr long kLockConflict = 335544345L;   // isc_lock_conflict
constexpr long kUpdateConflict = 335544451L; // isc_update_conflict
constexpr long kLockTimeout = 335544510L;    // isc_lock_timeout
constexpr long kSingletonMany = 335544652L;  // isc_sing_select_err
} // namespace

// message_ is declared before utf8_ and so is set first: the UTF-8 copy is made from the text
// already moved in, and what() can point into it for as long as the error lives.
DatabaseError::DatabaseError(QString message, long errorCode, bool connectionLost)
    : message_(std::move(message)),
      utf8_(message_.toUtf8()),
      connectionLost_(connectionLost)
{
    // Zero stands for no code: codes_ stays empty, and errorCode() gives 0 again.
    if (errorCode != 0)
        codes_.push_back(errorCode);
}

DatabaseError::DatabaseError(QString message, std::vector<long> codes, QString sqlState, bool connectionLost)
    : message_(std::move(message)),
      utf8_(message_.toUtf8()),
      codes_(std::move(codes)),
      sqlState_(std::move(sqlState)),
      connectionLost_(connectionLost)
{
}

bool DatabaseError::hasCode(long code) const
{
    return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
}

bool DatabaseError::lockConflict() const
{
    return hasCode(kDeadlock) || hasCode(kLockConflict) || hasCode(kUpdateConflict) || hasCode(kLockTimeout);
}

bool DatabaseError::moreThanOneRow() const
{
    return hasCode(kSingletonMany);
}

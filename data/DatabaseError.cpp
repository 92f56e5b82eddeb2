#include "DatabaseError.h"

DatabaseError::DatabaseError(QString message, long errorCode, bool connectionLost)
    : message_(std::move(message)),
      utf8_(message_.toUtf8()),
      errorCode_(errorCode),
      connectionLost_(connectionLost)
{
}

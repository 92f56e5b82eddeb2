#pragma once

// Firebird's interfaces by name only, for the holders' headers that keep or
// hand out pointers to them: firebird/Interface.h (16,000 lines) then stays
// in data/'s own sources, out of every file above data/.
namespace Firebird {
class IAttachment;
class IMaster;
class IProvider;
class IResultSet;
class ITransaction;
class IUtil;
} // namespace Firebird

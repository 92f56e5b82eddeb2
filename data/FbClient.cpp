#include "FbClient.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <langinfo.h>
#include <strings.h>

#include <clocale>
#include <string>

// The holders (FbAttachment, FbTransaction, FbStatement, FbCursor) count on
// Firebird 3's interfaces releasing themselves when commit, rollback, detach,
// free or close succeed, and release them only when those fail. Firebird 4's
// API keeps the interface alive after success (the old calls are deprecated),
// so built against it the holders would leak every handle they end.
static_assert(FB_API_VER == 30,
              "modfactura's Firebird holders are written for Firebird 3's client API "
              "(FB_API_VER 30), where commit, rollback, detach, free and close release the "
              "interface on success; build against Firebird 3's headers (firebird-dev 3.0) "
              "or adapt the holders to this API version first");

namespace {
bool utf8CharacterType()
{
    const char* codeset = nl_langinfo(CODESET);
    return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0;
}
} // namespace

Firebird::IMaster* FbClient::master()
{
    static Firebird::IMaster* m = Firebird::fb_get_master_interface();
    return m;
}

Firebird::IUtil* FbClient::util()
{
    static Firebird::IUtil* u = master()->getUtilInterface();
    return u;
}

Firebird::IProvider* FbClient::provider()
{
    // Released by the client library's own shutdown at process exit.
    static Firebird::IProvider* p = master()->getDispatcher();
    return p;
}

void FbClient::shutdown()
{
    fb_shutdown(0, fb_shutrsn_app_stopped);
}

bool FbClient::useUtf8CharacterType()
{
    if (utf8CharacterType())
        return true;
    // "es_CO.ISO-8859-1" or "de_DE@euro" gives its language, "es_CO".
    const std::string original = std::setlocale(LC_CTYPE, nullptr);
    const std::string language = original.substr(0, original.find_first_of(".@"));
    for (const std::string& candidate : {language + ".UTF-8", std::string("C.UTF-8"), std::string("C.utf8")})
        if (std::setlocale(LC_CTYPE, candidate.c_str()) && utf8CharacterType())
            return true;
    std::setlocale(LC_CTYPE, original.c_str());
    return false;
}

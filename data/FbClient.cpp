#include "FbClient.h"

#include <firebird/Interface.h>
#include <ibase.h>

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

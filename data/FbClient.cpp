#include "FbClient.h"

#include <ibase.h>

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

#include "FbClient.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <langinfo.h>
#include <strings.h>

#include <clocale>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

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

void FbClient::shutdown(std::chrono::milliseconds bound, std::function<void()> overrun)
{
    if (bound.count() <= 0 || !overrun) {
        fb_shutdown(0, fb_shutrsn_app_stopped);
        return;
    }
    struct Guard {
        std::mutex mutex;
        std::condition_variable wake;
        bool done = false;
    } guard;
    std::thread watchdog([&guard, bound, &overrun] {
        std::unique_lock lock(guard.mutex);
        if (!guard.wake.wait_for(lock, bound, [&guard] { return guard.done; }))
            overrun();
    });
    fb_shutdown(0, fb_shutrsn_app_stopped);
    {
        std::lock_guard lock(guard.mutex);
        guard.done = true;
    }
    guard.wake.notify_all();
    watchdog.join();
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

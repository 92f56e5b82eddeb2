#include "FbAttachment.h"

#include "DatabaseError.h"
#include "FbClient.h"
#include "FbStatus.h"
#include "RequestWatch.h"
#include "Waits.h"

#include <NetworkSockets.h>

#include <ibase.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

using namespace Firebird;

namespace {
// Owns a parameter-block builder.
struct XpbHolder {
    IXpbBuilder* builder;
    ~XpbHolder() { builder->dispose(); }
};

// An attach under way on a thread of its own, and what it gave. Shared by
// the caller and the thread: a caller that gave up leaves it to the
// thread, which then detaches what it got.
struct AttachCall {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool givenUp = false;
    IAttachment* attachment = nullptr;
    std::exception_ptr error;
};

// What the attach learns of its attachment along with it.
struct Learnt {
    long long id = 0;
    int dialect = 0; // 0: not asked
};

// One value of an info answer: the item, its length in two bytes and its
// value, all least significant byte first; 0 when the item is not there.
long long infoValue(const unsigned char* answer, std::size_t size, unsigned char item)
{
    std::size_t at = 0;
    while (at + 3 <= size && answer[at] != isc_info_end) {
        const unsigned length = static_cast<unsigned>(answer[at + 1] | (answer[at + 2] << 8));
        if (at + 3 + length > size)
            break;
        if (answer[at] == item && length > 0 && length <= 8) {
            unsigned long long value = 0;
            for (unsigned i = length; i-- > 0;)
                value = (value << 8) | answer[at + 3 + i];
            return static_cast<long long>(value);
        }
        at += 3 + length;
    }
    return 0;
}

// The attachment's id and the database's dialect, in one round trip.
Learnt askIdAndDialect(IAttachment* attachment)
{
    FbStatus status(FbStatus::Context::Connect);
    const unsigned char items[] = {isc_info_attachment_id, isc_info_db_sql_dialect, isc_info_end};
    unsigned char answer[32] = {};
    attachment->getInfo(&status, sizeof items, items, sizeof answer, answer);
    return {infoValue(answer, sizeof answer, isc_info_attachment_id),
            static_cast<int>(infoValue(answer, sizeof answer, isc_info_db_sql_dialect))};
}

void dropAttachment(IAttachment* attachment)
{
    FbStatus status;
    try {
        attachment->detach(&status); // releases the interface on success
    } catch (...) {
        attachment->release();
    }
}

// The attach, bounded: the server's first answer is bounded by the
// connect timeout, but the attach's later round trips are not, and a link
// that goes silent between them would hold the caller forever. The attach
// runs on a thread of its own; past the bound the network sockets it
// opened are shut down, which ends its wait, and the caller gets a lost
// connection.
IAttachment* attachBounded(const QByteArray& database, const std::vector<unsigned char>& dpb, int seconds,
                           std::set<std::string>& sockets, Learnt* learnt, Waits* programWaits)
{
    // Without the program's waits, the attach is waited for as by waits
    // with no hook.
    Waits plain;
    Waits& waits = programWaits ? *programWaits : plain;
    const auto call = std::make_shared<AttachCall>();
    const auto learning = std::make_shared<Learnt>();
    const NetworkSockets before;
    const bool learn = learnt != nullptr;
    std::thread worker([call, database, dpb, learn, learning] {
        IAttachment* got = nullptr;
        std::exception_ptr error;
        try {
            FbStatus status(FbStatus::Context::Connect);
            got = FbClient::provider()->attachDatabase(&status, database.constData(),
                                                       static_cast<unsigned>(dpb.size()), dpb.data());
            if (learn)
                *learning = askIdAndDialect(got);
        } catch (...) {
            error = std::current_exception();
            if (got)
                dropAttachment(got);
            got = nullptr;
        }
        std::unique_lock lock(call->mutex);
        if (call->givenUp) {
            lock.unlock();
            if (got)
                dropAttachment(got);
            return;
        }
        call->attachment = got;
        call->error = error;
        call->finished = true;
        call->done.notify_all();
    });
    // The window's thread goes on painting meanwhile, as it does while a
    // request waits.
    const std::function<bool()> finished = [&call] { return call->finished; };
    std::unique_lock lock(call->mutex);
    if (seconds <= 0 || waits.waitOutside(lock, call->done, std::chrono::seconds(seconds), finished)) {
        waits.waitOutside(lock, call->done, std::chrono::milliseconds(0), finished);
        lock.unlock();
        worker.join();
        if (call->error)
            std::rethrow_exception(call->error);
        sockets = before.openedSince();
        if (learnt)
            *learnt = *learning;
        return call->attachment;
    }
    lock.unlock();
    before.shutDownNew();
    // The shut socket ends the thread's wait at once; should it not, the
    // thread is left to finish alone and drops what it gets.
    lock.lock();
    const bool ended = waits.waitOutside(lock, call->done, std::chrono::seconds(2), finished);
    if (ended && call->attachment) {
        // It got through after all, just as it was given up.
        lock.unlock();
        worker.join();
        if (learnt)
            *learnt = *learning;
        return call->attachment;
    }
    call->givenUp = true;
    lock.unlock();
    if (ended)
        worker.join();
    else
        worker.detach();
    throw DatabaseError(QStringLiteral("La base de datos no respondió en %1 segundos al conectar: se abandonó la "
                                       "conexión.")
                            .arg(seconds),
                        {isc_network_error}, QStringLiteral("08006"), true);
}

// A path that names a host ("server:/x", "server/3051:/x", a UNC name,
// "inet://..."): the attachment goes through a network link. A drive
// letter ("c:/x") is no host.
bool throughNetwork(const QByteArray& database)
{
    const qsizetype colon = database.indexOf(':');
    return colon > 1 || database.startsWith("\\\\") || database.startsWith("inet");
}

int askDatabaseDialect(IAttachment* attachment, RequestWatch* watch)
{
    FbStatus status(watch);
    const unsigned char items[] = {isc_info_db_sql_dialect, isc_info_end};
    unsigned char answer[16] = {};
    status.call([&] { attachment->getInfo(&status, sizeof items, items, sizeof answer, answer); });
    // The item, its length in two bytes and its value, all least
    // significant byte first.
    const unsigned length = static_cast<unsigned>(answer[1] | (answer[2] << 8));
    if (answer[0] != isc_info_db_sql_dialect || length == 0 || length > 4)
        return 3;
    int dialect = 0;
    for (unsigned i = length; i-- > 0;)
        dialect = (dialect << 8) | answer[3 + i];
    return dialect;
}
} // namespace

FbAttachment::FbAttachment(const Options& options, Waits* waits, Watchdog::QuestionMaker question)
    : dialect_(options.dialect)
{
    FbStatus status(FbStatus::Context::Connect);
    XpbHolder dpb{FbClient::util()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0)};
    // The path, the user name, the password and the role are UTF-8: the
    // client takes the login as it is instead of reading it by the
    // process's character type. The path it still reads by the character
    // type (FbClient::useUtf8CharacterType).
    dpb.builder->insertTag(&status, isc_dpb_utf8_filename);
    dpb.builder->insertString(&status, isc_dpb_user_name, options.user.constData());
    dpb.builder->insertString(&status, isc_dpb_password, options.password.constData());
    if (!options.role.isEmpty())
        dpb.builder->insertString(&status, isc_dpb_sql_role_name, options.role.constData());
    if (!options.charset.isEmpty())
        dpb.builder->insertString(&status, isc_dpb_lc_ctype, options.charset.constData());
    dpb.builder->insertInt(&status, isc_dpb_sql_dialect, options.dialect);
    if (options.connectTimeout > 0)
        dpb.builder->insertInt(&status, isc_dpb_connect_timeout, options.connectTimeout);
    const unsigned char* bytes = dpb.builder->getBuffer(&status);
    const std::vector<unsigned char> block(bytes, bytes + dpb.builder->getBufferLength(&status));
    const bool remote = throughNetwork(options.database);
    Learnt learnt;
    if (remote) {
        attachment_ = attachBounded(options.database, block, std::max(options.connectTimeout, options.requestTimeout),
                                    sockets_, options.learnId ? &learnt : nullptr, waits);
        if (learnt.dialect > 0)
            databaseDialect_ = learnt.dialect;
    } else {
        // The embedded engine has no link to go silent: its attach is
        // waited for, in place, as its requests are.
        FbStatus attach(FbStatus::Context::Connect);
        attachment_ = FbClient::provider()->attachDatabase(&attach, options.database.constData(),
                                                           static_cast<unsigned>(block.size()), block.data());
    }
    if (!remote || options.requestTimeout <= 0)
        question = {};
    watch_ = std::make_unique<RequestWatch>(std::chrono::seconds(options.requestTimeout), remote, std::move(question),
                                            waits);
    watch_->setAttachmentId(learnt.id);
    link_ = LinkSockets(sockets_);
    // The watch gives the link up on its own sockets; they are held until
    // it has stopped.
    watch_->watch(attachment_, [this] { return link_.shutDown(); });
}

FbAttachment::~FbAttachment()
{
    if (attachment_)
        detach();
}

void FbAttachment::detach()
{
    // The watch and the handle stay while a call of the attachment waits.
    watch_->refuseWhileWaiting();
    bool detached = false;
    {
        FbStatus status(watch_.get());
        try {
            status.call([&] { attachment_->detach(&status); }); // releases the interface on success
            detached = true;
        } catch (...) {
        }
    }
    // The watch holds the interface until it has stopped.
    watch_->stop();
    // A lost attachment cannot be detached; its handle is still freed.
    if (!detached)
        attachment_->release();
    attachment_ = nullptr;
    // The client library has closed its descriptors: the link's sockets
    // close with these.
    link_.close();
}

void FbAttachment::abandon()
{
    watch_->stop();
    attachment_ = nullptr;
    // The client library's own descriptors keep the link until it closes
    // them.
    link_.close();
}

int FbAttachment::databaseDialect()
{
    if (databaseDialect_ == 0)
        databaseDialect_ = askDatabaseDialect(attachment_, watch_.get());
    return databaseDialect_;
}

bool FbAttachment::linkClosed() const
{
    return NetworkSockets::closedByPeer(sockets_);
}

void FbAttachment::ping()
{
    FbStatus status(watch_.get());
    status.call([&] { attachment_->ping(&status); });
}

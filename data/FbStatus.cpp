#include "FbStatus.h"

#include "DatabaseError.h"
#include "FbClient.h"
#include "RequestWatch.h"
#include "Windows1252.h"

#include <ibase.h>
#include <iberror.h>

#include <array>
#include <chrono>
#include <vector>

FbStatus::FbStatus(Context context)
    : BaseStatusWrapper(FbClient::master()->getStatus()), context_(context)
{
}

FbStatus::FbStatus(RequestWatch* watch, Context context) : FbStatus(context)
{
    watch_ = watch;
}

FbStatus::~FbStatus()
{
    dispose();
}

void FbStatus::clearException(FbStatus* status)
{
    status->clearException();
}

void FbStatus::checkException(FbStatus* status)
{
    if (status->dirty && (status->getState() & Firebird::IStatus::STATE_ERRORS))
        status->raise();
}

QString FbStatus::format(Firebird::IStatus* status)
{
    std::array<char, 4096> buffer{};
    FbClient::util()->formatStatus(buffer.data(), buffer.size() - 1, status);
    QByteArray text(buffer.data());
    while (text.endsWith('\n') || text.endsWith('\r'))
        text.chop(1);
    // Server texts name objects in the database's own bytes; take them as
    // UTF-8 when they are, as the suite's Windows-1252 otherwise.
    QString decoded = QString::fromUtf8(text);
    if (decoded.contains(QChar::ReplacementCharacter))
        decoded = Windows1252::decode(text);
    return decoded;
}

bool FbStatus::isConnectionLost(const intptr_t* errors)
{
    for (const intptr_t* p = errors; *p != isc_arg_end;) {
        const intptr_t kind = p[0];
        if (kind == isc_arg_gds) {
            switch (p[1]) {
            case isc_network_error:
            case isc_net_read_err:
            case isc_net_write_err:
            case isc_net_server_shutdown:
            case isc_shutdown:
            case isc_att_shutdown:
            case isc_conn_lost:
            case isc_lost_db_connection:
            case isc_bad_db_handle:
                return true;
            default:
                break;
            }
        }
        // isc_arg_cstring takes two slots after its kind, every other one.
        p += (kind == isc_arg_cstring) ? 3 : 2;
    }
    return false;
}

QString FbStatus::givenUpText(const Watchdog::Abandon& abandon)
{
    // The whole seconds the call waited: it did not answer in them.
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(abandon.waited).count();
    if (abandon.why == Watchdog::GivenUp::Refused)
        return QStringLiteral("La petición llevaba %1 segundos sin respuesta y no se pudo preguntar al servidor si "
                              "seguía trabajando en ella: se abandonó la conexión. El servidor respondió: %2\n")
            .arg(seconds)
            .arg(QString::fromStdString(abandon.refusal));
    return QStringLiteral("La base de datos no respondió en %1 segundos: se abandonó la conexión.\n").arg(seconds);
}

void FbStatus::raise()
{
    const intptr_t* errors = status->getErrors();
    std::vector<long> codes;
    for (const intptr_t* p = errors; *p != isc_arg_end;) {
        if (p[0] == isc_arg_gds)
            codes.push_back(static_cast<long>(p[1]));
        p += (p[0] == isc_arg_cstring) ? 3 : 2;
    }
    // The server's SQLSTATE when it sent one, else the one its codes map to.
    std::array<char, 6> sqlState{};
    fb_sqlstate(sqlState.data(), errors);
    QString text = format(status);
    if (context_ == Context::Statement)
        text.prepend(QStringLiteral("SQL Server Error: "));
    bool lost = isConnectionLost(errors);
    if (watch_ && watch_->abandoned()) {
        // The client's own words ("Error reading data from the connection")
        // would not tell the operator that nothing answered.
        text = givenUpText(watch_->abandon()) + text;
        lost = true;
    }
    clearException();
    throw DatabaseError(text, std::move(codes), QString::fromLatin1(sqlState.data()), lost);
}

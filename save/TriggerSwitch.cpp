#include "TriggerSwitch.h"

#include <ConnectionDefaults.h>
#include <DatabaseError.h>
#include <LockConflictRetry.h>
#include <Params.h>
#include <SqlConnection.h>
#include <SqlQuery.h>
#include <Value.h>

#include <algorithm>
#include <chrono>
#include <limits>

namespace {

// Who may switch the trigger for a save: SYSDBA, the database's owner or an
// administrator, the users who see the other attachments' session
// variables. The owner of FACTURAS alone may switch its trigger but sees no
// other user's variables, so the saves could not wait for each other. The
// same rank, for this session and for an attachment in the monitoring
// tables: an announcement counts only when a login that may switch the
// trigger put it up.
#define MF_OWNER "(select rdb$owner_name from rdb$relations where rdb$relation_name = 'RDB$DATABASE')"
#define MF_MAY_SWITCH "(current_user = 'SYSDBA' or current_role = 'RDB$ADMIN' or current_user = " MF_OWNER ")"
#define MF_ATTACHMENT_MAY_SWITCH(a)                                                                               \
    "(" a ".mon$user = 'SYSDBA' or " a ".mon$role = 'RDB$ADMIN' or " a ".mon$user = " MF_OWNER ")"

// A save's announcement, exactly as S1 puts it up: MACHINE/DEBT, then its
// deadline as the server writes a timestamp (24 characters, the last of the
// value). Any other value under the name is no save's: never waited for,
// never ended.
#define MF_ANNOUNCEMENT_FORM                                                                                      \
    "'[^|/]+/[^|]+[|]vence [0-9]{4}[-][0-9]{2}[-][0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}[.][0-9]{4}'"

// The announcement goes up before the switch, so that a save finishing
// meanwhile leaves the trigger off for this one.
#define MF_SWITCH_OFF                                                                                             \
    "execute block (grabacion varchar(255) = ?, plazo integer = ?) returns (permitido smallint) as\n"              \
    "begin\n"                                                                                                     \
    "  permitido = 0;\n"                                                                                          \
    "  if " MF_MAY_SWITCH " then\n"                                                                               \
    "  begin\n"                                                                                                   \
    "    rdb$set_context('USER_SESSION', 'MODFACTURA_GRABANDO',\n"                                                \
    "                    grabacion || '|vence ' || dateadd(plazo second to current_timestamp));\n"               \
    "    execute statement 'alter trigger FACTURAS_AU inactive';\n"                                               \
    "    permitido = 1;\n"                                                                                        \
    "  end\n"                                                                                                     \
    "  suspend;\n"                                                                                                \
    "end"

// Every other attachment's announcement of a save, with its deadline and
// whether its attachment is running a request now: a save past its
// deadline is dead only when its attachment is idle, as a save whose
// machine or link died is; one still working (a slow server, a clock that
// stepped) is alive. By their values: an attachment's id is a BIGINT,
// which a dialect-1 block cannot name, and a save's announcement names it
// alone.
#define MF_ANNOUNCEMENTS_OF_OTHERS                                                                                \
    "    for select v.mon$variable_value,\n"                                                                      \
    "        iif(a.mon$state = 1 or exists(select 1 from mon$statements st\n"                                     \
    "            where st.mon$attachment_id = a.mon$attachment_id and st.mon$state = 1), 1, 0)\n"                 \
    "        from mon$context_variables v\n"                                                                      \
    "        join mon$attachments a on a.mon$attachment_id = v.mon$attachment_id\n"                                \
    "        where v.mon$variable_name = 'MODFACTURA_GRABANDO' and v.mon$attachment_id <> current_connection\n"  \
    "          and v.mon$variable_value similar to " MF_ANNOUNCEMENT_FORM "\n"                                    \
    "          and " MF_ATTACHMENT_MAY_SWITCH("a") "\n"                                                            \
    "        into :valor, :trabajando do\n"                                                                       \
    "    begin\n"                                                                                                 \
    "      vence = null;\n"                                                                                       \
    "      begin\n"                                                                                               \
    "        vence = cast(right(valor, 24) as timestamp);\n"                                                      \
    "        when any do vence = null;\n"                                                                         \
    "      end\n"                                                                                                 \
    "      muerta = iif(vence < current_timestamp and trabajando = 0, 1, 0);\n"

#define MF_VARIABLES                                                                                              \
    "  declare variable valor varchar(1000);\n"                                                                   \
    "  declare variable vence timestamp;\n"                                                                       \
    "  declare variable vivas integer = 0;\n"                                                                      \
    "  declare variable trabajando smallint;\n"                                                                    \
    "  declare variable muerta smallint;\n"

// In a transaction of its own, which sees the monitoring tables afresh. It
// takes the trigger's row first, so that a switch of another save in
// flight is waited for (or met as a conflict, and the block is sent
// again), then reads what the trigger was at that moment: the state last
// committed, read apart from its own change. A trigger found active is
// left active, whatever else is up; one found inactive is switched on
// unless a live save of someone else still needs it off.
#define MF_SWITCH_ON                                                                                              \
    "execute block (grabacion varchar(255) = ?) returns (encendido smallint, inactivo smallint,"                  \
    " permitido smallint) as\n"                                                                                   \
    MF_VARIABLES                                                                                                  \
    "begin\n"                                                                                                     \
    "  encendido = 0;\n"                                                                                          \
    "  inactivo = 0;\n"                                                                                           \
    "  permitido = 0;\n"                                                                                          \
    "  if " MF_MAY_SWITCH " then\n"                                                                               \
    "  in autonomous transaction do\n"                                                                            \
    "  begin\n"                                                                                                   \
    "    permitido = 1;\n"                                                                                        \
    "    execute statement 'alter trigger FACTURAS_AU inactive';\n"                                               \
    "    in autonomous transaction do\n"                                                                          \
    "      select coalesce(rdb$trigger_inactive, 0) from rdb$triggers where rdb$trigger_name = 'FACTURAS_AU'\n"   \
    "        into :inactivo;\n"                                                                                   \
    "    rdb$set_context('USER_SESSION', 'MODFACTURA_GRABANDO', null);\n"                                         \
    MF_ANNOUNCEMENTS_OF_OTHERS                                                                                    \
    "      if ((grabacion <> '' and valor starting with grabacion || '|') or muerta = 1) then\n"  \
    "        delete from mon$attachments a\n"                                                                     \
    "          where a.mon$attachment_id <> current_connection and " MF_ATTACHMENT_MAY_SWITCH("a") "\n"            \
    "            and exists(select 1 from mon$context_variables w\n"                                              \
    "                       where w.mon$attachment_id = a.mon$attachment_id\n"                                    \
    "                         and w.mon$variable_name = 'MODFACTURA_GRABANDO' and w.mon$variable_value = :valor);\n" \
    "      else\n"                                                                                                \
    "        vivas = vivas + 1;\n"                                                                                \
    "    end\n"                                                                                                   \
    "    if (vivas = 0 or inactivo = 0) then\n"                                                                   \
    "    begin\n"                                                                                                 \
    "      execute statement 'alter trigger FACTURAS_AU active';\n"                                               \
    "      encendido = 1;\n"                                                                                      \
    "    end\n"                                                                                                   \
    "  end\n"                                                                                                     \
    "  suspend;\n"                                                                                                \
    "end"

// Reads only: it runs in the connection's read transaction. A login that
// may not switch the trigger sees only its own attachments' variables, so
// it does not count the saves.
#define MF_INSPECT                                                                                                \
    "execute block returns (base varchar(1000), dejado smallint, inactivo smallint, permitido smallint,\n"        \
    " conexion varchar(20)) as\n"                                                                                  \
    MF_VARIABLES                                                                                                  \
    "  declare variable muertas integer = 0;\n"                                                                   \
    "begin\n"                                                                                                     \
    "  base = rdb$get_context('SYSTEM', 'DB_NAME') || '|' || (select mon$creation_date from mon$database);\n"    \
    "  conexion = current_connection;\n"                                                                          \
    "  dejado = 0;\n"                                                                                             \
    "  permitido = 0;\n"                                                                                          \
    "  inactivo = coalesce((select rdb$trigger_inactive from rdb$triggers\n"                                      \
    "                       where rdb$trigger_name = 'FACTURAS_AU'), 0);\n"                                       \
    "  if " MF_MAY_SWITCH " then\n"                                                                               \
    "    permitido = 1;\n"                                                                                        \
    "  if (inactivo = 1 and permitido = 1) then\n"                                                                \
    "  begin\n"                                                                                                   \
    MF_ANNOUNCEMENTS_OF_OTHERS                                                                                    \
    "      if (muerta = 1) then\n"                                                                                \
    "        muertas = muertas + 1;\n"                                                                            \
    "      else\n"                                                                                                \
    "        vivas = vivas + 1;\n"                                                                                \
    "    end\n"                                                                                                   \
    "    if (muertas > 0 and vivas = 0) then\n"                                                                   \
    "      dejado = 1;\n"                                                                                         \
    "  end\n"                                                                                                     \
    "  suspend;\n"                                                                                                \
    "end"

// A save's requests from its S1 to the end of its S3: S1, the unit's
// start, the invoice, the ledger, the commit and S3; then, when S3 met a
// lost connection, the new connection's attach, its auto-commit start and
// S3 again. While the server works on one, the save is alive whatever the
// clock says; one the server sees idle (its question or its answer lost on
// a silent link) is given up by the save's own watch within the request
// interval and the question, itself bounded by the connect timeout.
// Besides those: the attach's grace for a thread that must let go of its
// sockets, the lock-conflict retries of both S3 (S1's come before its
// deadline is set), and the lock timeout once more. A connection without a
// request interval or a connect timeout is held to the program's defaults.
constexpr int kRequests = 9;
constexpr int kAttachGraceSeconds = 2;
constexpr int kRetriedSwitches = 2;

int secondsParam(const SqlConnection& connection, const char* name)
{
    bool ok = false;
    const int seconds = connection.params().value(QLatin1String(name)).trimmed().toInt(&ok);
    return ok && seconds > 0 ? seconds : 0;
}

Params savesName(const QString& save)
{
    Params params;
    params.add(Param(QStringLiteral("GRABACION"), FieldType::String, Value::text(save.toUtf8())));
    return params;
}

} // namespace

const QByteArray TriggerSwitch::kSwitchOff = MF_SWITCH_OFF;
const QByteArray TriggerSwitch::kSwitchOn = MF_SWITCH_ON;
const QByteArray TriggerSwitch::kForget =
    "execute block as begin rdb$set_context('USER_SESSION', 'MODFACTURA_GRABANDO', null); end";
const QByteArray TriggerSwitch::kInspect = MF_INSPECT;

TriggerSwitch::TriggerSwitch(SqlConnection& connection)
    : connection_(connection), switches_(std::make_unique<SqlQuery>())
{
    switches_->setObjectName(QStringLiteral("QDisparador"));
    switches_->setSqlConnection(&connection_);
    // The blocks name their own variables with a colon.
    switches_->setParamCheck(false);
}

TriggerSwitch::~TriggerSwitch() = default;

int TriggerSwitch::deadlineSeconds() const
{
    const int request = secondsParam(connection_, "RequestTimeout");
    const int connect = secondsParam(connection_, "ConnectTimeout");
    return deadlineSeconds(request > 0 ? request : ConnectionDefaults::kRequestTimeout, connection_.lockTimeout(),
                           connect > 0 ? connect : ConnectionDefaults::kConnectTimeout);
}

int TriggerSwitch::deadlineSeconds(int requestTimeoutSeconds, int lockTimeoutSeconds, int connectTimeoutSeconds)
{
    const long long retrySeconds =
        std::chrono::duration_cast<std::chrono::seconds>(LockConflictRetry::Limits().total).count();
    // In 64 bits, and held to what S1's block takes: a setting of "for ever"
    // must not wrap into a deadline already past.
    const long long seconds = kRequests * (static_cast<long long>(requestTimeoutSeconds) + connectTimeoutSeconds)
        + kAttachGraceSeconds + kRetriedSwitches * retrySeconds + lockTimeoutSeconds;
    return static_cast<int>(std::min<long long>(seconds, std::numeric_limits<int>::max()));
}

TriggerSwitch::Found TriggerSwitch::inspect()
{
    const std::vector<Value> out = switches_->executeForOutputs(
        {}, {OutputKind::Text, OutputKind::Integer, OutputKind::Integer, OutputKind::Integer, OutputKind::Text},
        kInspect, &connection_.readTransaction());
    const auto yes = [&out](std::size_t i) { return !out[i].isNull() && out[i].toInt() == 1; };
    Found found;
    if (!out[0].isNull())
        found.database = QString::fromUtf8(out[0].bytes());
    found.leftOffByDeadSaves = yes(1);
    found.triggerInactive = yes(2);
    found.maySwitch = yes(3);
    // The attachment's id, told along with the look (a dialect-1 block
    // names no BIGINT, hence text): the request watch asks the server of
    // this attachment by it.
    bool ok = false;
    const qint64 id = out[4].isNull() ? 0 : QString::fromUtf8(out[4].bytes()).toLongLong(&ok);
    if (ok && id > 0)
        connection_.setAttachmentId(id);
    return found;
}

bool TriggerSwitch::switchOff(const QString& save)
{
    Params params = savesName(save);
    params.add(Param(QStringLiteral("PLAZO"), FieldType::Integer, Value::integer(deadlineSeconds())));
    std::optional<qint32> permitido;
    LockConflictRetry().run([&] { permitido = switches_->executeForInteger(params, kSwitchOff); });
    return permitido.value_or(0) == 1;
}

TriggerSwitch::Result TriggerSwitch::switchOn(const QString& save)
{
    const Params params = savesName(save);
    Result result;
    const auto s3 = [this, &params, &result] {
        std::vector<Value> out;
        LockConflictRetry().run([&] {
            out = switches_->executeForOutputs(
                params, {OutputKind::Integer, OutputKind::Integer, OutputKind::Integer}, kSwitchOn);
        });
        const auto yes = [&out](std::size_t i) { return !out[i].isNull() && out[i].toInt() == 1; };
        result.state = !yes(2) ? State::NotAllowed : yes(0) ? State::SwitchedOn : State::LeftToAnother;
        result.foundInactive = yes(1);
        result.reason.clear();
    };
    try {
        s3();
        return result;
    } catch (const DatabaseError& e) {
        result.reason = e.message();
        if (!e.connectionLost()) {
            // Refused, it changed nothing; other saves must not wait on
            // this one's announcement.
            forget();
            result.state = State::NotRun;
            return result;
        }
    }
    // The attachment is gone, and its announcement with it, unless the
    // server still holds it (a silent link): the same parameters, a new
    // connection, whose S3 ends that one. The first may have run.
    try {
        connection_.setConnected(false);
        connection_.setConnected(true);
        s3();
    } catch (const DatabaseError& e) {
        result.state = State::Unknown;
        result.reason = e.message();
    }
    return result;
}

void TriggerSwitch::forget()
{
    try {
        switches_->execute({}, kForget);
    } catch (const DatabaseError&) {
        // The attachment's end takes the variable with it.
    }
}

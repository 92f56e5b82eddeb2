#include "TriggerSwitch.h"

#include <AttachmentQuestion.h>
#include <ConnectionDefaults.h>
#include <DatabaseError.h>
#include <LockConflictRetry.h>
#include <Params.h>
#include <SqlConnection.h>
#include <SqlQuery.h>
#include <Value.h>

#include <QDateTime>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// The blocks are written whole, as SQL; a piece that several share is
// named in them as {name} and joined in at start-up. Each piece goes in
// as it is (its own braces, as a pattern's {4}, are not read again). A
// block naming a piece it is not given, or given one it does not name, is
// a fault of this file: it stops the program at start-up. Each block as
// sent, joined, is also a file of save/sql, to read and paste into isql;
// save.TriggerSwitchSqlTest fails when a block and its file differ.
using Pieces = std::initializer_list<std::pair<const char*, QByteArray>>;

QByteArray joined(const char* text, Pieces pieces)
{
    const QByteArray t(text);
    QByteArray sql;
    std::vector<bool> used(pieces.size(), false);
    qsizetype at = 0;
    for (qsizetype open = t.indexOf('{'); open >= 0; open = t.indexOf('{', at)) {
        const qsizetype close = t.indexOf('}', open);
        const QByteArray name = t.mid(open + 1, close < 0 ? -1 : close - open - 1);
        const auto piece = std::find_if(pieces.begin(), pieces.end(),
                                        [&name](const auto& p) { return name == p.first; });
        if (close < 0 || piece == pieces.end())
            throw std::logic_error("a trigger switch names a piece it is not given: " + name.toStdString());
        used[static_cast<std::size_t>(piece - pieces.begin())] = true;
        sql += t.mid(at, open - at) + piece->second;
        at = close + 1;
    }
    if (std::find(used.begin(), used.end(), false) != used.end())
        throw std::logic_error("a trigger switch is given a piece it does not name");
    return sql + t.mid(at);
}

// Who may switch the trigger for a save: SYSDBA, the database's owner or an
// administrator, the users who see the other attachments' session
// variables. The owner of FACTURAS alone may switch its trigger but sees no
// other user's variables, so the saves could not wait for each other. One
// rule, for this session (current_user, current_role) and for an
// attachment in the monitoring tables (its mon$user, mon$role): an
// announcement counts only when a login that may switch the trigger put it
// up.
QByteArray maySwitch(const char* user, const char* role)
{
    return joined(R"sql(({user} = 'SYSDBA' or {role} = 'RDB$ADMIN'
      or {user} = (select rdb$owner_name from rdb$relations where rdb$relation_name = 'RDB$DATABASE')))sql",
                  {{"user", user}, {"role", role}});
}

// A save's announcement: the save's name, MACHINE/DEBT, then "|vence " and
// its deadline as the server writes a timestamp. Made by announcementOf
// (S1) and announcement, read by saveOf and deadlineOf; nowhere else.
constexpr char kSavesName[] = "[^|/]+/[^|]+";
constexpr char kBeforeDeadline[] = "|vence ";
constexpr char kDeadline[] = "[0-9]{4}[-][0-9]{2}[-][0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}[.][0-9]{4}";

// The part of VALUE that PATTERN marks (#"...#"), null unless VALUE has
// exactly a save's form: no offsets, the form itself reads it.
QByteArray partOf(const QByteArray& value, const QByteArray& pattern)
{
    return "substring(" + value + " similar '" + pattern + "' escape '#')";
}

// The attachments of a login that may switch, other than this one, that
// hold a save's announcement, with the announcement, the attachment's id
// (as text: a dialect-1 block names no BIGINT), whether it runs a request
// and its counters, which any request of it moves.
const QByteArray kHoldersOfAnnouncements = joined(R"sql(
    select v.mon$variable_value, cast(a.mon$attachment_id as varchar(20)),
           {the holder runs a request}, cast({the holder's counters} as varchar(40))
      from mon$context_variables v
      join mon$attachments a on a.mon$attachment_id = v.mon$attachment_id
     where v.mon$variable_name = 'MODFACTURA_GRABANDO' and v.mon$attachment_id <> current_connection
       and {deadline of v.mon$variable_value} is not null
       and {the holder may switch})sql",
                                                   {{"deadline of v.mon$variable_value",
                                                     TriggerSwitch::deadlineOf("v.mon$variable_value")},
                                                    {"the holder may switch", maySwitch("a.mon$user", "a.mon$role")},
                                                    {"the holder runs a request",
                                                     AttachmentQuestion::running("a.mon$attachment_id")},
                                                    {"the holder's counters",
                                                     AttachmentQuestion::counters("a.mon$stat_id")}});

// The look at two moments a second apart: longer than the pauses of a
// live save between two of its requests (a retried switch pauses a
// quarter of a second at most), short enough to be waited for by a
// connection.
constexpr int kMomentMilliseconds = 1000;

// Every other attachment's announcement of a save, with whether it is a
// dead save's: past its deadline, and idle at two looks a moment apart,
// its counters unmoved between them (the first look is the block's own
// transaction, the second a fresh one; the monitoring tables are a
// snapshot per transaction). A request running at either look (an open
// cursor of its list is none), or any request made between them, keeps it
// alive; so does a deadline that is no date (no save of this program's puts
// one up). An attachment gone by the second look is no one's to wait for.
// By their values: an attachment's id is a BIGINT, which a dialect-1
// block cannot name, and a save's announcement names it alone. The
// block declares the loop's variables ({the loop's variables}); the loop's
// own lines follow it in the block, to its end.
const QByteArray kLoopVariables = R"sql(
  declare variable valor varchar(1000);
  declare variable vence timestamp;
  declare variable trabajando smallint;
  declare variable muerta smallint;
  declare variable titular varchar(20);
  declare variable contadores varchar(40);
  declare variable quietas varchar(8000) = ';';
  declare variable desde timestamp;)sql";

const QByteArray kAnnouncementsOfOthers = joined(R"sql(
    for {holders of announcements} into :valor, :titular, :trabajando, :contadores do
    begin
      vence = null;
      begin
        vence = cast({deadline of valor} as timestamp);
        when any do vence = null;
      end
      if (vence < current_timestamp and trabajando = 0 and char_length(quietas) < 7900) then
        quietas = quietas || titular || '=' || contadores || ';';
    end
    if (quietas <> ';') then
    begin
      desde = cast('NOW' as timestamp);
      while (datediff(millisecond from desde to cast('NOW' as timestamp)) < {moment}) do
        desde = desde;
    end
    for {holders of announcements} into :valor, :titular, :trabajando, :contadores do
    begin
      muerta = 0;
      if (position(';' || titular || '=' in quietas) > 0) then
        in autonomous transaction do
        begin
          muerta = 1;
          select iif({running} = 0
                     and position(';' || :titular || '=' || cast({counters} as varchar(40)) || ';' in :quietas) > 0,
                     1, 0)
            from mon$attachments a where cast(a.mon$attachment_id as varchar(20)) = :titular
            into :muerta;
        end)sql",
                                                 {{"holders of announcements", kHoldersOfAnnouncements},
                                                  {"deadline of valor", TriggerSwitch::deadlineOf("valor")},
                                                  {"moment", QByteArray::number(kMomentMilliseconds)},
                                                  {"running", AttachmentQuestion::running("a.mon$attachment_id")},
                                                  {"counters", AttachmentQuestion::counters("a.mon$stat_id")}});

const QByteArray kThisLoginMaySwitch = maySwitch("current_user", "current_role");

// A save's deadline, counted from the start of its S1 by the server's
// clock: S1's own wait for the trigger's row (the lock timeout), then the
// longest a live save leaves its attachment idle between two of its
// requests while it still means to use it: an answer held up on the link
// is waited for the request interval, and the question its watch then
// asks is bounded by the connect timeout; past that the save gives the
// link up itself, and its S3 goes through a new connection, which carries
// no announcement and ends the one given up. A request the server works on
// is waited for, deadline or not: it keeps its save alive. A connection
// without a request interval or a connect timeout is held to the program's
// defaults.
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

QByteArray TriggerSwitch::announcementOf(const QByteArray& save, const QByteArray& deadline)
{
    return save + " || '" + kBeforeDeadline + "' || " + deadline;
}

QString TriggerSwitch::announcement(const QString& save, const QDateTime& deadline)
{
    // As the server writes a timestamp: to a ten-thousandth of a second.
    return save + QLatin1String(kBeforeDeadline) + deadline.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz0"));
}

QByteArray TriggerSwitch::saveOf(const QByteArray& value)
{
    return partOf(value, QByteArray("#\"") + kSavesName + "#\"#" + kBeforeDeadline + kDeadline);
}

QByteArray TriggerSwitch::deadlineOf(const QByteArray& value)
{
    return partOf(value, QByteArray(kSavesName) + "#" + kBeforeDeadline + "#\"" + kDeadline + "#\"");
}

// S1. For a login that may switch the trigger, the save's announcement goes
// up, then the trigger is switched off, in this order: a save finishing
// meanwhile leaves the trigger off for this one. For any other login it
// does nothing and answers so.
const QByteArray TriggerSwitch::kSwitchOff = joined(R"sql(
execute block (grabacion varchar(255) = ?, plazo integer = ?) returns (permitido smallint) as
begin
  permitido = 0;
  if {this login may switch} then
  begin
    rdb$set_context('USER_SESSION', 'MODFACTURA_GRABANDO',
                    {the announcement of grabacion, due in plazo seconds});
    execute statement 'alter trigger FACTURAS_AU inactive';
    permitido = 1;
  end
  suspend;
end)sql",
    {{"this login may switch", kThisLoginMaySwitch},
     {"the announcement of grabacion, due in plazo seconds",
      announcementOf("grabacion", "dateadd(plazo second to current_timestamp)")}});

// S3. In a transaction of its own, which sees the monitoring tables afresh.
// It takes the trigger's row first, so that a switch of another save in
// flight is waited for (or met as a conflict, and the block is sent again),
// then reads what the trigger was at that moment: the state last
// committed, read apart from its own change. It takes down its own
// announcement, ends the attachments that hold this save's (given up on a
// silent link) or a dead save's, and switches the trigger on unless a live
// save of someone else still needs it off. A trigger found active is left
// active, whatever else is up.
const QByteArray TriggerSwitch::kSwitchOn = joined(R"sql(
execute block (grabacion varchar(255) = ?) returns (encendido smallint, inactivo smallint, permitido smallint) as
  declare variable vivas integer = 0;{the loop's variables}
begin
  encendido = 0;
  inactivo = 0;
  permitido = 0;
  if {this login may switch} then
  in autonomous transaction do
  begin
    permitido = 1;
    execute statement 'alter trigger FACTURAS_AU inactive';
    in autonomous transaction do
      select coalesce(rdb$trigger_inactive, 0) from rdb$triggers where rdb$trigger_name = 'FACTURAS_AU'
        into :inactivo;
    rdb$set_context('USER_SESSION', 'MODFACTURA_GRABANDO', null);
    {for each announcement of another save: valor, muerta}
      if ({the save of valor} = grabacion or muerta = 1) then
        delete from mon$attachments a
          where a.mon$attachment_id <> current_connection and {the holder may switch}
            and exists(select 1 from mon$context_variables w
                       where w.mon$attachment_id = a.mon$attachment_id
                         and w.mon$variable_name = 'MODFACTURA_GRABANDO' and w.mon$variable_value = :valor);
      else
        vivas = vivas + 1;
    end
    if (vivas = 0 or inactivo = 0) then
    begin
      execute statement 'alter trigger FACTURAS_AU active';
      encendido = 1;
    end
  end
  suspend;
end)sql",
    {{"this login may switch", kThisLoginMaySwitch},
     {"the loop's variables", kLoopVariables},
     {"for each announcement of another save: valor, muerta", kAnnouncementsOfOthers},
     {"the save of valor", saveOf("valor")},
     {"the holder may switch", maySwitch("a.mon$user", "a.mon$role")}});

// When S3 was refused: other saves must not wait on this one's
// announcement.
const QByteArray TriggerSwitch::kForget = R"sql(
execute block as
begin
  rdb$set_context('USER_SESSION', 'MODFACTURA_GRABANDO', null);
end)sql";

// The connection's look. Reads only: it runs in the connection's read
// transaction. It tells the database as the server names it, the
// attachment's id (as text: a dialect-1 block names no BIGINT), whether the
// trigger is inactive, whether this login may switch it, and whether the
// trigger was left off by dead saves alone. A login that may not switch
// sees only its own attachments' variables, so it does not count the saves.
const QByteArray TriggerSwitch::kInspect = joined(R"sql(
execute block returns (base varchar(1000), dejado smallint, inactivo smallint, permitido smallint,
                       conexion varchar(20)) as
  declare variable vivas integer = 0;
  declare variable muertas integer = 0;{the loop's variables}
begin
  base = rdb$get_context('SYSTEM', 'DB_NAME') || '|' || (select mon$creation_date from mon$database);
  conexion = current_connection;
  dejado = 0;
  permitido = 0;
  inactivo = coalesce((select rdb$trigger_inactive from rdb$triggers
                       where rdb$trigger_name = 'FACTURAS_AU'), 0);
  if {this login may switch} then
    permitido = 1;
  if (inactivo = 1 and permitido = 1) then
  begin
    {for each announcement of another save: valor, muerta}
      if (muerta = 1) then
        muertas = muertas + 1;
      else
        vivas = vivas + 1;
    end
    if (muertas > 0 and vivas = 0) then
      dejado = 1;
  end
  suspend;
end)sql",
    {{"this login may switch", kThisLoginMaySwitch},
     {"the loop's variables", kLoopVariables},
     {"for each announcement of another save: valor, muerta", kAnnouncementsOfOthers}});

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
    // In 64 bits, and held to what S1's block takes: a setting of "for ever"
    // must not wrap into a deadline already past.
    const long long seconds = static_cast<long long>(lockTimeoutSeconds) + requestTimeoutSeconds + connectTimeoutSeconds;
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

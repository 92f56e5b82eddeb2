/*
 * Makes a company database on a private server, then reads, changes and locks it for tests. The
 * constructor runs db/create-company, adds the salespersons and installs a trigger that can slow
 * the ledger; the other methods count on all three. Nearly every method opens an attachment of its
 * own, commits what it did and lets the attachment go on return, so calls share nothing but the
 * database. Holders are the exception: they keep an attachment open, and with it a row lock or a
 * session variable, for as long as the caller keeps them.
 */
#include "FaultCompany.h"

#include "PrivateServer.h"

#include <FbAttachment.h>
#include <FbCursor.h>
#include <FbStatement.h>
#include <FbTransaction.h>
#include <TriggerSwitch.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>

#include <stdexcept>

namespace {

FbStatement::Input integer(qint64 v)
{
    return {FieldType::Integer, Value::integer(v)};
}

// The rows a select gives, each a list of values.
std::vector<Row> select(FbAttachment& attachment, const QByteArray& sql, const std::vector<FbStatement::Input>& inputs)
{
    FbTransaction transaction(attachment, false);
    std::vector<Row> rows;
    {
        // The inner block ends the cursor, then the statement, before the transaction they run in
        // is committed.
        FbStatement statement(attachment, transaction, sql);
        auto cursor = statement.openCursor(transaction, inputs);
        Row row;
        while (cursor->fetch(row))
            rows.push_back(row);
    }
    transaction.commit();
    return rows;
}

// The due date addInvoice gives an invoice and its ledger rows. It lies well before the first date
// a chaos round saves (2030-01-01), so an untouched invoice can be told from a saved one.
const QDate kMadeDue(2011, 3, 5);

// The other attachments' variables MODFACTURA_GRABANDO, and whether their
// login may save: SYSDBA, an RDB$ADMIN session, the database's owner.
#define MF_GRABANDO_OF_OTHERS                                                                                     \
    "from MON$CONTEXT_VARIABLES v join MON$ATTACHMENTS a on a.MON$ATTACHMENT_ID = v.MON$ATTACHMENT_ID "          \
    "where v.MON$VARIABLE_NAME = 'MODFACTURA_GRABANDO' and v.MON$ATTACHMENT_ID <> current_connection "
// Uses the alias a, so it only works behind MF_GRABANDO_OF_OTHERS. The coalesce matters to
// lookAlikes: with a null role the comparison would be unknown, "not" would leave it unknown, and
// the row would be in neither count.
#define MF_MAY_SAVE                                                                                               \
    "(a.MON$USER = 'SYSDBA' or coalesce(a.MON$ROLE, '') = 'RDB$ADMIN' "                                                       \
    "or a.MON$USER = (select RDB$OWNER_NAME from RDB$RELATIONS where RDB$RELATION_NAME = 'RDB$DATABASE'))"
#define MF_SAVES_ANNOUNCEMENTS MF_GRABANDO_OF_OTHERS "and " MF_MAY_SAVE

} // namespace

FaultCompany::FaultCompany(const PrivateServer& server, const QString& sourceDir, const QString& dir,
                           const QString& code, const std::optional<Login>& tablesOwner, int salespersons)
    : server_(server), dir_(QDir(dir).absolutePath()), code_(code)
{
    QDir().mkpath(dir_);
    // Runs db/create-company for one company in one folder. The output channels are merged so that
    // the exception carries the script's error messages as well as its normal output.
    const auto create = [&](const QString& folder, const QString& company, const std::optional<Login>& owner) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ISC_PASSWORD"), server.settings().sysdbaPassword);
        // The environment is inherited, so a user name or an owner's password set in the caller's
        // shell would otherwise reach the script; the owner's password is put back only when there
        // is an owner.
        env.remove(QStringLiteral("ISC_USER"));
        env.remove(QStringLiteral("TABLES_OWNER_PASSWORD"));
        QStringList arguments{QStringLiteral("--server"), server.hostAndPort(), QStringLiteral("--data"),
                              QStringLiteral("none"), QStringLiteral("--replace")};
        if (owner) {
            // The password through the environment, never the command line.
            env.insert(QStringLiteral("TABLES_OWNER_PASSWORD"), owner->password);
            arguments << QStringLiteral("--tables-owner") << owner->user;
        }
        process.setProcessEnvironment(env);
        process.start(sourceDir + QStringLiteral("/db/create-company"), arguments << folder << company);
        // The wait also gives false when the script could not be started or runs past 120 s. The
        // exit status is asked as well, because the exit code means nothing after a crash.
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0)
            throw std::runtime_error("db/create-company failed: " + process.readAll().toStdString());
    };
    if (tablesOwner) {
        // The owner's login first, made through any database of the server
        // (the security database keeps it): a scratch company's.
        const QString scratch = dir_ + QStringLiteral("/usuarios");
        // Made without an owner, since the login does not exist yet. The path below follows the
        // same folder/datos/code/valmora.fdb layout that attach uses for the real company.
        create(scratch, QStringLiteral("U"), std::nullopt);
        makeLogin(QStringLiteral("%1/%2:%3/datos/U/valmora.fdb")
                      .arg(QStringLiteral("localhost"), QString::number(server.settings().port), scratch),
                  *tablesOwner);
    }
    create(dir_, code_, tablesOwner);
    auto attachment = attach();
    FbTransaction transaction(*attachment);
    // One statement however long the list: thousands of round trips
    // would slow every company's making.
    FbStatement::executeOnce(*attachment, transaction,
                             "execute block (n integer = ?) as declare i integer = 1; begin "
                             "while (i <= n) do begin "
                             "insert into VENDEDORES (VEND_COD, VEND_NOMBRE, VEND_ESTADO) "
                             "values (:i, 'Vendedor ' || :i, 'A'); i = i + 1; end end",
                             {integer(salespersons)});
    transaction.commit();
    makeLedgerSlowable();
}

// The trigger waits at the first ledger row a transaction updates, and marks the transaction with
// MF_LENTO before waiting so that its later rows pass at once: with MS at 3000, an update of two
// rows takes about 3 s, not 6. The mark goes with the transaction, so the next one waits again.
void FaultCompany::makeLedgerSlowable()
{
    auto attachment = attach();
    {
        // The table is committed in a transaction of its own because Firebird lets statements use
        // a new table only after that.
        FbTransaction transaction(*attachment);
        FbStatement::executeOnce(*attachment, transaction, "create table MF_LENTITUD (MS integer not null)", {});
        transaction.commit();
    }
    FbTransaction transaction(*attachment);
    // The table's one row, at 0 for no delay. setLedgerDelay only updates, so without this row it
    // would change nothing.
    FbStatement::executeOnce(*attachment, transaction, "insert into MF_LENTITUD (MS) values (0)", {});
    // The server's clock, not a count of rounds: 'NOW' is read afresh each
    // time, so the delay holds whatever the server's speed; the rounds'
    // bound only keeps a clock that stood still from looping for good. Once
    // per transaction: the save's one update of the ledger touches several
    // rows.
    FbStatement::executeOnce(*attachment, transaction,
                             "create trigger MF_MOVIMIENTO_LENTO for MOVIMIENTO_CLIENTES before update as "
                             "declare ms integer; declare desde timestamp; declare i integer = 0; "
                             "begin "
                             "  if (rdb$get_context('USER_TRANSACTION', 'MF_LENTO') is null) then "
                             "  begin "
                             "    rdb$set_context('USER_TRANSACTION', 'MF_LENTO', '1'); "
                             "    select first 1 MS from MF_LENTITUD into :ms; "
                             "    desde = cast('NOW' as timestamp); "
                             "    while (ms > 0 and i < 500000000 "
                             "           and datediff(millisecond from desde to cast('NOW' as timestamp)) < ms) do "
                             "      i = i + 1; "
                             "  end "
                             "end",
                             {});
    transaction.commit();
    // The grants name the trigger, so they come once it is committed.
    FbTransaction grants(*attachment);
    FbStatement::executeOnce(*attachment, grants, "grant select on MF_LENTITUD to trigger MF_MOVIMIENTO_LENTO", {});
    FbStatement::executeOnce(*attachment, grants, "grant select on MF_LENTITUD to public", {});
    grants.commit();
}

// The trigger reads the delay once, at the start of its wait: a new value does not shorten or
// lengthen a wait under way. 0 turns the delay off.
void FaultCompany::setLedgerDelay(int ms)
{
    auto attachment = attach();
    FbTransaction transaction(*attachment);
    FbStatement::executeOnce(*attachment, transaction, "update MF_LENTITUD set MS = ?", {integer(ms)});
    transaction.commit();
}

QString FaultCompany::entry(int port, const QString& host) const
{
    // Gives, for example, localhost/3050:/tmp/caos; attach adds the rest of the path. The three
    // values go into one arg call, so a '%1' in the folder's name is not taken for a place to
    // fill.
    return QStringLiteral("%1/%2:%3").arg(host, QString::number(port), dir_);
}

std::unique_ptr<FbAttachment> FaultCompany::attach() const
{
    return attach({server_.settings().sysdbaUser, server_.settings().sysdbaPassword});
}

std::unique_ptr<FbAttachment> FaultCompany::attach(const Login& login) const
{
    return attach(QStringLiteral("%1/datos/%2/valmora.fdb").arg(entry(server_.settings().port), code_), login);
}

std::unique_ptr<FbAttachment> FaultCompany::attach(const QString& database, const Login& login)
{
    FbAttachment::Options options;
    options.database = database.toUtf8();
    options.user = login.user.toUtf8();
    options.password = login.password.toUtf8();
    options.connectTimeout = 10;
    return std::make_unique<FbAttachment>(options);
}

// The invoice and its two ledger rows land in one transaction, so no reader sees one without the
// other. The id serves as the invoice's number too, and the two ledger amounts of 500.25 add up to
// its total.
void FaultCompany::addInvoice(int id)
{
    auto attachment = attach();
    FbTransaction transaction(*attachment);
    FbStatement::executeOnce(*attachment, transaction,
                             "insert into FACTURAS (FACT_ID, PTVT_ID, VEND_COD, TERC_NIT, FACT_NUMERO, FACT_FECHA, "
                             "FACT_VENCE, FACT_IVAINC, FACT_NOMCLIENTE, FACT_TOTAL, PREF_PRE) "
                             "values (?, 1, 1, '800123456-1', ?, date '2011-02-01', ?, 'N', 'Cliente', 1000.50, 'FL')",
                             {integer(id), integer(id), {FieldType::Date, Value::date(kMadeDue)}});
    // Ledger ids are 2 * id and 2 * id + 1, so invoices never share one: invoice 7 has 14 and 15,
    // invoice 8 has 16 and 17.
    for (int k = 0; k < 2; ++k)
        FbStatement::executeOnce(*attachment, transaction,
                                 "insert into MOVIMIENTO_CLIENTES (MVCL_ID, MVCL_TIPOREF, MVCL_IDREF, MVCL_FECHA, "
                                 "MVCL_VENCE, MVCL_VALOR) values (?, 31, ?, date '2011-02-01', ?, 500.25)",
                                 {integer(2 * id + k), integer(id), {FieldType::Date, Value::date(kMadeDue)}});
    transaction.commit();
}

// Each select runs in a transaction of its own, so the result describes a single moment only if no
// save lands between them.
InvoiceState FaultCompany::state(int id)
{
    auto attachment = attach();
    InvoiceState s;
    const auto invoice =
        select(*attachment, "select FACT_VENCE, VEND_COD, TERC_NIT from FACTURAS where FACT_ID = ?", {integer(id)});
    if (invoice.size() != 1)
        throw std::runtime_error("invoice " + std::to_string(id) + " is gone");
    // A null date becomes an invalid QDate, here and in the ledger's rows, so it stays distinct
    // from every real date.
    s.due = invoice[0][0].isNull() ? QDate() : invoice[0][0].toDate();
    s.salesperson = invoice[0][1].toInt();
    s.nit = QString::fromLatin1(invoice[0][2].bytes());
    // Ordered by id so that the dates always come in the order addInvoice made the rows.
    for (const Row& row : select(*attachment,
                                 "select MVCL_VENCE from MOVIMIENTO_CLIENTES where MVCL_TIPOREF = 31 and MVCL_IDREF = ? "
                                 "order by MVCL_ID",
                                 {integer(id)}))
        s.ledgerDue.push_back(row[0].isNull() ? QDate() : row[0].toDate());
    s.auditRows = select(*attachment, "select count(*) from FACTURAS_AUDITORIA where FACT_ID = ?", {integer(id)})[0][0].toInt();
    return s;
}

// Throws, through at(0), if there is no such table. Firebird may pad the names in its system
// tables with blanks, hence the trimming.
QString FaultCompany::tableOwner()
{
    auto attachment = attach();
    return QString::fromUtf8(
               select(*attachment, "select RDB$OWNER_NAME from RDB$RELATIONS where RDB$RELATION_NAME = 'FACTURAS'", {})
                   .at(0)[0]
                   .bytes())
        .trimmed();
}

// The owner of the system table RDB$DATABASE is the database's owner; MF_MAY_SAVE finds the owner
// by the same lookup.
QString FaultCompany::databaseOwner()
{
    auto attachment = attach();
    return QString::fromUtf8(
               select(*attachment, "select RDB$OWNER_NAME from RDB$RELATIONS where RDB$RELATION_NAME = 'RDB$DATABASE'",
                      {})
                   .at(0)[0]
                   .bytes())
        .trimmed();
}

FaultCompany::Announcements FaultCompany::announcementsAsRead()
{
    auto attachment = attach();
    Announcements seen;
    // The clock is read before the announcements, so the time given is not later than the moment
    // they were read.
    seen.serverTime = QString::fromUtf8(
        select(*attachment, "select cast(current_timestamp as varchar(30)) from RDB$DATABASE", {})[0][0].bytes());
    // deadlineOf is given the column's name and returns SQL text, which becomes the second column.
    // The blank before the macro is needed, as the macro starts with "from".
    const QByteArray announced = "select cast(v.MON$VARIABLE_VALUE as varchar(1000)), "
        + TriggerSwitch::deadlineOf("v.MON$VARIABLE_VALUE") + " " MF_SAVES_ANNOUNCEMENTS;
    for (const Row& row : select(*attachment, announced, {})) {
        seen.values << QString::fromUtf8(row[0].bytes());
        // A value without a deadline adds an empty string rather than nothing, so that both lists
        // keep the same length and an index means the same announcement in each.
        seen.deadlines << (row[1].isNull() ? QString() : QString::fromUtf8(row[1].bytes()));
    }
    return seen;
}

bool FaultCompany::triggerActive()
{
    auto attachment = attach();
    const auto rows = select(*attachment,
                             "select RDB$TRIGGER_INACTIVE from RDB$TRIGGERS where RDB$TRIGGER_NAME = 'FACTURAS_AU'", {});
    // A missing trigger throws: returning false would make it look like one that was switched off.
    if (rows.size() != 1)
        throw std::runtime_error("the company has no trigger FACTURAS_AU");
    return rows[0][0].toInt() == 0;
}

// The switch is stored in the database, so once committed it holds for every attachment and stays
// until it is set again.
void FaultCompany::setTriggerActive(bool active)
{
    auto attachment = attach();
    FbTransaction transaction(*attachment);
    FbStatement::executeOnce(*attachment, transaction,
                             active ? "alter trigger FACTURAS_AU active" : "alter trigger FACTURAS_AU inactive", {});
    transaction.commit();
}

// The statement must give at least one row with a number first, as count(*) does even when nothing
// matches. Firebird freezes its MON$ tables at a transaction's first look, so the fresh
// transaction of each call is what lets a caller poll for a change.
int FaultCompany::count(const char* sql)
{
    auto attachment = attach();
    return select(*attachment, sql, {})[0][0].toInt();
}

// The counting statement is itself running (state 1), so its own attachment has to be left out.
int FaultCompany::runningStatements()
{
    return count("select count(*) from MON$STATEMENTS where MON$ATTACHMENT_ID <> current_connection "
                 "and MON$STATE = 1");
}

// The system flag leaves out the server's own background attachments, which would otherwise count
// as programs.
int FaultCompany::otherAttachments()
{
    return count("select count(*) from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> current_connection "
                 "and MON$SYSTEM_FLAG = 0");
}

int FaultCompany::announcements()
{
    return count("select count(*) " MF_SAVES_ANNOUNCEMENTS);
}

// The other half of announcements: the same variable set by logins that may not save. Each such
// variable falls in exactly one of the two counts.
int FaultCompany::lookAlikes()
{
    return count("select count(*) " MF_GRABANDO_OF_OTHERS "and not " MF_MAY_SAVE);
}

// Runs an update and leaves its transaction open, so the row stays locked against other writers
// until the holder goes. The statement needs one parameter, the invoice's id, and a returning
// clause, whose row tells that something was locked; with no row it throws and the attachment goes
// with the holder.
std::unique_ptr<FaultCompany::Holder> FaultCompany::hold(const char* sql, int id)
{
    std::unique_ptr<Holder> holder(new Holder);
    holder->attachment_ = attach();
    holder->transaction_ = std::make_unique<FbTransaction>(*holder->attachment_, true);
    if (!FbStatement::executeOnce(*holder->attachment_, *holder->transaction_, sql, {integer(id)}, true))
        throw std::runtime_error("nothing to hold for invoice " + std::to_string(id));
    return holder;
}

std::unique_ptr<FaultCompany::Holder> FaultCompany::holdInvoice(int id)
{
    // Sets the column to itself: the row is locked as by any update, with no value changed.
    return hold("update FACTURAS set VEND_COD = VEND_COD where FACT_ID = ? returning FACT_ID", id);
}

std::unique_ptr<FaultCompany::Holder> FaultCompany::holdLedger(int id)
{
    // Locks only the invoice's first ledger row, so a save can still change the invoice itself and
    // is stopped when it reaches the ledger.
    return hold("update MOVIMIENTO_CLIENTES set MVCL_VENCE = MVCL_VENCE where MVCL_ID = "
                "(select min(MVCL_ID) from MOVIMIENTO_CLIENTES where MVCL_TIPOREF = 31 and MVCL_IDREF = ?) "
                "returning MVCL_ID",
                id);
}

void FaultCompany::makeLogin(const QString& database, const Login& login) const
{
    // A user's name is an identifier and DDL takes no parameters: the name
    // is checked, the password bound and quoted by the server itself.
    static const QRegularExpression name(QStringLiteral("^[A-Z][A-Z0-9_]*$"));
    // Checked before anything is opened, because the name goes into the statement as it is.
    if (!name.match(login.user).hasMatch())
        throw std::invalid_argument("a login's name must be capitals, digits and '_': " + login.user.toStdString());
    auto attachment = attach(database, {server_.settings().sysdbaUser, server_.settings().sysdbaPassword});
    FbTransaction transaction(*attachment);
    // Doubles each quote in the password, so a'b is sent as 'a''b'. "Create or alter" lets the
    // same login be made again, with the new password replacing the old.
    FbStatement::executeOnce(*attachment, transaction,
                             "execute block (clave varchar(64) = ?) as begin "
                             "execute statement 'create or alter user " + login.user.toUtf8()
                                 + " password ''' || replace(clave, '''', '''''') || ''''; end",
                             {{FieldType::String, Value::text(login.password.toUtf8())}});
    transaction.commit();
}

// Sets the variable as a save's program would, but from any login, which decides whether
// announcements or lookAlikes counts it. The value may have at most 255 characters.
std::unique_ptr<FaultCompany::Holder> FaultCompany::announceAs(const Login& login, const QString& value)
{
    std::unique_ptr<Holder> holder(new Holder);
    holder->attachment_ = attach(login);
    FbTransaction transaction(*holder->attachment_);
    FbStatement::executeOnce(*holder->attachment_, transaction,
                             "execute block (valor varchar(255) = ?) as begin "
                             "rdb$set_context('USER_SESSION', 'MODFACTURA_GRABANDO', :valor); end",
                             {{FieldType::String, Value::text(value.toUtf8())}});
    // A USER_SESSION variable belongs to the attachment, not the transaction, so it outlives this
    // commit and disappears when the holder's attachment ends.
    transaction.commit();
    return holder;
}

// Rolled back: the other program gives up its change.
FaultCompany::Holder::~Holder() = default;

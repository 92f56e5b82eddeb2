#include "InvoiceSave.h"

#include <ClientDataSet.h>
#include <DatabaseError.h>
#include <Dialogs.h>
#include <ErrorLog.h>
#include <FbTransaction.h>
#include <Field.h>
#include <LockConflictRetry.h>
#include <Params.h>
#include <SqlConnection.h>
#include <SqlQuery.h>
#include <Value.h>

#include <QStringList>

#include <exception>

// Only a user who sees the other attachments' session variables saves:
// SYSDBA, the database's owner or an administrator. The owner of FACTURAS
// alone may switch its trigger but sees no other user's variables, so the
// saves could not wait for each other. The variable goes up before the switch, so that a
// save finishing meanwhile leaves the trigger off for this one.
const QByteArray InvoiceSave::kSwitchOff =
    "execute block (grabacion varchar(255) = ?) returns (permitido smallint) as\n"
    "begin\n"
    "  permitido = 0;\n"
    "  if (current_user = 'SYSDBA' or current_role = 'RDB$ADMIN'\n"
    "      or current_user = (select rdb$owner_name from rdb$relations where rdb$relation_name = 'RDB$DATABASE')) then\n"
    "  begin\n"
    "    rdb$set_context('USER_SESSION', 'MODFACTURA_GRABANDO', grabacion || '|' || current_timestamp);\n"
    "    execute statement 'alter trigger FACTURAS_AU inactive';\n"
    "    permitido = 1;\n"
    "  end\n"
    "  suspend;\n"
    "end";

// The switch runs in a transaction of its own, which sees the monitoring
// tables afresh. It takes the trigger's row first (switching it off again
// changes nothing), so that another save's S1 sent meanwhile waits for this
// one to end; and it lets the variable go before it looks, so that two
// saves finishing together cannot each leave the switch to the other.
// An attachment of this same save that the program gave up (its link went
// silent) may still live on the server with the announcement up: it is
// ended, which undoes its work, and its announcement is not taken for
// another save's.
const QByteArray InvoiceSave::kSwitchOn =
    "execute block (grabacion varchar(255) = ?) returns (encendido smallint) as\n"
    "begin\n"
    "  encendido = 0;\n"
    "  in autonomous transaction do\n"
    "  begin\n"
    "    execute statement 'alter trigger FACTURAS_AU inactive';\n"
    "    rdb$set_context('USER_SESSION', 'MODFACTURA_GRABANDO', null);\n"
    "    delete from mon$attachments a\n"
    "      where a.mon$attachment_id <> current_connection\n"
    "        and exists(select 1 from mon$context_variables v\n"
    "                   where v.mon$attachment_id = a.mon$attachment_id\n"
    "                     and v.mon$variable_name = 'MODFACTURA_GRABANDO'\n"
    "                     and v.mon$variable_value starting with :grabacion || '|');\n"
    "    if (not exists(select 1 from mon$context_variables v\n"
    "                   where v.mon$variable_name = 'MODFACTURA_GRABANDO'\n"
    "                     and v.mon$attachment_id <> current_connection\n"
    "                     and v.mon$variable_value not starting with :grabacion || '|')) then\n"
    "    begin\n"
    "      execute statement 'alter trigger FACTURAS_AU active';\n"
    "      encendido = 1;\n"
    "    end\n"
    "  end\n"
    "  suspend;\n"
    "end";

const QByteArray InvoiceSave::kForget =
    "execute block as begin rdb$set_context('USER_SESSION', 'MODFACTURA_GRABANDO', null); end";

namespace {

const QString kNothingWritten = QStringLiteral("No se grabó nada: la factura y los vencimientos de su cartera quedaron "
                                               "como estaban.");
const QString kTryAgain = QStringLiteral(" Puede intentarlo de nuevo con F2.");

QString dueDateText(const Value& value)
{
    return value.isNull() ? QStringLiteral("(sin fecha)") : value.toDate().toString(Qt::ISODate);
}

QString codeText(const Field& field, const Value& value)
{
    return value.isNull() ? QStringLiteral("(ninguno)") : field.asText(value, Field::TextUse::List);
}

// What S1 announces and S3 looks for: the save, named by its machine and
// its debt, which no other save on any machine shares.
Params announcing(const SaveJournal::Debt& debt)
{
    Params params;
    params.add(Param(QStringLiteral("GRABACION"), FieldType::String,
                     Value::text((debt.host + QLatin1Char('/') + debt.name).toUtf8())));
    return params;
}

} // namespace

InvoiceSave::InvoiceSave(SqlConnection& connection, ClientDataSet& invoice, ClientDataSet& commands)
    : connection_(connection), invoice_(invoice), commands_(commands), switches_(std::make_unique<SqlQuery>())
{
    switches_->setObjectName(QStringLiteral("QDisparador"));
    switches_->setSqlConnection(&connection_);
    // The blocks name their own variables with a colon.
    switches_->setParamCheck(false);
}

InvoiceSave::~InvoiceSave() = default;

SaveJournal::Change InvoiceSave::change(qint32 id) const
{
    SaveJournal::Change c;
    c.database = connection_.params().value(QStringLiteral("Database"));
    c.user = connection_.params().value(QStringLiteral("User_Name"));
    c.id = id;
    const Field& due = invoice_.fieldByName(QStringLiteral("FACT_VENCE"));
    const Field& salesperson = invoice_.fieldByName(QStringLiteral("VEND_COD"));
    const auto shown = [this](const char* name) {
        const Field& f = invoice_.fieldByName(QLatin1String(name));
        return f.asText(f.value(), Field::TextUse::List);
    };
    c.invoice = shown("PREF_PRE") + shown("FACT_NUMERO");
    Value oldDue = due.value();
    Value oldSalesperson = salesperson.value();
    for (const ClientDataSet::Delta& delta : invoice_.deltas()) {
        if (delta.row != invoice_.recNo())
            continue;
        oldDue = (*delta.original)[static_cast<std::size_t>(due.column())];
        oldSalesperson = (*delta.original)[static_cast<std::size_t>(salesperson.column())];
    }
    c.oldDueDate = dueDateText(oldDue);
    c.newDueDate = dueDateText(due.value());
    c.oldSalesperson = codeText(salesperson, oldSalesperson);
    c.newSalesperson = codeText(salesperson, salesperson.value());
    return c;
}

void InvoiceSave::reconnect()
{
    connection_.setConnected(false);
    connection_.setConnected(true);
}

void InvoiceSave::ensureConnected()
{
    // A reconnection that failed left the connection closed: the same
    // parameters, once more.
    if (!connection_.connected()) {
        connection_.setConnected(true);
        return;
    }
    // An attachment lost while the operator edited (a restarted server, an
    // idle attachment dropped) is opened again, once. The first request
    // tells: starting the transaction S1 runs in, which sends no statement.
    try {
        connection_.autoCommitTransaction();
    } catch (const DatabaseError& e) {
        if (!e.connectionLost())
            throw;
        reconnect();
    }
}

bool InvoiceSave::switchOff(const SaveJournal::Debt& debt)
{
    const Params params = announcing(debt);
    std::optional<qint32> permitido;
    LockConflictRetry().run([&] { permitido = switches_->executeForInteger(params, kSwitchOff); });
    return permitido.value_or(0) == 1;
}

bool InvoiceSave::switchOn(const SaveJournal::Debt& debt, QString* reason, bool* switchedOn)
{
    const Params params = announcing(debt);
    const auto s3 = [this, &params, switchedOn] {
        std::optional<qint32> encendido;
        LockConflictRetry().run([&] { encendido = switches_->executeForInteger(params, kSwitchOn); });
        if (switchedOn)
            *switchedOn = encendido.value_or(0) == 1;
    };
    try {
        s3();
        return true;
    } catch (const DatabaseError& e) {
        if (!e.connectionLost()) {
            // Other saves must not wait on this one's variable.
            forgetAnnouncement();
            *reason = e.message();
            return false;
        }
    }
    // The attachment is gone, and its variable with it: the same
    // parameters, a new connection.
    try {
        reconnect();
        s3();
        return true;
    } catch (const DatabaseError& e) {
        *reason = e.message();
        return false;
    }
}

bool InvoiceSave::switchOnFor(const std::vector<SaveJournal::Debt>& debts, QString* reason, bool* switchedOn)
{
    // Each save's own dead attachments are ended by its own S3; the last
    // one tells whether the trigger is on.
    for (const SaveJournal::Debt& debt : debts)
        if (!switchOn(debt, reason, switchedOn))
            return false;
    return true;
}

void InvoiceSave::forgetAnnouncement()
{
    try {
        switches_->execute({}, kForget);
    } catch (const DatabaseError&) {
        // The attachment's end takes the variable with it.
    }
}

bool InvoiceSave::writeUnit(qint32 id, bool& confirmando)
{
    // The invoice row and its ledger's due dates are one unit of work:
    // both are written, or neither. A row another transaction holds is
    // waited for no longer than the connection's lock timeout.
    const std::unique_ptr<FbTransaction> unidad = connection_.startTransaction();
    if (invoice_.applyUpdates(0, unidad.get()) != 0) {
        unidad->rollback(); // before S3: nothing of the unit is left open
        return false;
    }
    // The ledger's due dates follow the invoice's, sent as a date so that
    // no regional format can turn 5 March into 3 May.
    Params params;
    params.add(Param(QStringLiteral("VENCE"), FieldType::Date, invoice_.fieldByName(QStringLiteral("FACT_VENCE")).value()));
    params.add(Param(QStringLiteral("ID"), FieldType::Integer, Value::integer(id)));
    commands_.close();
    commands_.setCommandText("update MOVIMIENTO_CLIENTES set mvcl_vence = :VENCE "
                             "where mvcl_tiporef = 31 and mvcl_idref = :ID");
    commands_.params() = params;
    commands_.execute(unidad.get());
    confirmando = true;
    unidad->commit();
    invoice_.mergeChangeLog();
    return true;
}

void InvoiceSave::noteOwed(const QString& outcome)
{
    SaveJournal journal;
    for (const SaveJournal::Debt& debt : owed_)
        journal.note(debt, outcome);
}

void InvoiceSave::settleOwed(const QString& outcome)
{
    SaveJournal journal;
    for (const SaveJournal::Debt& debt : owed_)
        journal.settle(debt, outcome);
    owed_.clear();
}

void InvoiceSave::run(qint32 id)
{
    try {
        ensureConnected();
    } catch (const DatabaseError& e) {
        throw grabacionFallida(e, Stage::BeforeTheUnit);
    }
    try {
        owed_.push_back(SaveJournal().owe(change(id)));
    } catch (const SaveJournal::NotRecorded& e) {
        ErrorLog::append(QString::fromStdString(e.what()));
        throw;
    }

    const SaveJournal::Debt debt = owed_.back();
    bool permitido = false;
    try {
        permitido = switchOff(debt);
    } catch (const DatabaseError& e) {
        if (e.connectionLost()) {
            // S1 sent and its answer lost may have taken effect: S3 goes
            // after it, harmless on an active trigger.
            QString reason;
            if (switchOn(debt, &reason))
                settleOwed(QStringLiteral("no se grabó nada; disparador activado"));
            else
                Dialogs::showErrorDialog(avisoTriggerInactivo(reason));
        } else {
            // Refused, the switch was undone by the server, but the
            // announcement went up first and outlives it: saves that
            // finished meanwhile left the trigger to this one. S3 takes the
            // announcement down and switches the trigger on unless another
            // save is in flight, which is harmless on an active trigger.
            QString reason;
            if (switchOn(debt, &reason))
                settleOwed(QStringLiteral("no se grabó nada: ") + e.message());
            else
                noteOwed(QStringLiteral("no se grabó nada: ") + e.message()
                         + QStringLiteral("; el disparador no se pudo activar: ") + reason);
        }
        throw grabacionFallida(e, Stage::BeforeTheUnit);
    }
    if (!permitido) {
        settleOwed(QStringLiteral("rechazada: el usuario no puede desactivar el disparador"));
        const QString text = QStringLiteral("El usuario %1 no puede grabar el cambio: solo SYSDBA, un administrador "
                                            "(RDB$ADMIN) o el dueño de la base de datos "
                                            "pueden desactivar el disparador FACTURAS_AU y ver las grabaciones de "
                                            "los demás usuarios.\n")
                                 .arg(connection_.params().value(QStringLiteral("User_Name")))
            + kNothingWritten;
        ErrorLog::append(text);
        throw DatabaseError(text);
    }

    // From here on the trigger is off: whatever fails, S3 follows, and no
    // box waits on the operator before it.
    std::exception_ptr error;
    bool written = false;
    bool confirmando = false;
    {
        Dialogs::Hold boxes;
        try {
            written = writeUnit(id, confirmando);
        } catch (...) {
            error = std::current_exception();
        }
        QString reason;
        bool switchedOn = false;
        const bool sent = switchOn(debt, &reason, &switchedOn);
        const QString what = written ? QStringLiteral("grabada") : QStringLiteral("no se grabó nada");
        if (sent) {
            settleOwed(what + (switchedOn ? QStringLiteral("; disparador activado")
                                          : QStringLiteral("; el disparador lo activa otra grabación en curso")));
        } else {
            noteOwed(what + QStringLiteral("; el disparador quedó inactivo: ") + reason);
        }
        boxes.release();
        if (!sent) {
            const QString aviso = avisoTriggerInactivo(reason);
            if (error) {
                Dialogs::showErrorDialog(aviso);
            } else if (written) {
                // The change is in: the job ends, and the debt stays for the
                // program's end or the next connection to the company.
                Dialogs::showErrorBox(aviso + QStringLiteral("\nEl cambio de la factura y de los vencimientos de su "
                                                             "cartera quedó grabado. El disparador se activará "
                                                             "la próxima vez que el programa se conecte a esta "
                                                             "compañía."));
                return;
            } else {
                throw DatabaseError(aviso);
            }
        }
    }
    if (!error)
        return; // written, or a refused row the operator was told about
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseError& e) {
        throw grabacionFallida(e, confirmando ? Stage::Commit : Stage::Unit);
    }
}

void InvoiceSave::payDebts()
{
    const QString database = connection_.params().value(QStringLiteral("Database"));
    const std::vector<SaveJournal::Debt> debts = SaveJournal().debtsFor(database);
    if (debts.empty())
        return;
    QString reason;
    bool switchedOn = false;
    if (!switchOnFor(debts, &reason, &switchedOn)) {
        Dialogs::showErrorDialog(avisoTriggerInactivo(reason));
        return;
    }
    SaveJournal journal;
    QStringList saves;
    for (const SaveJournal::Debt& debt : debts) {
        journal.settle(debt, switchedOn ? QStringLiteral("disparador activado al conectar de nuevo")
                                        : QStringLiteral("al conectar de nuevo, el disparador lo activa otra "
                                                         "grabación en curso"));
        saves << QStringLiteral("factura %1, id %2, del %3")
                     .arg(debt.invoice)
                     .arg(debt.id)
                     .arg(debt.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        std::erase_if(owed_, [&debt](const SaveJournal::Debt& d) { return d.name == debt.name; });
    }
    ErrorLog::append(QStringLiteral("Disparador FACTURAS_AU %1 al conectar: lo había dejado inactivo una grabación "
                                    "anterior de este equipo (%2)")
                         .arg(switchedOn ? QStringLiteral("activado") : QStringLiteral("dejado a otra grabación en curso"),
                              saves.join(QStringLiteral("; "))));
    Dialogs::showMessage(switchedOn
                             ? QStringLiteral("Una grabación anterior hecha en este equipo dejó inactivo el disparador "
                                              "FACTURAS_AU de esta compañía; ya está activo de nuevo.")
                             : QStringLiteral("Una grabación anterior hecha en este equipo dejó inactivo el disparador "
                                              "FACTURAS_AU de esta compañía; lo activará la grabación que otro "
                                              "usuario está terminando."));
}

void InvoiceSave::settleBeforeExit()
{
    if (owed_.empty())
        return;
    QString reason;
    bool switchedOn = false;
    const auto stillOff = [](const QString& why) {
        ErrorLog::append(QStringLiteral("El disparador FACTURAS_AU sigue inactivo al terminar el programa; se "
                                        "activará en la próxima conexión a la compañía. Motivo: ")
                         + why);
    };
    try {
        if (!connection_.connected())
            connection_.setConnected(true);
    } catch (const DatabaseError& e) {
        stillOff(e.message());
        return;
    }
    if (!switchOnFor(owed_, &reason, &switchedOn)) {
        stillOff(reason);
        return;
    }
    settleOwed(switchedOn ? QStringLiteral("disparador activado al terminar el programa")
                          : QStringLiteral("al terminar el programa, el disparador lo activa otra grabación en curso"));
    ErrorLog::append(QStringLiteral("Disparador FACTURAS_AU activado al terminar el programa, tras una grabación que "
                                    "no pudo activarlo"));
}

DatabaseError InvoiceSave::grabacionFallida(const DatabaseError& e, Stage stage)
{
    ErrorLog::append(e.message());
    QString consecuencia;
    if (stage == Stage::Commit && e.connectionLost())
        consecuencia = QStringLiteral("Se perdió la respuesta de la base de datos al confirmar el cambio: consulte "
                                      "la factura antes de intentarlo de nuevo.");
    else if (stage == Stage::Unit && e.lockConflict())
        consecuencia = QStringLiteral("Otro usuario tiene retenida la factura o los vencimientos de su cartera. ")
            + kNothingWritten + kTryAgain;
    else
        consecuencia = kNothingWritten + kTryAgain;
    return DatabaseError(e.message() + QLatin1Char('\n') + consecuencia, e.codes(), e.sqlState(), e.connectionLost());
}

QString InvoiceSave::avisoTriggerInactivo(const QString& reason)
{
    const QString text = QStringLiteral("El disparador FACTURAS_AU quedó inactivo en la base de datos y hay que "
                                        "activarlo de nuevo (alter trigger FACTURAS_AU active). Motivo: ")
        + reason;
    ErrorLog::append(text);
    return text;
}

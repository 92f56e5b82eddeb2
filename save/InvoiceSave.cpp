#include "InvoiceSave.h"

#include <ClientDataSet.h>
#include <DatabaseError.h>
#include <Dialogs.h>
#include <ErrorLog.h>
#include <FbTransaction.h>
#include <Field.h>
#include <LockConflictRetry.h>
#include <Params.h>
#include <RequestWatch.h>
#include <SqlConnection.h>
#include <Value.h>

#include <QStringList>

#include <exception>
#include <optional>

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

} // namespace

InvoiceSave::InvoiceSave(SqlConnection& connection, ClientDataSet& invoice, ClientDataSet& commands)
    : connection_(connection), invoice_(invoice), commands_(commands), switch_(connection)
{
}

InvoiceSave::~InvoiceSave() = default;

SaveJournal::Change InvoiceSave::change(qint32 id) const
{
    SaveJournal::Change c;
    c.database = connection_.params().value(QStringLiteral("Database"));
    c.base = base_;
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

void InvoiceSave::ensureConnected()
{
    // A reconnection that failed left the connection closed: the same
    // parameters, once more.
    if (!connection_.connected()) {
        connection_.setConnected(true);
        return;
    }
    // An attachment lost while the operator edited (a restarted server, an
    // idle attachment dropped) is opened again, once. A link the server
    // closed tells at once, without a word on the wire; otherwise the first
    // request tells: starting the transaction S1 runs in, which sends no
    // statement (when it was started before, at the connection's debts,
    // only the link's end can tell before S1).
    bool lost = connection_.linkClosed();
    if (!lost) {
        try {
            connection_.autoCommitTransaction();
        } catch (const DatabaseError& e) {
            if (!e.connectionLost())
                throw;
            lost = true;
        }
    }
    if (lost) {
        connection_.setConnected(false);
        connection_.setConnected(true);
    }
}

QString InvoiceSave::saveName(const SaveJournal::Debt& debt)
{
    return debt.host + QLatin1Char('/') + debt.name;
}

bool InvoiceSave::writeUnit(qint32 id, bool& confirmando)
{
    // The invoice row and its ledger's due dates are one unit of work:
    // both are written, or neither. A row another transaction holds is
    // waited for no longer than the connection's lock timeout.
    const std::unique_ptr<FbTransaction> unidad = connection_.startTransaction();
    // The operator may give up a long wait of the invoice or the ledger
    // (Esc on a working server): the unit then rolls back, and S3 follows.
    std::optional<RequestWatch::MayCancel> mayCancel(std::in_place);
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
    mayCancel.reset(); // the commit is waited for
    confirmando = true;
    unidad->commit();
    invoice_.mergeChangeLog();
    return true;
}

void InvoiceSave::forgetOwed(const SaveJournal::Debt& debt)
{
    std::erase_if(owed_, [&debt](const SaveJournal::Debt& d) { return d.name == debt.name; });
}

InvoiceSave::Paid InvoiceSave::switchOnAndSettle(const SaveJournal::Debt& debt, When when, const QString& what,
                                                 bool knownOff, Proof proof)
{
    Paid paid;
    paid.result = switch_.switchOn(saveName(debt));
    TriggerSwitch::Result& r = paid.result;
    if (r.state == TriggerSwitch::State::NotAllowed)
        r.reason = QStringLiteral("el usuario %1 no puede activar el disparador FACTURAS_AU")
                       .arg(connection_.params().value(QStringLiteral("User_Name")));
    if (r.ran() && proof == Proof::FoundInactive && !r.foundInactive) {
        // Reached only by the server's name for the database, which a copy
        // of it shares: a debt is paid on its own database, where its S1
        // left the trigger off. It waits for a connection that proves it.
        paid.kept = true;
        return paid;
    }
    QString outcome = what.isEmpty() ? QString() : what + QStringLiteral("; ");
    switch (r.state) {
    case TriggerSwitch::State::SwitchedOn:
        outcome += r.foundInactive || knownOff ? QStringLiteral("disparador activado")
                                               : QStringLiteral("el disparador ya estaba activo");
        break;
    case TriggerSwitch::State::LeftToAnother:
        outcome += QStringLiteral("el disparador lo activa otra grabación en curso");
        break;
    case TriggerSwitch::State::NotAllowed:
    case TriggerSwitch::State::NotRun:
        outcome += (knownOff ? QStringLiteral("el disparador quedó inactivo: ")
                             : QStringLiteral("no se pudo activar el disparador: "))
            + r.reason;
        break;
    case TriggerSwitch::State::Unknown:
        outcome += QStringLiteral("el disparador puede haber quedado inactivo (se perdió la respuesta): ") + r.reason;
        break;
    }
    if (when == When::Connection)
        outcome += QStringLiteral(" (al conectar de nuevo)");
    else if (when == When::Exit)
        outcome += QStringLiteral(" (al terminar el programa)");

    SaveJournal journal;
    if (r.ran()) {
        journal.settle(debt, outcome);
        forgetOwed(debt);
        return paid;
    }
    journal.note(debt, outcome);
    // Still owed by this run, which holds it: paid again at the next
    // connection to the company or at the program's end.
    if (std::none_of(owed_.begin(), owed_.end(), [&debt](const SaveJournal::Debt& d) { return d.name == debt.name; }))
        owed_.push_back(debt);
    // Only S1 known to have run, and S3 known not to, leave the trigger off
    // for certain.
    paid.warning = avisoTriggerInactivo(r.reason, knownOff && r.state != TriggerSwitch::State::Unknown);
    return paid;
}

void InvoiceSave::run(qint32 id)
{
    try {
        ensureConnected();
    } catch (const DatabaseError& e) {
        throw grabacionFallida(e, Stage::BeforeTheUnit);
    }
    SaveJournal::Debt debt;
    try {
        debt = SaveJournal().owe(change(id));
    } catch (const SaveJournal::NotRecorded& e) {
        ErrorLog::append(QString::fromStdString(e.what()));
        throw;
    }
    owed_.push_back(debt);

    bool permitido = false;
    try {
        permitido = switch_.switchOff(saveName(debt));
    } catch (const DatabaseError& e) {
        // Refused, the switch was undone by the server, but the
        // announcement may have gone up first and outlive it: saves that
        // finished meanwhile left the trigger to this one. Sent and its
        // answer lost, it may have switched the trigger off. Either way S3
        // follows, harmless on an active trigger.
        const Paid paid = switchOnAndSettle(debt, When::Save, QStringLiteral("no se grabó nada"), false, Proof::Ran);
        if (!paid.result.ran() && e.connectionLost()) {
            ErrorLog::append(paid.warning);
            Dialogs::showErrorDialog(paid.warning);
        }
        throw grabacionFallida(e, Stage::BeforeTheUnit);
    }
    if (!permitido) {
        // The block did nothing: no announcement, no switch.
        SaveJournal().settle(debt, QStringLiteral("rechazada: el usuario no puede desactivar el disparador"));
        forgetOwed(debt);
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
    bool answerLost = false;
    Paid paid;
    {
        Dialogs::Hold boxes;
        try {
            written = writeUnit(id, confirmando);
        } catch (const DatabaseError& e) {
            answerLost = confirmando && e.connectionLost();
            error = std::current_exception();
        } catch (...) {
            error = std::current_exception();
        }
        const QString what = written        ? QStringLiteral("grabada")
            : answerLost                     ? QStringLiteral("no se sabe si se grabó: se perdió la respuesta de la "
                                                              "base de datos al confirmar")
                                             : QStringLiteral("no se grabó nada");
        paid = switchOnAndSettle(debt, When::Save, what, true, Proof::Ran);
        boxes.release();
    }
    if (!paid.result.ran()) {
        ErrorLog::append(paid.warning);
        if (error) {
            Dialogs::showErrorDialog(paid.warning);
        } else if (written) {
            // The change is in: the job ends, and the debt stays for the
            // program's end or the next connection to the company.
            Dialogs::showErrorBox(paid.warning + QStringLiteral("\nEl cambio de la factura y de los vencimientos de su "
                                                                "cartera quedó grabado."));
            return;
        } else {
            throw DatabaseError(paid.warning);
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

std::vector<SaveJournal::Debt> InvoiceSave::debtsHere() const
{
    const QString database = connection_.params().value(QStringLiteral("Database"));
    std::vector<SaveJournal::Debt> debts;
    for (const SaveJournal::Debt& debt : owed_)
        if (debt.of(database, base_))
            debts.push_back(debt);
    for (SaveJournal::Debt& debt : SaveJournal().debtsFor(database, base_))
        debts.push_back(std::move(debt));
    return debts;
}

InvoiceSave::Proof InvoiceSave::proofFor(const SaveJournal::Debt& debt) const
{
    // The path the save typed reaches its own database. The server's name
    // for the file and its creation date are shared by a copy of the file
    // at the same path on another server, so through another entry only a
    // trigger found inactive pays the debt.
    return debt.database == connection_.params().value(QStringLiteral("Database")) ? Proof::Ran
                                                                                   : Proof::FoundInactive;
}

void InvoiceSave::connected()
{
    const TriggerSwitch::Found found = switch_.inspect();
    base_ = found.database;

    std::vector<SaveJournal::Debt> debts = debtsHere();
    if (!found.maySwitch) {
        // This login cannot see the other saves, so its S3 could switch the
        // trigger on under one of them: the debts wait, free for another
        // run, for a login that may pay them.
        if (!debts.empty()) {
            const QString text = QStringLiteral("Hay grabaciones de este equipo en esta compañía que no terminaron, "
                                                "y el usuario %1 no puede activar el disparador FACTURAS_AU: lo "
                                                "hará el programa cuando se conecte a esta compañía desde este "
                                                "equipo SYSDBA, un administrador (RDB$ADMIN) o el dueño de la base "
                                                "de datos.")
                                     .arg(connection_.params().value(QStringLiteral("User_Name")));
            ErrorLog::append(text);
            Dialogs::showMessage(text);
        }
        return;
    }

    bool ran = false;
    bool switchedOnFound = false;
    QStringList saves;
    for (const SaveJournal::Debt& debt : debts) {
        const Proof proof = proofFor(debt);
        if (proof == Proof::FoundInactive && !found.triggerInactive)
            continue; // maybe a copy of its database: nothing is sent for it
        const Paid paid = switchOnAndSettle(debt, When::Connection, QString(), false, proof);
        if (paid.kept)
            continue;
        if (!paid.result.ran()) {
            // The link or the server failed: the rest would fail alike.
            ErrorLog::append(paid.warning);
            Dialogs::showErrorDialog(paid.warning);
            return;
        }
        ran = true;
        saves << QStringLiteral("factura %1, id %2, del %3")
                     .arg(debt.invoice)
                     .arg(debt.id)
                     .arg(debt.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        if (paid.result.state == TriggerSwitch::State::SwitchedOn && paid.result.foundInactive)
            switchedOnFound = true;
    }
    if (ran) {
        const QString list = saves.join(QStringLiteral("; "));
        ErrorLog::append(switchedOnFound
                             ? QStringLiteral("Disparador FACTURAS_AU activado al conectar: estaba inactivo, y "
                                              "grabaciones anteriores de este equipo que no terminaron habían "
                                              "dejado pendiente activarlo (%1)")
                                   .arg(list)
                             : QStringLiteral("Deudas de grabaciones anteriores de este equipo pagadas al conectar; "
                                              "el disparador FACTURAS_AU no estaba inactivo, o lo activa otra "
                                              "grabación en curso (%1)")
                                   .arg(list));
        if (switchedOnFound)
            Dialogs::showMessage(QStringLiteral("El disparador FACTURAS_AU de esta compañía estaba inactivo, y una "
                                                "grabación de este equipo que no terminó había dejado pendiente "
                                                "activarlo; ya está activo de nuevo."));
        return; // their S3 also ended the dead saves
    }
    if (!found.leftOffByDeadSaves)
        return;
    // Found off with only dead saves' announcements up: this program's
    // saves switched it off and none is left to switch it on.
    const TriggerSwitch::Result r = switch_.switchOn(QString());
    if (!r.ran()) {
        const QString aviso = avisoTriggerInactivo(r.reason, r.state == TriggerSwitch::State::NotRun);
        ErrorLog::append(aviso);
        Dialogs::showErrorDialog(aviso);
        return;
    }
    if (r.state != TriggerSwitch::State::SwitchedOn || !r.foundInactive)
        return; // a save that started meanwhile will, or someone already did
    ErrorLog::append(QStringLiteral("Disparador FACTURAS_AU activado al conectar: estaba inactivo por grabaciones que "
                                    "no terminaron (de este equipo o de otro)"));
    Dialogs::showMessage(QStringLiteral("El disparador FACTURAS_AU de esta compañía estaba inactivo por una grabación "
                                        "que no terminó; ya está activo de nuevo."));
}

void InvoiceSave::settleBeforeExit()
{
    if (owed_.empty())
        return;
    const auto stillOwed = [](const QString& why) {
        ErrorLog::append(QStringLiteral("Queda pendiente activar el disparador FACTURAS_AU al terminar el programa; "
                                        "se hará en la próxima conexión a la compañía. Motivo: ")
                         + why);
    };
    try {
        if (!connection_.connected())
            connection_.setConnected(true);
    } catch (const DatabaseError& e) {
        stillOwed(e.message());
        return;
    }
    const QString database = connection_.params().value(QStringLiteral("Database"));
    const std::vector<SaveJournal::Debt> owed = owed_;
    for (const SaveJournal::Debt& debt : owed) {
        // Another company's debt waits for a connection to it.
        if (!debt.of(database, base_))
            continue;
        const Paid paid = switchOnAndSettle(debt, When::Exit, QString(), false, proofFor(debt));
        if (paid.kept)
            continue;
        if (!paid.result.ran()) {
            stillOwed(paid.result.reason);
            return;
        }
        // Said as it is: another save in flight may be the one to switch it on.
        ErrorLog::append((paid.result.state == TriggerSwitch::State::SwitchedOn
                              ? QStringLiteral("Disparador FACTURAS_AU activado al terminar el programa, tras una "
                                               "grabación que no pudo activarlo (factura %1, id %2)")
                              : QStringLiteral("Al terminar el programa, el disparador FACTURAS_AU lo activa otra "
                                               "grabación en curso, tras una grabación que no pudo activarlo "
                                               "(factura %1, id %2)"))
                             .arg(debt.invoice)
                             .arg(debt.id));
    }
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

QString InvoiceSave::avisoTriggerInactivo(const QString& reason, bool certain)
{
    // Never advice to switch it on by hand: another operator's save may be
    // between its switches, and its write would then run the trigger.
    const QString text = certain
        ? QStringLiteral("El disparador FACTURAS_AU quedó inactivo en la base de datos. El programa lo activará de nuevo "
                         "al terminar o, si entonces no puede, la próxima vez que se conecte a esta compañía desde "
                         "este equipo. Motivo: ")
            + reason
        : QStringLiteral("El disparador FACTURAS_AU puede haber quedado inactivo en la base de datos. Si lo está, el "
                         "programa lo activará de nuevo al terminar o, si entonces no puede, la próxima vez que se "
                         "conecte a esta compañía desde este equipo. Motivo: ")
            + reason;
    return text;
}

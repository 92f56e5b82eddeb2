#include "Texts.h"

#include <QDateTime>
#include <QDir>
#include <QStringList>

namespace {

// Starts with a space because it is appended straight after a finished sentence.
QString tryAgain()
{
    return QStringLiteral(" Puede intentarlo de nuevo con F2.");
}

// Why a file could not be written, as a clause after its sentence.
QString failureCause(DurableFile::Failure failure)
{
    switch (failure) {
    case DurableFile::Failure::DiskFull:
        return QStringLiteral(": el disco está lleno");
    case DurableFile::Failure::NoPermission:
        return QStringLiteral(": no hay permiso para escribir en la carpeta");
    case DurableFile::Failure::NoFolder:
        return QStringLiteral(": la carpeta no existe y no se pudo crear");
    case DurableFile::Failure::None:
    case DurableFile::Failure::Other:
        break;
    }
    return {};
}

// The command line of a run of a list, as the usage and the help begin.
QString batchUsageLine()
{
    return QStringLiteral("Uso: modfactura SERVIDOR USUARIO COMPAÑÍA --lote ARCHIVO [--simular] [--clave-stdin]");
}

} // namespace

// --- The save's end ---

QString Texts::nothingWritten()
{
    // Shared by the failure texts below, except that journalNotWritten has the same words inside
    // its own literal: a change of wording has to be made in both.
    return QStringLiteral("No se grabó nada: la factura y los vencimientos de su cartera quedaron como estaban.");
}

QString Texts::saveFailed(const QString& databaseText)
{
    // The database's words get a line of their own, and the F2 hint comes last, after the operator
    // has read that nothing changed.
    return databaseText + QLatin1Char('\n') + nothingWritten() + tryAgain();
}

QString Texts::saveFailedHeldByAnother(const QString& databaseText)
{
    return databaseText + QLatin1Char('\n')
        + QStringLiteral("Otro usuario tiene retenida la factura o los vencimientos de su cartera. ") + nothingWritten()
        + tryAgain();
}

// Unlike the other two failures, this one adds neither nothingWritten nor the F2 hint: with the
// answer to the commit lost, the change may have been written, and a blind second try could repeat
// it.
QString Texts::saveFailedCommitAnswerLost(const QString& databaseText)
{
    return databaseText + QLatin1Char('\n')
        + QStringLiteral("Se perdió la respuesta de la base de datos al confirmar el cambio: consulte la factura antes "
                         "de intentarlo de nuevo.");
}

QString Texts::userMayNotSave(const QString& user)
{
    // arg applies to the literal alone, before nothingWritten is appended. The F2 hint is left
    // out, since the same user would be refused again.
    return QStringLiteral("El usuario %1 no puede grabar el cambio: solo SYSDBA, un administrador (RDB$ADMIN) o el "
                          "dueño de la base de datos pueden desactivar el disparador FACTURAS_AU y ver las grabaciones "
                          "de los demás usuarios.\n")
               .arg(user)
        + nothingWritten();
}

QString Texts::triggerLeftOff(const QString& reason, bool certain)
{
    // certain chooses between "quedó inactivo" and "puede haber quedado inactivo". The reason is
    // appended with + rather than arg, so a percent sign in it stays as it is.
    return certain
        ? QStringLiteral("El disparador FACTURAS_AU quedó inactivo en la base de datos. El programa lo activará de nuevo "
                         "al terminar o, si entonces no puede, la próxima vez que se conecte a esta compañía desde "
                         "este equipo. Motivo: ")
            + reason
        : QStringLiteral("El disparador FACTURAS_AU puede haber quedado inactivo en la base de datos. Si lo está, el "
                         "programa lo activará de nuevo al terminar o, si entonces no puede, la próxima vez que se "
                         "conecte a esta compañía desde este equipo. Motivo: ")
            + reason;
}

QString Texts::triggerLeftOffTillNextConnection(const QString& reason, bool certain)
{
    return certain
        ? QStringLiteral("El disparador FACTURAS_AU quedó inactivo en la base de datos. El programa lo activará de nuevo "
                         "la próxima vez que se conecte a esta compañía. Motivo: ")
            + reason
        : QStringLiteral("El disparador FACTURAS_AU puede haber quedado inactivo en la base de datos. Si lo está, el "
                         "programa lo activará de nuevo la próxima vez que se conecte a esta compañía. Motivo: ")
            + reason;
}

QString Texts::triggerLeftOffButWritten(const QString& warning)
{
    // Expects a complete warning such as triggerLeftOff returns; the leading line break puts the
    // good news on its own line.
    return warning + QStringLiteral("\nEl cambio de la factura y de los vencimientos de su cartera quedó grabado.");
}

QString Texts::userMayNotSwitchOn(const QString& user)
{
    // Lower case and no full stop, so that it can follow "Motivo: " as the reason in
    // triggerLeftOff or exitStillOwed.
    return QStringLiteral("el usuario %1 no puede activar el disparador FACTURAS_AU").arg(user);
}

QString Texts::journalNotWritten(const QString& folder, DurableFile::Failure failure)
{
    return QStringLiteral("No se pudo anotar la grabación en %1 antes de desactivar el disparador FACTURAS_AU%2. No "
                          "se grabó nada: la factura y los vencimientos de su cartera quedaron como estaban.")
        .arg(QDir::toNativeSeparators(folder.isEmpty() ? QStringLiteral("~/.local/state/modfactura") : folder),
             failureCause(failure));
}

// --- The connection's repair ---

QString Texts::debtsWaitForALoginThatMay(const QString& user)
{
    return QStringLiteral("Hay grabaciones de este equipo en esta compañía que no terminaron, y el usuario %1 no puede "
                          "activar el disparador FACTURAS_AU: lo hará el programa cuando se conecte a esta compañía "
                          "desde este equipo SYSDBA, un administrador (RDB$ADMIN) o el dueño de la base de datos.")
        .arg(user);
}

QString Texts::paidSave(const QString& invoice, qint32 id, const QDateTime& time)
{
    // For invoice A15 with id 7 this gives "factura A15, id 7, del " followed by the time to the
    // second, on a 24-hour clock.
    return QStringLiteral("factura %1, id %2, del %3")
        .arg(invoice)
        .arg(id)
        .arg(time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

QString Texts::savesList(const QStringList& saves)
{
    // Semicolons keep the saves apart because each paidSave entry has commas of its own. A single
    // save comes out unchanged, and an empty list gives an empty text.
    return saves.join(QStringLiteral("; "));
}

QString Texts::repairSwitchedOnLog(const QString& saves)
{
    return QStringLiteral("Disparador FACTURAS_AU activado al conectar: estaba inactivo, y grabaciones anteriores de "
                          "este equipo que no terminaron habían dejado pendiente activarlo (%1)")
        .arg(saves);
}

// For debts settled without this connection switching the trigger on: either it was not off, or
// another save under way will do it. repairSwitchedOnLog covers the case where it was switched on
// here.
QString Texts::repairPaidLog(const QString& saves)
{
    return QStringLiteral("Deudas de grabaciones anteriores de este equipo pagadas al conectar; el disparador "
                          "FACTURAS_AU no estaba inactivo, o lo activa otra grabación en curso (%1)")
        .arg(saves);
}

QString Texts::repairSwitchedOnMessage()
{
    return QStringLiteral("El disparador FACTURAS_AU de esta compañía estaba inactivo, y una grabación de este equipo "
                          "que no terminó había dejado pendiente activarlo; ya está activo de nuevo.");
}

QString Texts::deadSavesSwitchedOnLog()
{
    // Names no saves, unlike repairSwitchedOnLog: the unfinished ones may belong to another
    // machine.
    return QStringLiteral("Disparador FACTURAS_AU activado al conectar: estaba inactivo por grabaciones que no "
                          "terminaron (de este equipo o de otro)");
}

QString Texts::deadSavesSwitchedOnMessage()
{
    return QStringLiteral("El disparador FACTURAS_AU de esta compañía estaba inactivo por una grabación que no "
                          "terminó; ya está activo de nuevo.");
}

// --- The program's end ---

QString Texts::exitStillOwed(const QString& reason)
{
    // The debt is not lost when the program ends; the text defers it to the next connection to the
    // company.
    return QStringLiteral("Queda pendiente activar el disparador FACTURAS_AU al terminar el programa; se hará en la "
                          "próxima conexión a la compañía. Motivo: ")
        + reason;
}

QString Texts::exitNotWaitedFor(int seconds)
{
    return QStringLiteral("Al terminar, la biblioteca cliente de Firebird seguía ocupada tras %1 segundos con una "
                          "conexión abandonada: el programa terminó sin esperarla.")
        .arg(seconds);
}

QString Texts::exitSwitchedOn(const QString& invoice, qint32 id)
{
    return QStringLiteral("Disparador FACTURAS_AU activado al terminar el programa, tras una grabación que no pudo "
                          "activarlo (factura %1, id %2)")
        .arg(invoice)
        .arg(id);
}

QString Texts::exitLeftToAnother(const QString& invoice, qint32 id)
{
    // The counterpart of exitSwitchedOn for when another save under way will switch the trigger
    // on, so this program did not.
    return QStringLiteral("Al terminar el programa, el disparador FACTURAS_AU lo activa otra grabación en curso, tras "
                          "una grabación que no pudo activarlo (factura %1, id %2)")
        .arg(invoice)
        .arg(id);
}

QString Texts::retrySwitchedOn(const QString& invoice, qint32 id)
{
    return QStringLiteral("Disparador FACTURAS_AU activado en un nuevo intento, con el programa abierto, tras una "
                          "grabación que no pudo activarlo (factura %1, id %2)")
        .arg(invoice)
        .arg(id);
}

QString Texts::retryLeftToAnother(const QString& invoice, qint32 id)
{
    return QStringLiteral("En un nuevo intento, con el programa abierto, el disparador FACTURAS_AU lo activa otra "
                          "grabación en curso, tras una grabación que no pudo activarlo (factura %1, id %2)")
        .arg(invoice)
        .arg(id);
}

QString Texts::retryStillOwed(const QString& reason)
{
    return QStringLiteral("No se pudo activar de nuevo el disparador FACTURAS_AU; el programa lo seguirá intentando "
                          "mientras esté abierto, y al terminar. Motivo: ")
        + reason;
}

QString Texts::retryUnderWay()
{
    return QStringLiteral("Activando de nuevo el disparador FACTURAS_AU...");
}

QString Texts::statusSwitchedOn()
{
    return QStringLiteral("El disparador FACTURAS_AU está activo de nuevo.");
}

QString Texts::statusLeftToAnother()
{
    return QStringLiteral("Otra grabación en curso activará el disparador FACTURAS_AU.");
}

// --- The window ---

QString Texts::waitingForTheServer(qint64 seconds)
{
    return QStringLiteral("Esperando respuesta del servidor (%1 s)...").arg(seconds);
}

QString Texts::serverStillWorking(qint64 seconds, bool stoppable)
{
    // Esc is offered only when the wait can really be given up.
    return stoppable ? QStringLiteral("El servidor sigue trabajando (%1 s). Esc: dejar de esperar.").arg(seconds)
                     : QStringLiteral("El servidor sigue trabajando (%1 s).").arg(seconds);
}

QString Texts::closesAfterTheStep(bool saving)
{
    return saving ? QStringLiteral("El programa se cerrará cuando termine la grabación.")
                  : QStringLiteral("El programa se cerrará cuando el servidor responda.");
}

QString Texts::invoiceOfAnotherCompany(const QString& invoice)
{
    return QStringLiteral("La factura %1 se leyó de otra compañía: no se grabó nada. Búsquela de nuevo en la compañía "
                          "conectada.")
        .arg(invoice);
}

QString Texts::invoiceNotFound(const QString& invoice)
{
    return QStringLiteral("No se encontró la factura de venta ") + invoice;
}

QString Texts::companyCodeNotValid(const QString& code)
{
    // Nothing is checked here: the words restate the caller's rule and must change along with it.
    return QStringLiteral("El código de compañía \"%1\" no es válido: no puede contener \"/\", \"\\\" ni \":\", ni ser "
                          "\".\" o \"..\"")
        .arg(code);
}

// --- The saves' history and journal ---

QString Texts::historyLine(const QString& stamp, const QString& save, const QString& text)
{
    // Joined with + so that percent signs in the text, which may carry a database's words, are
    // kept as they are. With text "grabada", the line ends in "grabación ", the save's name and ":
    // grabada".
    return stamp + QStringLiteral(" grabación ") + save + QStringLiteral(": ") + text;
}

QString Texts::historyChange(const QString& database, const QString& user, const QString& invoice, qint32 id,
                             const QString& oldDueDate, const QString& newDueDate, const QString& oldSalesperson,
                             const QString& newSalesperson)
{
    // Dates and salespeople arrive already as text, each as old -> new. A salesperson taken off
    // reads "vendedor 7 -> (ninguno)" when the caller passes noSalesperson as the new one.
    return QStringLiteral("compañía ") + database + QStringLiteral("; usuario ") + user + QStringLiteral("; factura ")
        + invoice + QStringLiteral(" (id ") + QString::number(id) + QStringLiteral("); vencimiento ") + oldDueDate
        + QStringLiteral(" -> ") + newDueDate + QStringLiteral("; vendedor ") + oldSalesperson + QStringLiteral(" -> ")
        + newSalesperson;
}

QString Texts::noDueDate()
{
    // The brackets set it apart from a real date in the history, as they do a missing salesperson
    // below.
    return QStringLiteral("(sin fecha)");
}

QString Texts::noSalesperson()
{
    return QStringLiteral("(ninguno)");
}

QString Texts::historyWritten()
{
    return QStringLiteral("grabada");
}

QString Texts::historyMaybeWritten()
{
    // Neither "grabada" nor "no se grabó nada" would be true for certain when the commit's answer
    // is lost.
    return QStringLiteral("no se sabe si se grabó: se perdió la respuesta de la base de datos al confirmar");
}

QString Texts::historyNothingWritten()
{
    return QStringLiteral("no se grabó nada");
}

QString Texts::historyRefused()
{
    return QStringLiteral("rechazada: el usuario no puede desactivar el disparador");
}

QString Texts::historySwitchedOn(bool wasOff)
{
    // Both results leave the trigger on; wasOff only records whether this step had to change it.
    return wasOff ? QStringLiteral("disparador activado") : QStringLiteral("el disparador ya estaba activo");
}

QString Texts::historyLeftToAnother()
{
    return QStringLiteral("el disparador lo activa otra grabación en curso");
}

QString Texts::historyNotSwitchedOn(bool knownOff, const QString& reason)
{
    // knownOff separates a trigger known to be off from a failed attempt that says nothing about
    // its state.
    return (knownOff ? QStringLiteral("el disparador quedó inactivo: ")
                     : QStringLiteral("no se pudo activar el disparador: "))
        + reason;
}

QString Texts::historyMayBeOff(const QString& reason)
{
    return QStringLiteral("el disparador puede haber quedado inactivo (se perdió la respuesta): ") + reason;
}

QString Texts::historyOutcome(const QString& what, const QString& triggerStep, Moment moment)
{
    QString outcome = what.isEmpty() ? triggerStep : what + QStringLiteral("; ") + triggerStep;
    if (moment == Moment::Connection)
        outcome += QStringLiteral(" (al conectar de nuevo)");
    else if (moment == Moment::Retry)
        outcome += QStringLiteral(" (en un nuevo intento)");
    else if (moment == Moment::Exit)
        outcome += QStringLiteral(" (al terminar el programa)");
    return outcome;
}

QString Texts::notADebt(const QString& path, const QString& why)
{
    // Path and reason go in together, so a percent sign in the path cannot disturb the second
    // place. The reason sits inside brackets, which suits a fragment like the one missingOrWrong
    // returns.
    return QStringLiteral("El archivo %1 no es una deuda de una grabación (%2): se deja donde está y no se activa el "
                          "disparador FACTURAS_AU por él.")
        .arg(path, why);
}

QString Texts::missingOrWrong(const QStringList& keys)
{
    // Keys "id" and "hora" give "falta o no vale: id, hora"; the text does not tell a missing key
    // from one with a bad value.
    return QStringLiteral("falta o no vale: ") + keys.join(QStringLiteral(", "));
}

// --- A list of changes run from the command line ---

QString Texts::batchWritten()
{
    return QStringLiteral("escrita");
}

QString Texts::batchUnchanged()
{
    return QStringLiteral("sin cambios");
}

QString Texts::batchRefused(const QString& reason)
{
    // One cell of the report: its lines joined.
    QString oneLine = reason;
    oneLine.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QStringLiteral("rechazada: ") + oneLine.trimmed();
}

QString Texts::batchNoInvoice(const QString& invoice)
{
    return QStringLiteral("no existe la factura de venta %1").arg(invoice);
}

QString Texts::batchInvoiceMoreThanOnce(const QString& invoice, int count)
{
    return QStringLiteral("hay %1 facturas de venta %2: no se sabe cuál cambiar").arg(count).arg(invoice);
}

QString Texts::batchListedTwice(const QString& invoice, int firstLine)
{
    return QStringLiteral("la factura %1 ya está en la línea %2").arg(invoice).arg(firstLine);
}

QString Texts::batchNoActiveSalesperson(const QString& written)
{
    return QStringLiteral("no hay un vendedor activo con el código o el nombre «%1»").arg(written);
}

QString Texts::batchSalespersonNameShared(const QString& name, int count)
{
    return QStringLiteral("%1 vendedores activos se llaman «%2»: escriba el código").arg(count).arg(name);
}

QString Texts::batchRowRefused(int line, const QString& reason)
{
    return QStringLiteral("línea %1: %2").arg(line).arg(reason);
}

QString Texts::batchListRefused(int rows)
{
    return rows == 1 ? QStringLiteral("No se escribió nada: una fila de la lista no se puede aplicar.")
                     : QStringLiteral("No se escribió nada: %1 filas de la lista no se pueden aplicar.").arg(rows);
}

QString Texts::batchPlaceRefused(int line, int column, const QString& reason)
{
    return column > 0 ? QStringLiteral("línea %1, columna %2: %3").arg(line).arg(column).arg(reason)
                      : batchRowRefused(line, reason);
}

QString Texts::batchFileRefused(int places)
{
    return places == 1 ? QStringLiteral("No se escribió nada: la lista tiene un error.")
                       : QStringLiteral("No se escribió nada: la lista tiene %1 errores.").arg(places);
}

QString Texts::batchChangedMeanwhile()
{
    return QStringLiteral("otro usuario cambió la factura después de leerla; no se grabó nada");
}

QString Texts::batchUserMayNotSave(const QString& user)
{
    return QStringLiteral("el usuario %1 no puede desactivar el disparador FACTURAS_AU; no se grabó nada").arg(user);
}

QString Texts::batchHeldByAnother(const QString& databaseText)
{
    return QStringLiteral("otro usuario tiene retenida la factura o su cartera (%1); no se grabó nada").arg(databaseText);
}

QString Texts::batchNotWritten(const QString& databaseText)
{
    return databaseText + QStringLiteral("; no se grabó nada");
}

QString Texts::batchMaybeWritten(const QString& databaseText)
{
    return databaseText
        + QStringLiteral("; se perdió la respuesta al confirmar: consulte la factura, puede haber quedado grabada");
}

QString Texts::batchTriggerLeftOff(const QString& invoice, const QString& warning)
{
    return QStringLiteral("Factura %1 escrita. ").arg(invoice) + warning;
}

QString Texts::batchWouldChange(const QString& invoice, const QString& oldDue, const QString& newDue,
                                const QString& oldSalesperson, const QString& newSalesperson, int movements)
{
    return QStringLiteral("%1: vence %2 -> %3; vendedor %4 -> %5; %6")
        .arg(invoice, oldDue, newDue, oldSalesperson, newSalesperson,
             movements == 1 ? QStringLiteral("1 movimiento de cartera")
                            : QStringLiteral("%1 movimientos de cartera").arg(movements));
}

QString Texts::batchWouldNotChange(const QString& invoice)
{
    return QStringLiteral("%1: sin cambios").arg(invoice);
}

QString Texts::batchDryRunEnd(int changed, int unchanged)
{
    return QStringLiteral("Simulación: %1 facturas cambiarían y %2 quedarían sin cambios. No se escribió nada.")
        .arg(changed)
        .arg(unchanged);
}

QString Texts::batchProgress(int done, int total, const QString& invoice, qint64 secondsLeft)
{
    const QString left = secondsLeft < 0 ? QStringLiteral("calculando el tiempo")
        : secondsLeft < 60              ? QStringLiteral("quedan %1 s").arg(secondsLeft)
                                        : QStringLiteral("quedan %1 min %2 s").arg(secondsLeft / 60).arg(secondsLeft % 60);
    return QStringLiteral("%1 de %2 · factura %3 · %4").arg(done).arg(total).arg(invoice, left);
}

QString Texts::batchInvoiceDone(int done, int total, const QString& invoice, const QString& outcome)
{
    return QStringLiteral("%1 de %2 · factura %3: %4").arg(done).arg(total).arg(invoice, outcome);
}

QString Texts::batchSummary(int written, int unchanged, int refused, int total)
{
    return QStringLiteral("%1 de %2 facturas escritas, %3 sin cambios, %4 rechazadas.")
        .arg(written)
        .arg(total)
        .arg(unchanged)
        .arg(refused);
}

QString Texts::batchIncomplete(int done, int total, const QString& reportPath)
{
    return QStringLiteral("Lista incompleta: se detuvo después de %1 de %2 filas. El informe %3 dice qué se hizo "
                          "con cada una; las demás no se tocaron.")
        .arg(done)
        .arg(total)
        .arg(reportPath);
}

QString Texts::batchReportAt(const QString& reportPath)
{
    return QStringLiteral("Informe: %1").arg(reportPath);
}

QString Texts::batchEndedBeforeWriting()
{
    return QStringLiteral("Se pidió terminar antes de aplicar la lista: no se escribió nada.");
}

QString Texts::batchNothingWritten()
{
    return QStringLiteral("No se escribió ninguna factura de la lista.");
}

QString Texts::batchPasswordPrompt(const QString& user)
{
    return QStringLiteral("Clave de %1: ").arg(user);
}

QString Texts::batchNoTerminalForPassword()
{
    return QStringLiteral("No hay una terminal donde pedir la clave: désela en la entrada estándar con --clave-stdin.");
}

QString Texts::batchNoPassword()
{
    return QStringLiteral("No se recibió la clave: no se conectó.");
}

QString Texts::batchNotConnected(const QString& database, const QString& databaseText)
{
    return QStringLiteral("No se pudo conectar a %1: %2").arg(database, databaseText);
}

QString Texts::batchConnectionLost(const QString& databaseText)
{
    return QStringLiteral("Se perdió la conexión y no se pudo abrir de nuevo: %1").arg(databaseText);
}

QString Texts::batchListNotRead(const QString& path, const QString& why)
{
    return QStringLiteral("No se pudo leer la lista %1: %2").arg(path, why);
}

QString Texts::batchUsage(const QString& why)
{
    return why + QLatin1Char('\n') + batchUsageLine() + QStringLiteral("\nmodfactura --help lo explica.");
}

QString Texts::batchNoFileAfterList()
{
    return QStringLiteral("Falta el archivo después de --lote.");
}

QString Texts::batchUnknownOption(const QString& option)
{
    return QStringLiteral("Opción desconocida: %1").arg(option);
}

QString Texts::batchNoList()
{
    return QStringLiteral("Falta --lote ARCHIVO.");
}

QString Texts::batchArgumentCount(int given)
{
    return QStringLiteral("Se esperan tres argumentos, servidor, usuario y compañía; se dieron %1.").arg(given);
}

QString Texts::batchUserOrCompanyEmpty()
{
    return QStringLiteral("El usuario y la compañía no pueden estar vacíos.");
}

QString Texts::batchHelp()
{
    return batchUsageLine() + QStringLiteral(
        "\n"
        "     modfactura [SERVIDOR USUARIO CLAVE COMPAÑÍA]\n"
        "\n"
        "Sin --lote abre la ventana (con cuatro argumentos se conecta al abrirla).\n"
        "\n"
        "Con --lote cambia el vencimiento o el vendedor de muchas facturas de venta, sin ventana,\n"
        "cada una grabada como la graba F2 en la ventana.\n"
        "  SERVIDOR     la entrada del servidor, como en la lista de servidores\n"
        "  USUARIO      el usuario de la base de datos\n"
        "  COMPAÑÍA     el código de la compañía\n"
        "  --lote ARCHIVO  la lista de cambios: CSV con ';' entre campos y la cabecera\n"
        "               prefijo;numero;vence;vendedor (en cualquier orden); vence como día/mes/año,\n"
        "               el vendedor por código o por nombre exacto, una celda vacía deja el valor\n"
        "  --simular    revisa la lista y muestra qué cambiaría, sin escribir nada\n"
        "  --clave-stdin  lee la clave de la primera línea de la entrada estándar;\n"
        "               sin ella se pide en la terminal, sin mostrarla\n"
        "  --help       esta ayuda\n"
        "\n"
        "Antes de escribir nada se revisa toda la lista: si una fila no se puede aplicar no se\n"
        "escribe ninguna. El informe ARCHIVO-resultado.csv repite cada fila con su resultado\n"
        "(escrita, sin cambios, rechazada: motivo).\n"
        "\n"
        "Estado de salida:\n"
        "  0  cada fila quedó escrita o sin cambios (o la simulación no encontró errores)\n"
        "  1  alguna fila fue rechazada al aplicarla; las demás siguieron\n"
        "  2  argumentos mal dados\n"
        "  3  la lista no se pudo leer, su informe no se pudo crear o alguna fila no pasó la\n"
        "     revisión: no se escribió nada\n"
        "  4  no se pudo conectar, o se perdió la conexión y la lista quedó a medias\n"
        "  5  lista incompleta: se pidió terminar (SIGINT, SIGTERM) y se detuvo tras la factura en curso\n");
}

// --- A list of changes ---

QString Texts::listEmpty()
{
    return QStringLiteral("El archivo está vacío: le falta la cabecera prefijo;numero;vence;vendedor.");
}

QString Texts::listInUtf16()
{
    return QStringLiteral("El archivo está en UTF-16. Guárdelo desde la hoja de cálculo como «CSV (delimitado por "
                          "puntos y comas)» o «CSV UTF-8».");
}

QString Texts::listNotReadable(const QString& reason)
{
    return QStringLiteral("No se pudo leer el archivo: ") + reason;
}

QString Texts::listColumnUnknown(const QString& name)
{
    return QStringLiteral("La columna «%1» no es ninguna de las de la lista: prefijo, numero, vence y vendedor.")
        .arg(name);
}

QString Texts::listTooManyColumns(int count)
{
    return QStringLiteral("La cabecera tiene %1 columnas: una lista tiene las de prefijo, numero, vence y vendedor.")
        .arg(count);
}

QString Texts::listColumnUnnamed()
{
    return QStringLiteral("La columna no tiene nombre en la cabecera.");
}

QString Texts::listColumnRepeated(const QString& name, int firstColumn)
{
    return QStringLiteral("La columna «%1» ya está en la columna %2 de la cabecera.").arg(name).arg(firstColumn);
}

QString Texts::listColumnMissing(const QString& name)
{
    return QStringLiteral("Falta la columna «%1» en la cabecera.").arg(name);
}

QString Texts::listNothingToChange()
{
    return QStringLiteral("La cabecera no tiene la columna «vence» ni la columna «vendedor»: no hay nada que cambiar.");
}

QString Texts::listFieldCount(int found, int expected)
{
    return QStringLiteral("La línea tiene %1 campos y la cabecera tiene %2.").arg(found).arg(expected);
}

QString Texts::listInvoicePartMissing(bool number)
{
    return number ? QStringLiteral("Falta el número de la factura.") : QStringLiteral("Falta el prefijo de la factura.");
}

QString Texts::listDateNotValid(const QString& text)
{
    return QStringLiteral("«%1» no es una fecha escrita día/mes/año con el año en cuatro cifras, como 31/01/2027. "
                          "Deje la celda vacía para no cambiar el vencimiento.")
        .arg(text);
}

QString Texts::listControlCharacter()
{
    return QStringLiteral("La celda tiene un carácter de control (un salto de línea, un tabulador...), que no puede "
                          "ser parte de este dato.");
}

QString Texts::listInvoiceRepeated(const QString& invoice, int firstLine)
{
    return QStringLiteral("La factura %1 ya está en la línea %2: cada factura va una sola vez en la lista.")
        .arg(invoice)
        .arg(firstLine);
}

QString Texts::listQuotesMisplaced()
{
    return QStringLiteral("Hay unas comillas fuera de su sitio: un campo entre comillas empieza y termina con ellas, "
                          "y una comilla dentro de él se escribe doble (\"\").");
}

QString Texts::listQuotesNotClosed()
{
    return QStringLiteral("Unas comillas abiertas en esta línea no se cierran antes del final del archivo.");
}

QString Texts::listCellTooLong(int bytes)
{
    return QStringLiteral("La celda tiene más de %1 bytes: no es ningún dato de la lista.").arg(bytes);
}

QString Texts::listByteNotWindows1252(unsigned char byte)
{
    return QStringLiteral("El archivo no está en UTF-8, y el byte 0x%1 de esta celda no es ningún carácter de "
                          "Windows-1252.")
        .arg(QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0')));
}

QString Texts::listNotUtf8AfterMark()
{
    return QStringLiteral("El archivo empieza con la marca de UTF-8, pero esta celda no está escrita en UTF-8.");
}

QString Texts::listMoreRefusals(int count)
{
    return QStringLiteral("Hay %1 motivos más a partir de esta línea, que no se listan.").arg(count);
}

QString Texts::reportNotWritten(const QString& path, DurableFile::Failure cause)
{
    return QStringLiteral("No se pudo escribir el informe %1%2.").arg(QDir::toNativeSeparators(path), failureCause(cause));
}

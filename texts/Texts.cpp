#include "Texts.h"

#include <QDateTime>
#include <QDir>
#include <QStringList>

namespace {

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

} // namespace

// --- The save's end ---

QString Texts::nothingWritten()
{
    return QStringLiteral("No se grabó nada: la factura y los vencimientos de su cartera quedaron como estaban.");
}

QString Texts::saveFailed(const QString& databaseText)
{
    return databaseText + QLatin1Char('\n') + nothingWritten() + tryAgain();
}

QString Texts::saveFailedHeldByAnother(const QString& databaseText)
{
    return databaseText + QLatin1Char('\n')
        + QStringLiteral("Otro usuario tiene retenida la factura o los vencimientos de su cartera. ") + nothingWritten()
        + tryAgain();
}

QString Texts::saveFailedCommitAnswerLost(const QString& databaseText)
{
    return databaseText + QLatin1Char('\n')
        + QStringLiteral("Se perdió la respuesta de la base de datos al confirmar el cambio: consulte la factura antes "
                         "de intentarlo de nuevo.");
}

QString Texts::userMayNotSave(const QString& user)
{
    return QStringLiteral("El usuario %1 no puede grabar el cambio: solo SYSDBA, un administrador (RDB$ADMIN) o el "
                          "dueño de la base de datos pueden desactivar el disparador FACTURAS_AU y ver las grabaciones "
                          "de los demás usuarios.\n")
               .arg(user)
        + nothingWritten();
}

QString Texts::triggerLeftOff(const QString& reason, bool certain)
{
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
    return warning + QStringLiteral("\nEl cambio de la factura y de los vencimientos de su cartera quedó grabado.");
}

QString Texts::userMayNotSwitchOn(const QString& user)
{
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
    return QStringLiteral("factura %1, id %2, del %3")
        .arg(invoice)
        .arg(id)
        .arg(time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

QString Texts::savesList(const QStringList& saves)
{
    return saves.join(QStringLiteral("; "));
}

QString Texts::repairSwitchedOnLog(const QString& saves)
{
    return QStringLiteral("Disparador FACTURAS_AU activado al conectar: estaba inactivo, y grabaciones anteriores de "
                          "este equipo que no terminaron habían dejado pendiente activarlo (%1)")
        .arg(saves);
}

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
    return QStringLiteral("El código de compañía \"%1\" no es válido: no puede contener \"/\", \"\\\" ni \":\", ni ser "
                          "\".\" o \"..\"")
        .arg(code);
}

// --- The saves' history and journal ---

QString Texts::historyLine(const QString& stamp, const QString& save, const QString& text)
{
    return stamp + QStringLiteral(" grabación ") + save + QStringLiteral(": ") + text;
}

QString Texts::historyChange(const QString& database, const QString& user, const QString& invoice, qint32 id,
                             const QString& oldDueDate, const QString& newDueDate, const QString& oldSalesperson,
                             const QString& newSalesperson)
{
    return QStringLiteral("compañía ") + database + QStringLiteral("; usuario ") + user + QStringLiteral("; factura ")
        + invoice + QStringLiteral(" (id ") + QString::number(id) + QStringLiteral("); vencimiento ") + oldDueDate
        + QStringLiteral(" -> ") + newDueDate + QStringLiteral("; vendedor ") + oldSalesperson + QStringLiteral(" -> ")
        + newSalesperson;
}

QString Texts::noDueDate()
{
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
    return wasOff ? QStringLiteral("disparador activado") : QStringLiteral("el disparador ya estaba activo");
}

QString Texts::historyLeftToAnother()
{
    return QStringLiteral("el disparador lo activa otra grabación en curso");
}

QString Texts::historyNotSwitchedOn(bool knownOff, const QString& reason)
{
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
    return QStringLiteral("El archivo %1 no es una deuda de una grabación (%2): se deja donde está y no se activa el "
                          "disparador FACTURAS_AU por él.")
        .arg(path, why);
}

QString Texts::missingOrWrong(const QStringList& keys)
{
    return QStringLiteral("falta o no vale: ") + keys.join(QStringLiteral(", "));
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

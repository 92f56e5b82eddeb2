#include "ErrorTranslator.h"

QString ErrorTranslator::providerText(const QString& message, const QString& queryName)
{
    // The server's own words start after "SQL Server Error: " (18 characters).
    const QString s = message.mid(18, 20);
    const QString table = queryName.mid(1);
    if (s == QLatin1String("violation of PRIMARY"))
        return QStringLiteral("Ya existe el registro en la tabla ") + table;
    if (s == QLatin1String("violation of FOREIGN"))
        return QStringLiteral("Está borrando o insertando un registro en la tabla ") + table
            + QStringLiteral(" que tiene una relación con otra tabla.");
    return message;
}

QString ErrorTranslator::clientText(const QString& message, const std::vector<FieldInfo>& fields)
{
    const QString f = message.left(30);
    QString t = message;
    if (f == QLatin1String("Cannot delete master record wi"))
        t = QStringLiteral("Error. Borre antes los detalles dependientes del registro.");
    const QString lead = f.left(3);
    if (lead == QLatin1String("Fie")) {
        QString r;
        for (const FieldInfo& field : fields)
            if (field.required && field.isNull)
                r += field.name + QStringLiteral(", ");
        t = QStringLiteral("Los campos ") + r + QStringLiteral(" son obligatorios.");
    } else if (lead == QLatin1String("key")) {
        QString k;
        for (const FieldInfo& field : fields)
            if (field.isIndexField)
                k += field.name + QLatin1Char(' ');
        t = QStringLiteral("Ya existe un registro con el mismo ") + k;
    }
    return t;
}

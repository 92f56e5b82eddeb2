#pragma once

#include <QString>

#include <vector>

// Turns the commonest database messages into Spanish sentences for the
// operator. Comparisons are exact: case and blanks count.
class ErrorTranslator {
public:
    struct FieldInfo {
        QString name;
        bool required = false;
        bool isNull = false;
        bool isIndexField = false;
    };

    // A provider's error; queryName is the query the provider serves, whose
    // name without its first letter names the table (TFacturas: Facturas).
    static QString providerText(const QString& message, const QString& queryName);
    // A client dataset's error, with the dataset's fields in their order.
    static QString clientText(const QString& message, const std::vector<FieldInfo>& fields);
};

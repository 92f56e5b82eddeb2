#pragma once

#include <QByteArray>
#include <QStringList>

// What this layer needs to know of a statement's text: where its named
// parameters (:NAME) stand, and which table a single-table select reads.
class SqlText {
public:
    explicit SqlText(const QByteArray& sql);

    // The text as given.
    const QByteArray& original() const { return original_; }
    // The text with every :NAME outside quotes and comments turned into ?.
    const QByteArray& positional() const { return positional_; }
    // The parameter names in the order they stand (a name may repeat).
    const QStringList& parameterNames() const { return names_; }
    // The table after the first FROM, as written; empty when there is none.
    QByteArray tableName() const;

private:
    QByteArray original_;
    QByteArray positional_;
    QStringList names_;
};

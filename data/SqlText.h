#pragma once

#include <QByteArray>
#include <QStringList>

// What this layer needs to know of a statement's text: where its named
// parameters (:NAME) stand, and which table a single-table select reads.
class SqlText {
public:
    // paramCheck false: the text is sent as it is, its values taken in
    // the order of its ? marks; a colon inside it (a block's variables)
    // names no parameter.
    explicit SqlText(const QByteArray& sql, bool paramCheck = true);

    // The text as given.
    const QByteArray& original() const { return original_; }
    // The text with every :NAME outside quotes and comments turned into ?.
    const QByteArray& positional() const { return positional_; }
    // The parameter names in the order they stand (a name may repeat).
    const QStringList& parameterNames() const { return names_; }
    bool paramCheck() const { return paramCheck_; }
    // The table after the first FROM, as written; empty when there is none.
    QByteArray tableName() const;

private:
    QByteArray original_;
    QByteArray positional_;
    QStringList names_;
    bool paramCheck_ = true;
};

#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Something the operator typed that cannot go into its field, such as a
// date that does not exist. The message is Spanish and meant for the
// operator; the field keeps its previous value.
class InvalidInput : public std::exception {
public:
    explicit InvalidInput(QString message);

    const QString& message() const { return message_; }
    // UTF-8, like every other error of this program.
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

#pragma once

#include <QString>
#include <QStringList>

// A connection's parameter list: name=value lines. Names match without
// regard to case; setting a value replaces the line that carries the name,
// which then takes the name as written now; a new name adds a line.
class ConnectionParams {
public:
    ConnectionParams() = default;
    explicit ConnectionParams(QStringList lines) : lines_(std::move(lines)) {}

    QString value(const QString& name) const;
    bool contains(const QString& name) const { return indexOf(name) >= 0; }
    void setValue(const QString& name, const QString& value);

    const QStringList& lines() const { return lines_; }

private:
    int indexOf(const QString& name) const;
    QStringList lines_;
};

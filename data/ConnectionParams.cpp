/*
 * Reads and replaces values in a list of name=value lines; where a name occurs twice, the first
 * line counts.
 */
#include "ConnectionParams.h"

namespace {
// Cuts at the first equals sign, as value does: "a=b=c" is a with the value "b=c". A line without
// one is all name, its value empty.
QString nameOf(const QString& line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? line : line.left(eq);
}
} // namespace

int ConnectionParams::indexOf(const QString& name) const
{
    for (int i = 0; i < lines_.size(); ++i)
        if (nameOf(lines_[i]).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString ConnectionParams::value(const QString& name) const
{
    const int i = indexOf(name);
    if (i < 0)
        return {};
    const QString& line = lines_[i];
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.mid(eq + 1);
}

void ConnectionParams::setValue(const QString& name, const QString& value)
{
    const QString line = name + QLatin1Char('=') + value;
    const int i = indexOf(name);
    if (i < 0)
        lines_.append(line);
    else
        lines_[i] = line;
}

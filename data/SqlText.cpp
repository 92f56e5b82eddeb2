/*
 * Splits a statement's text into what the server takes, with ? marks, and the list of names those
 * marks stand for. The constructor does this in one pass from left to right, copying quoted parts
 * and comments whole so that a colon inside them is left alone. Names and marks are added
 * together, which keeps the two in step.
 */
#include "SqlText.h"

#include <QRegularExpression>

namespace {
// ASCII only and independent of the locale; a byte above 127 ends a name.
bool isNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}
} // namespace

SqlText::SqlText(const QByteArray& sql, bool paramCheck) : original_(sql), paramCheck_(paramCheck)
{
    if (!paramCheck) {
        positional_ = sql;
        return;
    }
    positional_.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            // A quoted text or name, with its doubled quotes, goes as it is.
            const qsizetype start = i++;
            while (i < n) {
                if (sql[i] == c) {
                    // A doubled quote does not end the text: 'it''s :X' is copied as one piece and
                    // names no parameter. An unclosed quote runs to the end.
                    if (i + 1 < n && sql[i + 1] == c) { i += 2; continue; }
                    ++i;
                    break;
                }
                ++i;
            }
            positional_.append(sql.mid(start, i - start));
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            const qsizetype end = sql.indexOf('\n', i);
            const qsizetype stop = end < 0 ? n : end;
            positional_.append(sql.mid(i, stop - i));
            i = stop;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const qsizetype end = sql.indexOf("*/", i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            positional_.append(sql.mid(i, stop - i));
            i = stop;
        } else if (c == ':' && i + 1 < n && isNameChar(sql[i + 1])) {
            // "ID = :ID" becomes "ID = ?" and adds the name ID. A colon with no name character
            // after it is copied as it is.
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql[j]))
                ++j;
            names_.append(QString::fromLatin1(sql.mid(i + 1, j - i - 1)));
            positional_.append('?');
            i = j;
        } else {
            positional_.append(c);
            ++i;
        }
    }
}

QByteArray SqlText::tableName() const
{
    static const QRegularExpression from(QStringLiteral(R"(\bfrom\s+("[^"]+"|[A-Za-z0-9_$]+))"),
                                         QRegularExpression::CaseInsensitiveOption);
    // Latin-1 maps each byte to one character and back, so the name keeps its bytes. A quoted name
    // keeps its quotes.
    const auto m = from.match(QString::fromLatin1(positional_));
    return m.hasMatch() ? m.captured(1).toLatin1() : QByteArray();
}

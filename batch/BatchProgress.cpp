#include "BatchProgress.h"

#include <Texts.h>

BatchProgress::BatchProgress(std::FILE* out, bool terminal, int total) : out_(out), terminal_(terminal), total_(total)
{
    clock_.start();
}

void BatchProgress::write(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), out_);
    std::fflush(out_);
}

void BatchProgress::starting(int done, const QString& invoice)
{
    if (!terminal_)
        return;
    // The time left, from the pace so far; unknown before the first.
    const qint64 left = done > 0 ? clock_.elapsed() * (total_ - done) / done / 1000 : -1;
    // Back to the line's start, the new text, the rest of the old one cleared.
    write(QStringLiteral("\r") + Texts::batchProgress(done, total_, invoice, left) + QStringLiteral("\x1b[K"));
    lineOpen_ = true;
}

void BatchProgress::finished(int done, const QString& invoice, const QString& outcome)
{
    // On a terminal a refused row stays on the screen above the progress line.
    if (!terminal_)
        write(Texts::batchInvoiceDone(done, total_, invoice, outcome) + QLatin1Char('\n'));
    else if (outcome != Texts::batchWritten() && outcome != Texts::batchUnchanged())
        say(Texts::batchInvoiceDone(done, total_, invoice, outcome));
}

void BatchProgress::say(const QString& line)
{
    end();
    write(line + QLatin1Char('\n'));
}

void BatchProgress::end()
{
    if (!lineOpen_)
        return;
    write(QStringLiteral("\r\x1b[K"));
    lineOpen_ = false;
}

// Any bytes as a list of changes: no crash, no hang, no leak; either a list
// whose rows have the header's cells, or refusals each with its place and a
// text, never more than the listed number and the one that counts the rest.
#include "ChangeFile.h"
#include "ChangeFileRefused.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    try {
        const ChangeFile file = ChangeFile::read(device);
        int line = 1;
        for (const Change& change : file.changes()) {
            if (change.cells.size() != file.header().size() || change.line <= line || change.prefijo.isEmpty()
                || change.numero.isEmpty() || (change.vence && !change.vence->isValid()))
                std::abort();
            line = change.line;
        }
    } catch (const ChangeFileRefused& refused) {
        const auto& refusals = refused.refusals();
        if (refusals.empty() || refusals.size() > static_cast<std::size_t>(ChangeFile::refusalsListed) + 1)
            std::abort();
        for (const auto& r : refusals)
            if (r.line < 1 || r.column < 0 || r.text.isEmpty())
                std::abort();
    }
    return 0;
}

/*
 * Keeps parameters in the order they were added; adding and both lookups by name share one linear
 * scan.
 */
#include "Params.h"

#include "DatabaseError.h"

Param& Params::add(Param p)
{
    // A name already present, in any case, has its entry replaced where it stands, spelling
    // included.
    if (Param* existing = find(p.name())) {
        *existing = std::move(p);
        return *existing;
    }
    // Growth may move the items, leaving earlier references dangling.
    items_.push_back(std::move(p));
    return items_.back();
}

Param* Params::find(const QString& name)
{
    for (Param& p : items_)
        if (p.name().compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

const Param* Params::find(const QString& name) const
{
    return const_cast<Params*>(this)->find(name);
}

Param& Params::paramByName(const QString& name)
{
    if (Param* p = find(name))
        return *p;
    throw DatabaseError(QStringLiteral("No existe el parámetro %1").arg(name));
}

const Param& Params::paramByName(const QString& name) const
{
    return const_cast<Params*>(this)->paramByName(name);
}

/*
 * Keeps parameters in the order added, with a case-folded index from name to position that add and
 * find share.
 */
#include "Params.h"

#include "DatabaseError.h"

#include <utility>

Param& Params::add(Param p)
{
    if (Param* existing = find(p.name())) {
        *existing = std::move(p);
        return *existing;
    }
    // Must precede the push_back: size() is still the new item's position, and p still holds its
    // name.
    byName_.insert(p.name().toCaseFolded(), items_.size());
    items_.push_back(std::move(p));
    // A later add can reallocate items_, which ends this reference's validity.
    return items_.back();
}

Param* Params::find(const QString& name)
{
    const auto at = byName_.constFind(name.toCaseFolded());
    return at == byName_.cend() ? nullptr : &items_[*at];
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

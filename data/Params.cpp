#include "Params.h"

#include "DatabaseError.h"

#include <utility>

Param& Params::add(Param p)
{
    if (Param* existing = find(p.name())) {
        *existing = std::move(p);
        return *existing;
    }
    items_.push_back(std::move(p));
    if (items_.size() == kIndexedFrom) {
        for (std::size_t i = 0; i < items_.size(); ++i)
            byName_.insert(items_[i].name().toCaseFolded(), i);
    } else if (items_.size() > kIndexedFrom) {
        byName_.insert(items_.back().name().toCaseFolded(), items_.size() - 1);
    }
    return items_.back();
}

Param* Params::find(const QString& name)
{
    if (items_.size() >= kIndexedFrom) {
        const auto at = byName_.constFind(name.toCaseFolded());
        return at == byName_.cend() ? nullptr : &items_[*at];
    }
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

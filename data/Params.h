#pragma once

#include "Param.h"

#include <QHash>
#include <QString>

#include <vector>

// A query's parameter list, found by name without regard to case.
class Params {
public:
    Param& add(Param p);
    Param* find(const QString& name);
    const Param* find(const QString& name) const;
    // Throws DatabaseError when there is no such parameter.
    Param& paramByName(const QString& name);
    const Param& paramByName(const QString& name) const;

    void clear()
    {
        items_.clear();
        byName_.clear();
    }
    bool isEmpty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<Param> items_;
    // Each name case-folded, to its place in items_: a list's packet of
    // invoices has a hundred parameters, each looked for once added and once
    // sent.
    QHash<QString, std::size_t> byName_;
};

/*
 * Holds the parts of Registry that need no platform call, built on closeKey and value.
 */
#include "Registry.h"

#include "RegistryError.h"

Registry::~Registry()
{
    closeKey();
}

bool Registry::hasCurrentKey() const
{
    return key_ != nullptr;
}

bool Registry::valueExists(const std::string& name) const
{
    return value(name).has_value();
}

std::string Registry::readString(const std::string& name) const
{
    const auto found = value(name);
    if (!found)
        return {};
    // Checked after absence, so a missing value never throws here.
    if (!found->isString())
        throw RegistryError("Tipo de dato no válido para '" + name + "'");
    return found->data;
}

/*
 * Serves registry reads from an export file parsed once, at construction. key_ points into the
 * RegFile that file_ keeps alive.
 */
#include "Registry.h"

#include "RegFile.h"

Registry::Registry() : file_(std::make_shared<RegFile>(RegFile::load(RegFile::defaultPath()))) {}

bool Registry::openKeyReadOnly(const std::string& path)
{
    closeKey();
    key_ = file_->findKey(path);
    return key_ != nullptr;
}

void Registry::closeKey()
{
    key_ = nullptr;
}

std::optional<RegistryValue> Registry::value(const std::string& name) const
{
    if (!key_)
        return std::nullopt;
    const RegistryValue* found = RegFile::findValue(*static_cast<const RegFile::Values*>(key_), name);
    if (!found)
        return std::nullopt;
    // Returned as a copy, which stays usable after closeKey.
    return *found;
}

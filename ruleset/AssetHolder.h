// Holds an object of a kind that does not derive from CAsset, so that the registry owns it.
#pragma once

#include "ruleset/Asset.h"

#include <memory>
#include <utility>

template <class T> class CAssetHolder : public CAsset
{
public:
    explicit CAssetHolder(std::unique_ptr<T> object) : m_object(std::move(object)) {}
    T* Get() const { return m_object.get(); }

private:
    std::unique_ptr<T> m_object;
};

// One named map of the asset registry: owns its objects, a later definition replaces an earlier one.
#pragma once

#include "ruleset/Asset.h"
#include "ruleset/AssetHolder.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

class CAssetMap
{
public:
    // Stores the object under the name; the earlier object of that name is deleted.
    void Put(const std::string& name, std::unique_ptr<CAsset> asset) { m_items[name] = std::move(asset); }
    template <class T> T* PutObject(const std::string& name, std::unique_ptr<T> object)
    {
        T* raw = object.get();
        if constexpr (std::is_base_of_v<CAsset, T>)
            Put(name, std::move(object));
        else
            Put(name, std::make_unique<CAssetHolder<T>>(std::move(object)));
        return raw;
    }

    CAsset* Find(const std::string& name) const
    {
        auto it = m_items.find(name);
        return it == m_items.end() ? nullptr : it->second.get();
    }
    // The object of a name when it is of kind T, else nullptr.
    template <class T> T* FindObject(const std::string& name) const
    {
        CAsset* asset = Find(name);
        if constexpr (std::is_base_of_v<CAsset, T>)
            return dynamic_cast<T*>(asset);
        else
        {
            auto* holder = dynamic_cast<CAssetHolder<T>*>(asset);
            return holder ? holder->Get() : nullptr;
        }
    }

    bool Contains(const std::string& name) const { return m_items.count(name) != 0; }
    // Deletes the object of the name, if any.
    void Erase(const std::string& name) { m_items.erase(name); }
    size_t Size() const { return m_items.size(); }
    bool Empty() const { return m_items.empty(); }
    // Deletes the objects in name order and empties the map.
    void Clear()
    {
        for (auto& item : m_items)
            item.second.reset();
        m_items.clear();
    }
    // Name order, byte by byte.
    void ForEach(const std::function<void(const std::string&, CAsset&)>& visit) const
    {
        for (const auto& item : m_items)
            visit(item.first, *item.second);
    }

private:
    std::map<std::string, std::unique_ptr<CAsset>> m_items;
};

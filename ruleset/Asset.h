// Anything the asset registry owns: one virtual destructor, so every map deletes its objects
// the same way.
#pragma once

// Kinds whose classes do not derive from it are held through CAssetHolder.
class CAsset
{
public:
    virtual ~CAsset() = default;
};

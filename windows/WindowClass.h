// A window class of the ruleset: frame, data source, sharing and size rules, its script and
// its control definitions (the sheetdata) with templates expanded.
#pragma once

#include "ruleset/Asset.h"

#include <memory>
#include <string>

class CAssetManager;
class CAssetMap;
class CBitmap;
class CDataNode;
class TiXmlElement;

class CWindowClass : public CAsset
{
public:
    static constexpr size_t kMaxName = 255;
    static constexpr size_t kMaxTooltipText = 1023;
    // Resize modes of a dynamic class.
    enum EResize
    {
        kResizeBoth = 0,
        kResizeVertical = 1,
        kResizeHorizontal = 2,
    };

    CWindowClass();
    ~CWindowClass() override;
    CWindowClass(const CWindowClass&) = delete;
    CWindowClass& operator=(const CWindowClass&) = delete;

    // Reads a `windowclass` element; -1 when it has no name. Icons are looked up in the
    // registry given.
    int Load(CDataNode* definition, int fileVersion, const CAssetMap& icons);
    // Replaces each direct child of the sheetdata whose tag names a template by its
    // instantiation; the sheetdata as written is kept beside it.
    void ExpandTemplates(const CAssetMap& templates);
    // Compiles every control script of the sheetdata once, so opening a window compiles nothing.
    void PrecompileScripts();

    // Farthest a window's position or size reaches, in pixels either way: what a ruleset or a
    // peer gives is held to it, so that a window's edges (position plus size) stay in range.
    static constexpr int kMaxExtent = 1 << 20;

    std::string name, dataSource, shareName, frameName;
    int placementWidth = 0, placementHeight = 0;
    int minimumWidth = 100, minimumHeight = 100;
    int maximumWidth = 1025, maximumHeight = 768;
    int positionX = 0, positionY = 0;
    const CBitmap* minimizeIcon = nullptr;
    bool minimizable = false;
    bool sharable = false;
    bool playerControl = false;
    bool softClose = false;
    bool noDelete = false;
    bool hasPlacementSize = false;
    bool hasPlacementPosition = false;
    bool dynamic = false;
    int resizeMode = kResizeBoth;
    bool hostControl = false;
    std::string tooltipField, tooltipText;
    int fileVersion = 2002;

    // The control definitions after expansion (null without sheetdata), the sheetdata as
    // written and the whole definition. Only the expanded tree is the class's own.
    CDataNode* Sheetdata() const { return m_sheetdata; }
    CDataNode* UnexpandedSheetdata() const { return m_unexpanded; }
    CDataNode* Definition() const { return m_definition; }

private:
    void ReadTooltip(CDataNode* tooltip);
    void ReadPlacement(CDataNode* placement);
    void ReadSizeLimits(CDataNode* limits);

    CDataNode* m_sheetdata = nullptr;
    CDataNode* m_unexpanded = nullptr;
    CDataNode* m_definition = nullptr;
    std::unique_ptr<TiXmlElement> m_expandedElement;
    std::unique_ptr<CDataNode> m_expanded;
};

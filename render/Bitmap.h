// A picture held as device textures (one, or a grid of 512x512 tiles for full-size
// pictures) with locking and per-pixel access; also render targets to draw into.
#pragma once

#include "render/DXObject.h"
#include "render/RenderTypes.h"
#include "script/ScriptBase.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::gfx
{
class DecodedPicture;
class Texture;
struct Image;
} // namespace qv::gfx

class CGraphics;

class CBitmap : public CDXObject, public CScriptBase
{
public:
    enum Kind
    {
        KindEmpty = 0,
        KindLoaded = 1,
        KindManaged = 2,
        KindRenderTarget = 3,
        KindSystemMemory = 4,
    };
    // Pictures for frames, icons, portraits and fonts are brought down to this side.
    static constexpr int kMaxSingleSide = 2048;

    CBitmap();
    ~CBitmap() override;
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    // Creation: 1 on success, 0 on failure.
    int Create(int width, int height, bool systemMemory, bool tiled);
    int CreateRenderTarget(int width, int height);
    // Decoding (the format from the bytes). Without fullSize a side over 2048 is brought
    // down to 2048 keeping the aspect; with fullSize the picture is tiled.
    bool LoadFromMemory(const void* data, size_t size, bool fullSize);
    bool LoadFromFile(const std::string& path, bool fullSize);
    bool LoadFromImage(const qv::gfx::Image& image, bool fullSize);
    // The decoded picture at full size, tiled, its rows copied straight into the tiles.
    bool LoadFromPicture(const qv::gfx::DecodedPicture& picture);

    // Masks: every pixel the colour (0x00BBGGRR), the picture's red channel as alpha.
    bool CreateMaskFromMemory(const void* data, size_t size, uint32_t colour);
    // The pixels of each tile of a tiled black mask of that size, in the order of its tiles, the
    // alpha the picture's red channel (all 0 without one; a picture of another size gives none).
    // Uses no device, so that any thread makes them: a large layer's memory then costs the
    // device's thread nothing when CreateFromTilePixels takes them.
    static std::vector<std::vector<uint8_t>> MaskTilePixels(int width, int height,
                                                            const qv::gfx::Image* picture);
    // A tiled picture of that size whose tiles take those pixels as they are. 1, or 0 when they
    // are not the tiles of that size.
    int CreateFromTilePixels(int width, int height, std::vector<std::vector<uint8_t>> tiles);
    // The mask files of a campaign live below its folder; the name passes the path guard.
    bool LoadMask(const std::string& campaignFolder, const std::string& file, uint32_t colour, bool tiled);
    bool SaveMask(const std::string& campaignFolder, const std::string& file);
    bool SaveAsPng(const std::string& path);
    // The pixels as a picture (blue, green, red, alpha).
    bool ToImage(qv::gfx::Image& out);
    // The same for a picture that is not a render target, read without a lock (the picture
    // does not count as changed).
    bool CopyPixels(qv::gfx::Image& out) const;
    // Whether CopyPixels and CopyArea can read the picture.
    bool CanCopyPixels() const { return !m_tiles.empty() && !m_renderTarget && !m_locked; }
    // The pixels of an area inside the picture, written at `to` with rows `pitch` bytes apart,
    // read as CopyPixels reads them; false (nothing written) when they cannot be read.
    bool CopyArea(const RECT& area, uint8_t* to, size_t pitch) const;

    // Makes this picture a copy of the source, taking its size and tile grid.
    bool CopyFrom(const CBitmap& source);
    // A copy whose tiles no device has been given yet (each is when it is first drawn): a picture
    // kept off the screen holds its pixels once, not a second time on the device. Null when the
    // pixels cannot be read.
    std::unique_ptr<CBitmap> CopyOffDevice() const;

    // A picture made from others (a map's composite): each tile is filled by the source, the
    // area of the picture and where its rows go, when it is first needed (drawn, locked or
    // read) and again after it was marked stale; a device that keeps textures of its own holds
    // the tiles' pixels alone. Only the tiles in view are ever made.
    // whenMade is called each time the last stale tile has been made (every tile is current).
    using TileSource = std::function<void(const RECT& area, uint8_t* to, size_t pitch)>;
    bool CreateComposed(int width, int height, TileSource source, std::function<void()> whenMade = {});
    // A tile's pixels as held now, from its copy or the device (a stale tile as it was last
    // made), rows pitch bytes apart; nothing is made or changed. False when they cannot be read.
    bool ReadTile(int index, uint8_t* to, size_t pitch) const;
    // Whether a picture made from others has every tile current.
    bool AllTilesMade() const { return m_source && m_staleCount == 0; }
    // The pixels of the current tiles of a picture made from others.
    int64_t MadePixels() const;
    // Whether the tiles keep their pixels once a device that keeps textures of its own holds them
    // (a layer that is drawn and seldom read: its pixels are read back when locked).
    void KeepCopies(bool keep);
    // The tiles meeting the area are filled anew before they are next needed.
    void MarkStale(const RECT& area);
    // Fills the stale tiles meeting the area (or the one tile) now.
    void PrepareArea(const RECT& area) const;
    void PrepareTile(int index) const;
    // For pictures drawn as copies side by side: texture coordinates past the edge repeat
    // the picture and texels are taken whole.
    void SetRepeating();
    // Texels are taken whole however the picture is drawn (an atlas of other pictures).
    void SetWholeTexels();

    // The picture also lies in an atlas picture, its top-left at `at` there: unscaled draws take
    // it from there while its pixels are those it had when it was placed.
    void SetAtlasPlace(const std::shared_ptr<CBitmap>& page, POINT at);
    // The atlas picture holding this one as it is now (and where), or null.
    std::shared_ptr<const CBitmap> AtlasPage(POINT& at) const;
    bool Resize(int width, int height);
    bool Rotate(float degrees);

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetKind() const { return m_kind; }
    bool IsRenderTarget() const { return m_renderTarget; }
    bool HasTextures() const { return !m_tiles.empty(); }

    // Pixel access, valid between Lock and Unlock inside the locked area.
    int Lock(const RECT* area);
    void Unlock();
    bool IsLocked() const { return m_locked; }
    // The bytes of a pixel (blue, green, red, alpha), null outside the locked area; its row goes
    // on to the right up to the edge of its tile (the whole width for a single texture).
    uint8_t* LockedPixel(int x, int y) { return PixelAddress(x, y); }
    // Fills blue, green, red, alpha (alpha 0 unless withAlpha); returns out.
    uint8_t* GetPixel(uint8_t* out, int x, int y, bool withAlpha) const;
    void SetColor(int x, int y, uint32_t colour); // 0x00BBGGRR
    void SetAlpha(int x, int y, uint8_t alpha);
    uint8_t GetAlpha(int x, int y) const;
    // The pixel's bytes (blue, green, red, alpha) and in count how many pixels of its row
    // follow at the next addresses inside the same locked area, the pixel included: for
    // loops over many pixels. nullptr and 0 when the pixel is not locked.
    uint8_t* LockedRun(int x, int y, int* count) const;
    void ClearPixels();
    void FillAlpha(uint8_t alpha);
    void CopyAlphaFrom(CBitmap& other);

    // Drawing into a render target.
    CGraphics* GetGraphics();
    void ReleaseGraphics();

    void OnDeviceLost() override;
    void OnDeviceReset() override;

    // The texture grid, for drawing.
    int TilesAcross() const { return m_across; }
    int TilesDown() const { return m_down; }
    const qv::gfx::Texture* Tile(int index) const;
    // A tile's rectangle in bitmap pixels.
    RECT TileRect(int column, int row) const;

protected:
    // The script type "bitmap": a pixel reader and the picture's size.
    void RegisterMethods(lua_State* L) override;

private:
    int ScriptGetPixel(lua_State* L);
    int ScriptGetAlpha(lua_State* L);
    int ScriptGetWidth(lua_State* L);
    int ScriptGetHeight(lua_State* L);
    // The pixel under 1-based script coordinates, or a script error naming the method.
    bool ScriptPixel(lua_State* L, const char* method, uint8_t bgra[4]);

    struct TileLock
    {
        uint8_t* data = nullptr;
        int pitch = 0;
        bool locked = false;
        int originX = 0, originY = 0;
        int width = 0, height = 0; // of the locked area
    };
    void FreeTextures();
    // Fills every tile from the source at once (a picture loaded whole).
    void FillTiles(const TileSource& source);
    // pixels: each tile's pixels, in the order of the tiles, taken as they are.
    bool MakeTiles(int width, int height, bool tiled, int pool, bool keepCopies = true,
                   std::vector<std::vector<uint8_t>>* pixels = nullptr);
    // Makes this picture's tiles match the source's in number and size (for a copy).
    bool TakeTileGrid(const CBitmap& source);
    // Marks a tile locked on an area (in tile pixels).
    static void RecordLock(TileLock& lock, const RECT& area);
    // The pixels of a picture about to be replaced (unlocked first; locked again on failure).
    bool ReadForReplacing(qv::gfx::Image& pixels, bool wasLocked);
    // Replaces a single-texture picture by new pixels of another size (resize, rotate).
    bool AdoptSinglePixels(int width, int height, const std::vector<uint8_t>& bgra, bool relock);
    uint8_t* PixelAddress(int x, int y) const;
    // Calls visit(pixels, count, x, y) for every run of locked pixels, row by row.
    template <class Visit> void ForEachLockedRun(Visit visit) const;
    // Makes this a mask of the picture's size: every pixel the colour, the red channel of each
    // row's pixels (bytes apart) as alpha.
    bool FillMask(int width, int height, bool tiled, uint32_t colour, const std::function<const uint8_t*(int)>& row,
                  int bytes);
    bool FillMask(const qv::gfx::Image& image, uint32_t colour, bool tiled);

    int m_width = 0, m_height = 0;
    int m_kind = KindEmpty;
    bool m_renderTarget = false;
    int m_across = 0, m_down = 0;
    std::vector<std::unique_ptr<qv::gfx::Texture>> m_tiles;
    std::vector<TileLock> m_locks;
    bool m_locked = false;
    std::unique_ptr<CGraphics> m_graphics;
    // The atlas place, with the texture and its revision it was placed with.
    std::weak_ptr<CBitmap> m_atlasPage;
    POINT m_atlasAt{};
    const qv::gfx::Texture* m_atlasOf = nullptr;
    uint64_t m_atlasRevision = 0;
    qv::gfx::Texture* m_savedTarget = nullptr;
    bool m_hasSavedTarget = false;
    // The clip of the target drawn before: it lies in that target's pixels, not in these.
    std::optional<RECT> m_savedClip;
    TileSource m_source;
    std::function<void()> m_whenMade;
    mutable std::vector<bool> m_stale;
    mutable size_t m_staleCount = 0;
};

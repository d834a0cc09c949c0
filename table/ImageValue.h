// The image value of a database node (type 5): a picture with a mask that hides parts of it
// from the players and a drawing of black ink, a grid, the viewpoint and zoom the game master
// shares, shortcuts to records, and the drawing lock. The layers are held while at least one
// control shows the value; pixel work happens on the bitmaps' own pixels.
//
// The class is implemented in four files: ImageValue.cpp (layers, files, composition,
// shortcuts), ImageValueStrokes.cpp (strokes, the drawing layer, snapshot merges),
// ImageValueXml.cpp (the file forms) and ImageValueNetwork.cpp (DATAR, the image messages,
// the drawing lock and snapshots).
#pragma once

#include "database/DataBaseNodeObserver.h"
#include "database/DataBaseValue.h"
#include "render/RenderTypes.h"
#include "table/DrawingLockTurns.h"
#include "table/ImageStroke.h"
#include "table/PointerContainer.h"
#include "table/TokenContainer.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CBitmap;
class CDataFile;
class CPictureLayer;
class CNetUser;
class IImageValueView;
struct ReadLayers;
namespace qv::gfx
{
class DecodedPicture;
}

// An icon on the picture that opens a record's window.
struct ShortcutRecord
{
    int x = 0, y = 0;              // picture pixels
    std::string windowClass;       // the window class to open
    std::string recordName;        // the node path of the record
    CDataBaseNode* node = nullptr; // the record observed (none when missing or in a module)
};

class CImageValue : public CDataBaseValue,
                    public IDataBaseNodeObserver,
                    public CTokenContainer,
                    public CPointerContainer
{
public:
    // File names longer than this do not fit the name fields.
    static constexpr size_t kMaxFileName = 259;
    // The start of a picture file read for its size: a map whose picture is larger than is
    // decoded on the pump thread is opened off it.
    static constexpr size_t kPictureHeaderBytes = 64 << 10;
    static constexpr int kDefaultZoomPercent = 100;
    // A player asks again for a drawing snapshot that has not come after this long, and
    // stops waiting (its strokes are painted on what it has) after that many asks.
    static constexpr uint64_t kSnapshotWaitMs = 10000;
    static constexpr int kSnapshotAsks = 3;
    // A map no control shows keeps its drawing while a player at the table drew on it this
    // recently (an autosave's period): its next strokes need it.
    static constexpr uint64_t kKeepDrawnMs = 300000;
    // Strokes drawn while another holds the drawing lock wait for it, however long the lock
    // goes round the table. A player whose request was refused while nobody held the lock asks
    // again after kLockRetryMs; one whose strokes wait while another holds it asks again every
    // kLockAskAgainMs (the host keeps its place): a word about the lock that went astray never
    // keeps its strokes waiting for a free lock longer than that.
    static constexpr uint64_t kLockRetryMs = 1000;
    static constexpr uint64_t kLockAskAgainMs = 5000;
    // The holder the players hear of while the game master keeps the drawing locked from his
    // menu: no user name holds a slash.
    static constexpr const char* kKeptLockHolder = "/game master";
    // A player's strokes sent whose place among the host's changes it keeps (older ones are
    // taken to be in place).
    static constexpr size_t kMaxUnconfirmed = 64;

    explicit CImageValue(CDataBaseNode* node);
    ~CImageValue() override;

    // The maker the database calls for type 5.
    static std::unique_ptr<CDataBaseValue> Make(CDataBaseNode* node);
    // Every image value that exists, in creation order.
    static const std::vector<CImageValue*>& All();
    // The campaign's image at a node path, or null (no such node, not an image, being deleted).
    static CImageValue* AtPath(const std::string& nodePath);
    // Whether an image of the campaign that one of the users holds (was shared with it, or is
    // its own) names that picture file: what those users may fetch.
    static bool IsPictureShownTo(const std::string& name, const std::vector<const CNetUser*>& users);

    // --- Names, size and view ----------------------------------------------------------------
    // Copies the picture and mask names (nullptr: empty) and the drawing name, the string at
    // the start of buffer; returns the position after that string, or nullptr without buffer.
    // Names that would leave the campaign folder are taken as naming no file.
    const char* SetFileNames(const char* picture, const char* mask, const char* buffer);
    const std::string& GetPictureName() const { return m_pictureName; }
    const std::string& GetMaskName() const { return m_maskName; }
    const std::string& GetDrawingName() const { return m_drawingName; }
    const uint8_t* GetPictureDigest() const { return m_pictureDigest.data(); }
    void GetSize(int& width, int& height) const;
    // Takes the size when the image has neither picture nor drawing and both are non-zero
    // (and within the picture cap), then composes.
    void SetBlankSize(int width, int height);
    int GetGridSize() const { return m_gridSize; }
    int GetGridOffsetX() const { return m_gridOffsetX; }
    int GetGridOffsetY() const { return m_gridOffsetY; }
    // Every number is held to its range (ImageBounds.h) as it comes in. A size below 1 is none
    // and one above the largest picture side is that side; the offsets are taken into
    // 0 .. size - 1.
    void SetGrid(int size, int offsetX, int offsetY);
    int GetViewpointX() const { return m_viewpointX; }
    int GetViewpointY() const { return m_viewpointY; }
    void SetViewpoint(int x, int y);
    int GetZoomPercent() const { return m_zoomPercent; }
    float GetZoomFactor() const { return m_zoomFactor; }
    void SetZoomPercent(int percent);
    // The zoom factor becomes the zoom percent / 100.
    void UpdateScale();
    // A zoom factor of its own (a script's or the fit to a control), with its percent.
    void SetZoom(int percent, float factor)
    {
        m_zoomPercent = percent;
        m_zoomFactor = factor;
    }

    // --- Controls and layers ------------------------------------------------------------------
    // The first view loads the layers: 1, or 0 when the picture file does not decode (then
    // nothing changed).
    int AttachControl(IImageValueView* view);
    // The last view saves the mask and drawing (host) and frees the layers. Always 1.
    int DetachControl(IImageValueView* view);
    int GetUseCount() const { return m_useCount; }
    // Rebuilds the composite (whole, or the part within area) and redraws the views (what of the
    // area they show); an image no control shows holds no composite.
    void Compose();
    void Compose(const RECT& area);
    void InvalidateControls() override;
    // Only that area of the picture changed: the views draw again what of it they show.
    void InvalidateControls(const RECT& area);
    // Where on the screen the views show that area of the picture (empty: nowhere).
    RECT ShownAreaOf(const RECT& area) const;
    // The picture (its size; its pixels are what composing reads); the same as a picture to draw
    // (made when first asked for: only the navigator draws the picture itself).
    const CPictureLayer* GetPicture() const { return m_picture.get(); }
    const CBitmap* GetPictureBitmap();
    CBitmap* GetMask() const { return m_mask.get(); }
    CBitmap* GetDrawing() const { return m_drawing.get(); }
    CBitmap* GetComposite() const { return m_composite.get(); }
    // After a view drew the composite: while the decoded picture is kept for the tiles not yet
    // made, the tiles made hold the rest of it a second time; once both together pass the
    // picture's raw bytes, the other tiles are made at once and the decoded picture goes, so
    // that a shown map holds about its raw bytes however much of it has been seen.
    void BoundHeldPixels();
    // Whether a token at that picture position shows to players (see the mask).
    bool IsVisibleAt(int x, int y) const;
    // The token container's question: on the host the mask is read for it when no control
    // shows the image.
    int IsVisibleAt(int x, int y) override;
    int HasMask() override { return m_maskName.empty() ? 0 : 1; }
    void CreateMask();
    void DeleteMask();
    // The game master's "Delete Mask": the mask goes, the tokens it hid show, and whoever
    // holds the image hears of it as of any change of the value.
    void DeleteMaskForEveryone();
    // Before the node is deleted: tokens and pointers, mask, drawing and the picture file.
    void DeleteAllLayers();
    void ReleaseImageData() override { DeleteAllLayers(); }
    // Host: writes the mask and drawing that changed since they were last written (their
    // files are written off the pump thread, see CLayerFileWriter), and lets go of the layers
    // that no control shows. The campaign save calls it for every image.
    void SaveLayerFiles();
    static void SaveAllLayerFiles();
    // Host: the strokes that wait for layers being read are painted and every layer file is
    // written before this returns (the end of a session); what is only being read is let go.
    static void FinishLayerFiles();
    // Host: a layer's file could not be written: it is written again at the next save.
    void LayerFileNotWritten(int layer);
    // Host: the layers read off the pump thread (see CLayerFileReader): the drawing for a map no
    // control shows, or what a map opened shows with, and the strokes that waited for them.
    void TakeReadLayers(ReadLayers read);

    // --- Strokes and the drawing layer (ImageValueStrokes.cpp) ----------------------------------
    // Paints a stroke, or holds it while its layer cannot take it yet. False when it was
    // painted and changed no pixel.
    bool ApplyStroke(const ImageStroke& stroke);
    // A number that changes whenever the layer (0 drawing, 1 mask) may have changed, never
    // the same for two states of any image's layers: the host's snapshot of the layer is made
    // once per number.
    uint64_t LayerVersion(int layer) const { return m_layerVersion[layer == ImageLayerMask ? 1 : 0]; }
    // What painting the stroke here would cost (StrokeWork on the layer it goes to).
    int64_t StrokeWorkOf(const ImageStroke& stroke);
    // One anti-aliased ink segment on the drawing layer (made when missing); false when it
    // changed no pixel.
    bool DrawInkLine(int x0, int y0, int x1, int y1, int strength);
    void CreateDrawing();
    // Grows (positive) or crops (negative) the drawing on each side; on the host every user
    // hears of it (DRSZR). An amount beyond the largest side a picture may have is refused.
    void ResizeDrawing(int left, int top, int right, int bottom);
    // Frees the drawing and its file; on the host every user hears of it (DRDLR).
    void DeleteDrawing();
    // The ink the views painted into the drawing for strokes not sent yet (a stroke under way,
    // those waiting for the lock on a player).
    std::vector<ImageStroke> UnsentInk() const;
    // A layer snapshot that arrived (a player): the layer becomes the snapshot, and the
    // strokes that came after the snapshot was taken are painted on it again.
    void MergeSnapshot(int layer, const std::string& name, const uint8_t* bytes, size_t size);

    // --- What the image holds for the players' allowances (ImageValueHolding.cpp) -----------------
    // An image without a picture of the host's is the players' to draw on: it holds the pixels
    // of its blank size or of its drawing. One with a picture holds the game master's.
    ValueHolding Holding() const override;
    // A player's value part names no files: only the blank size it gives can change what the
    // image holds, when the image takes it.
    ValueHoldingChange HoldingAfter(const CNetUser* sender, const uint8_t* data, size_t size) const override;
    // Whether SetBlankSize takes that size now.
    bool TakesBlankSize(int width, int height) const;

    // --- Network (ImageValueNetwork.cpp) ---------------------------------------------------------
    // The value part tells the picture digest as it is known: on the host a send waits for the
    // digest of the file as it is now (HoldBackSend), taken off the pump thread.
    bool AppendValuePart(CNetMessage& message) const override;
    bool HoldBackSend(CNetUser* user) override;
    // Host: the sends held back go once the digest is known; a picture file changed on disk is
    // told to those who hold the map (their programs fetch it again), its stamp looked at every
    // kPictureCheckMs.
    void CheckPictureFile(uint64_t now);
    static constexpr uint64_t kPictureCheckMs = 2000;
    void ApplyPayload(const uint8_t* data, size_t size) override;
    bool ApplyPayloadFrom(const CNetUser* sender, const uint8_t* data, size_t size) override;
    void OnValueSent(CNetUser* user) const override;
    void OnHolderRemoved(CNetUser* user) override;
    // DATAR to one user, every user (nullptr) or the host, with what goes with it.
    int SendToUser(CNetUser* user);
    // The host's "Preload Image": the picture to every user.
    void SendToAll() { SendToUser(nullptr); }
    // Host: the value (DATAR) of a module's map in the players' parts, which the node's own
    // sharing never sends, to every user who holds the map (or to the one user given).
    void SendToViewers(CNetUser* only = nullptr) const;
    void ApplyImageData(const std::string& picture, const uint8_t digest[20], const std::string& mask,
                        int gridSize, int offsetX, int offsetY, int viewpointX, int viewpointY, int zoomPercent,
                        int width, int height, bool fromPlayer);
    // A picture download ended (after a failure the picture name was cleared).
    void OnBitmapLoaded();
    // Player: the picture's bytes came from the host (from the request path given, with that
    // SHA-1): a shown map decodes them off the pump thread and shows them once they are.
    void OnPictureDownloaded(const std::string& path, std::unique_ptr<CDataFile> file,
                             const std::array<uint8_t, 20>& digest);
    // Player: a picture decoded off the pump thread for this image (null when its bytes did
    // not decode), of the picture name and digest given.
    void TakeDownloadedPicture(const std::string& pictureName, const std::array<uint8_t, 20>& digest,
                               std::unique_ptr<qv::gfx::DecodedPicture> picture);
    void ClearPictureName() { m_pictureName.clear(); }
    void SendHaveImage(bool has);
    // Host: IMGAR and the all-users flag.
    void SetUserHasImage(CNetUser* user, bool has);
    void UpdateAllUsersHaveImage();
    bool AllUsersHaveImage() const { return m_allUsersHavePicture; }
    // The drawing lock. Wanted while another holds it, the lock is asked for (or, on the host,
    // taken) once it is free, and the views hear of it as of any answer.
    void RequestDrawingLock(bool wanted);
    void SetDrawingLock(bool granted, bool locked);
    void SetDrawingLockHolder(const std::string& holder, bool locked);
    void SendDrawingLockHolder(const std::string& holder, bool locked);
    bool IsDrawingLocked() const { return m_drawingLocked; }
    const std::string& GetLockHolder() const { return m_lockHolder; }
    // Whether this user holds the drawing lock with none of its requests about it unanswered
    // (a player giving it back or taking it again holds it only once the host said so).
    bool HoldsDrawingLockHere() const;
    bool HostKeepsLock() const { return m_hostKeepsLock; }
    void SetHostKeepsLock(bool keep) { m_hostKeepsLock = keep; }
    // Whether the game master keeps the drawing locked from his menu (on a player: as the host
    // said).
    bool GameMasterKeepsLock() const;
    // Host: the lock request of a player; answers IMGLR. A player asking while another holds the
    // lock (or has its turn offered) waits for its turn, and hears the lock is free when it comes.
    void HandleLockRequest(CNetUser* sender, bool wanted);
    // Host: whether a stroke of the user is taken: it holds the lock, or sent the stroke in its
    // turn before it heard the turn ended (see CDrawingLockTurns::MayDrawLate), never under the
    // game master's kept lock; NoteStrokeFrom once it is taken, which says whether the stroke is
    // of a turn of the user's own. A stroke of the user that changed the drawing: NoteDrew.
    bool MayDraw(const CNetUser* user, uint64_t now) const;
    bool NoteStrokeFrom(const CNetUser* user, uint64_t now);
    void NoteDrew(const CNetUser* user, bool inTurn) { m_lockTurns.Drew(user, inTurn); }
    // Host: whether the user owes an offence for a turn at the lock that lapsed (told once).
    bool TakeLockOffence(const CNetUser* user) { return m_lockTurns.TakeOffence(user); }
    // Host: the name the lock is offered to (it takes it with its next request), or "".
    const std::string& LockOfferedTo() const { return m_lockOfferedTo; }
    // Host: IMGLR to the user, whose lock request is answered.
    void SendLockAnswer(CNetUser* user, bool granted, bool locked) const;
    // Sends a finished stroke (IMSTR from the host, IMSTQ from a player), cut to what frames
    // carry, unless localOnly, and paints it here (the host before it sends it) unless it is
    // freehand ink painted while it was drawn (inkDrawn).
    void SendStroke(const ImageStroke& stroke, bool localOnly, bool inkDrawn = true);
    // Host: a message about a change of the layer, made already, to the users who hold the
    // image (MaySeePicture), but one. A user waiting for a snapshot older than the change gets it
    // right after that snapshot's answer.
    void SendLayerChange(const CNetMessage& message, int layer, const CNetUser* except) const;
    // Snapshots: a player asks (IMSSQ); the host writes the layer into "temp/" and answers.
    void RequestSnapshot(int layer);
    void RequestDrawingSnapshot();
    // Host: queues the answer (see CLayerSnapshots); false when the player has as many
    // snapshots waiting as it may.
    bool SendSnapshot(int layer, CNetUser* user);
    // Host: where a snapshot of the layer comes from, without reading any file here: the
    // layer held in memory (copied in slices with CopyLayerRows), its file as written (a layer
    // nothing changed since it was read), or an empty drawing of the picture's size.
    struct SnapshotSource
    {
        enum Kind
        {
            None, // no such layer: no answer
            Later, // the layer's file is being read or written: asked again at the next step
            Pixels,
            File,
            Blank,
        } kind = None;
        int width = 0, height = 0; // Pixels; Blank when known
        std::string file;          // File; Blank: the picture whose size it takes
    };
    SnapshotSource SnapshotSourceOf(int layer);
    // Host: rows [top, top + rows) of the held layer's alpha into out (width bytes a row);
    // false when the layer is not held or not of that size.
    bool CopyLayerRows(int layer, int top, int rows, int width, int height, uint8_t* out);
    void FetchSnapshot(int layer, const std::string& path);
    // A snapshot download ended: merged when it arrived, and acknowledged (IMSAQ).
    void OnSnapshotDownloaded(int layer, const std::string& path, const CDataFile* file);
    bool IsAwaitingDrawingSnapshot() const { return m_awaitingDrawingSnapshot; }
    // A player downloads the picture, or the host reads it (the map shows once it is there).
    bool IsLoading() const;
    // A user left: the lock the user held is given back, and the user no longer counts as
    // having the picture.
    void OnUserLeft(CNetUser* user);
    // A player's waiting for a drawing snapshot that does not come: asks again.
    void CheckSnapshotWait(uint64_t now);
    // Strokes waiting for the drawing lock: a player asks for it again (see kLockAskAgainMs);
    // the host passes the lock on when an offered turn is not taken or the holder's turn lapses.
    void CheckLockWait(uint64_t now);

    // --- Shortcuts ----------------------------------------------------------------------------------
    const std::vector<ShortcutRecord>& Shortcuts() const { return m_shortcuts; }
    // A shortcut's place is held to its range.
    void AddShortcut(const ShortcutRecord& record);
    void RemoveShortcut(const ShortcutRecord* record);
    // Puts that very record at another place; a pointer not in the list changes nothing.
    void MoveShortcut(const ShortcutRecord* record, int x, int y);
    void OnNodeDeleted(CDataBaseNode* node) override;

    // --- Files (ImageValueXml.cpp) ------------------------------------------------------------------
    void ReadXml(CDataNode& element, const CDataBaseImportInfo* import, int version) override;
    size_t PartsLeftOut() const override { return m_tokensLeftOut; }
    void ExportXml(std::string& out, std::string_view elementName, int depth,
                   IDataBaseExportRecord* record) const override;
    // The node's path with "@" and the module for a module node; "" without node.
    std::string GetNodePath() const override;
    CDataBaseNode* GetNode() const override { return CDataBaseValue::GetNode(); }

protected:
    void WriteElement(std::string& out, const ValueElement& element, int depth,
                      std::string_view lineEnd) const override;

private:
    // A stroke a player holds for its layer, with the number of snapshots of that layer it
    // had been told of (received strokes) or had asked for (its own) when it came; or a Clear
    // Drawing, held in its place among them.
    struct HeldStroke
    {
        ImageStroke stroke;
        unsigned sequence = 0;
        bool painted = false;
        bool clears = false;
        bool own = false; // the player's own stroke, sent after it asked for the snapshot
    };
    // A player's own stroke sent to the host, and how many lock requests it had sent before:
    // the answer to the next one tells that the host took the stroke.
    struct SentStroke
    {
        ImageStroke stroke;
        unsigned asksBefore = 0;
    };
    // What a player knows of a layer's snapshots.
    struct LayerSync
    {
        unsigned asked = 0;    // IMSSQ sent
        unsigned answered = 0; // IMSSR received
        unsigned settled = 0;  // snapshots merged or failed
        std::deque<HeldStroke> held;
        // A snapshot that came before the picture, kept until the picture is there.
        std::string pendingBytes;
        std::string pendingName;
        unsigned pendingSequence = 0;
        bool pending = false;
    };

    bool OnHost() const;
    bool IsPlayer() const;
    // Host: the picture digest brought up to the file as it is on disk now; false while it is
    // being summed.
    bool TakeCurrentDigest() const;
    std::string CampaignFolder() const;
    bool IsModuleNode() const;
    std::unique_ptr<CDataFile> OpenPicture() const;
    // Decodes the picture file: true when loaded or when there is no file to load.
    bool LoadPicture(bool& decodeFailed);
    // A large picture, its tiles and its layers come from one reserve of the heap.
    void ReserveHeapForLayers(CDataFile& file) const;
    // Player: asks the host for the picture (and then the layers that go on it); true when
    // the download is under way.
    bool RequestPictureFile();
    // Player: the path the picture is asked for by.
    std::string PictureRequestPath() const;
    // Player: whether the picture in the cache has the digest (its copy shown is not read again).
    bool HoldsPicture(const uint8_t digest[20]);
    // Host: a map opened reads its picture and layers off the pump thread when the picture is
    // larger than is decoded here: true when the read began.
    bool OpenOffThread();
    // Host: the picture and mask read for a map opened, checked as files read here are.
    void TakeOpenedLayers(ReadLayers& read);
    // Host: what became of the mask's file (read.maskFile), and the mask read from it.
    void TakeMaskFile(ReadLayers& read);
    // Host: the mask file, and the drawing file with withDrawing, checked against the picture.
    void LoadLayerFilesOnHost(bool withDrawing);
    // Host: the mask file, checked against the picture's size; a file that does not fit is
    // kept aside and the name cleared.
    void LoadMaskFileOnHost(const std::string& folder, int pictureWidth, int pictureHeight);
    // Host: the mask that decides which tokens the players see, read when no control shows
    // the image (once for each name until the layers are let go).
    void EnsureHostMask();
    // Host: the layers a player's stroke or snapshot request on the layer needs, when no
    // control shows the image.
    void EnsureHostLayers(int layer);
    void TakeSizeFromLayers();
    void KeepDrawing(std::unique_ptr<CBitmap> drawing);
    // Host: whether the drawing stays when no control shows the map, for the strokes of the
    // players who hold it (they are logged in): reading it again for the next stroke would hold
    // the host's one thread (tens to hundreds of milliseconds).
    bool KeepsDrawingForStrokes() const;
    // Lets go of the layers; the drawing given stays as the drawing.
    void FreeLayers(std::unique_ptr<CBitmap> keptDrawing = nullptr);
    // The composite's pixels in the area (rows pitch bytes apart): the picture, the mask's alpha
    // and the grid.
    void ComposeArea(const RECT& area, uint8_t* to, size_t pitch);
    void Compose(const RECT& area, bool whole);
    // Tells each view that shows the value (a view may detach while it is told).
    void TellViews(const std::function<void(IImageValueView&)>& tell);
    // The picture's decoded pixels go while the composite holds them (see CPictureLayer), and
    // come back before the composite is let go.
    void LetGoOfPicture();
    // Whether the composite shows the picture alone, so that the decoded pixels can go once
    // every tile is made.
    bool PictureCanGo();
    void TakePictureBack();
    // Hands the layer to the writer when it changed since it was written (or has no file).
    void SaveLayerFile(int layer);
    // Whether the layer's file is being read or written, so that it is not what it will be.
    bool LayerFileBusy(int layer) const;
    // Host: the drawing of a map no control shows, read off the pump thread.
    void ReadDrawingOffThread();
    std::string InventMaskName() const;
    std::string InventDrawingName() const;
    static bool NameTaken(const std::string& name);
    // Another image value names the file: it is not deleted.
    bool NamedElsewhere(const std::string& name) const;

    // Strokes.
    // False when no pixel changed.
    bool PaintStroke(const ImageStroke& stroke);
    bool CanPaint(int layer) const;
    void Hold(int layer, HeldStroke held);
    // Drops the held strokes the snapshot numbered fromSequence holds and paints the others
    // (all of them with repaintAll, else those not painted yet).
    void ReplayHeld(int layer, unsigned fromSequence, bool repaintAll);
    // Forgets the held strokes once no snapshot of the layer is awaited.
    void TrimHeld(int layer);
    bool ReplaceLayerWith(int layer, const uint8_t* bytes, size_t size);
    // A snapshot download that brought nothing.
    void SettleSnapshot(int layer);
    // After the picture arrived: the snapshots and strokes that waited for it.
    void PaintWaitingLayers();
    // Player: after a change of the drawing that the host took before this player's strokes not
    // sent yet (a clear, an erase, a snapshot), their ink is painted again: within the polygon
    // only, or everywhere. withSent: the strokes sent whose place the host has not confirmed too.
    void RepaintUnsentInk(const std::vector<ImagePoint>* within, bool withSent);
    // Player: whether strokes it sent may lie on either side of a change the host made now: not
    // yet known to be taken, or held for a snapshot not merged yet.
    bool OwnStrokesInDoubt() const;

    // Player: a Clear Drawing the host made (now, or replayed after a snapshot).
    void ClearDrawingHere();
    // The drawing lock: whether a view needs it, and whether one waits for it (needs it and this
    // user does not hold it); it came free (asked for or taken again when a view waits); a
    // player's request was answered; a player holds it with no view that needs it (it goes back).
    bool ViewsWantLock() const;
    bool ViewsWaitForLock() const;
    void LockCameFree();
    void NoteLockAnswer();
    void GiveBackUnusedLock();
    // Tells the views the answer about the lock (they send what waited for it), then gives it
    // back unless one still draws with it.
    void TellViewsLockAnswer(bool granted, bool locked);
    // Host: the lock is no longer offered to anyone.
    void WithdrawLockOffer();
    // Host: the lock is free: the game master takes it when he waits, or it is offered to the
    // player whose turn is next (that name hears it is free, the others that it is the name's),
    // or everyone hears it is free.
    void PassDrawingLock();
    // Host: an offered turn not taken, a holder's turn over while others wait, a player whose
    // sitting out ended.
    void CheckLockTurns(uint64_t now);
    // Host: the holder's name as the players hear it.
    std::string AnnouncedHolder() const;
    RECT StrokeBounds(const ImageStroke& stroke) const;

    // Host: before the game master changes the drawing or its lock, the players' strokes the
    // host took for the image before are painted (see CStrokeBudget::Settle).
    void SettleWaitingStrokes() const;

    // Host: before pixels of a held layer change (the rows of area; the whole layer, or the
    // layer itself, without area), so that a snapshot being copied keeps the layer as it was.
    void BeforeLayerChange(int layer, const RECT* area);

    // Network helpers.
    void SendContainers(CNetUser* user) const;
    void NoteLayerDirty(int layer);
    void LayerChanged(int layer);

    // The image's tokens and pointers: their elements, their deletion with the image, their
    // visibility under the mask, and their announcement to a user.
    void WriteContainersXml(std::string& out, int depth, std::string_view lineEnd) const;
    void ReadContainersXml(CDataNode& element, int version, bool fromModule);
    void DeleteContainerContents();
    void UpdateTokenVisibility();
    void SendContainersTo(CNetUser* user) const;
    // IMGNR (host) to the user: who holds the drawing lock (nothing to a holder whose turn
    // ended before anything of it came, until its stroke came).
    void SendDrawingLockHolderTo(CNetUser* user, const std::string& holder, bool locked) const;
    // IMGNR (host) to the user: the lock as the user sees it now (held by another, offered to
    // another or to the user, free).
    void SendLockNewsTo(CNetUser* user) const;

    int m_useCount = 0;
    bool m_allUsersHavePicture = false;
    int m_width = 0, m_height = 0;
    std::vector<IImageValueView*> m_views;
    // The layers and what each is for: the picture as decoded (3 or 4 bytes a pixel), read to
    // compose, and let go while the composite holds it (a map without mask); the mask, read to
    // compose, to tell where tokens show and to save; the drawing, drawn, inked and saved (its
    // pixels stay here, and the device gets the blocks a stroke changed); the composite,
    // drawn, its tiles made from picture, mask and grid only when in view and held by such a
    // device alone. The picture to draw exists only once a navigator showed it.
    std::unique_ptr<CPictureLayer> m_picture;
    std::unique_ptr<CBitmap> m_pictureBitmap, m_mask, m_drawing, m_composite;
    std::string m_pictureName, m_maskName, m_drawingName;
    mutable std::array<uint8_t, 20> m_pictureDigest{};
    // The picture name whose digest m_pictureDigest is (the host digests a picture it sends
    // without having shown it).
    mutable std::string m_digestOf;
    // Host: the users (all of them: the flag) a send of the value waits for the digest for, and
    // when the picture file's stamp was last looked at.
    std::vector<CNetUser*> m_sendsHeldBack;
    bool m_sendHeldBackToAll = false;
    // Host: the same for a module's map, whose value goes to its viewers (SendToViewers).
    mutable std::vector<CNetUser*> m_viewerSendsHeldBack;
    mutable bool m_viewerSendHeldBackToAll = false;
    uint64_t m_pictureCheckedAt = 0;
    // Player: the digest the host last announced for the picture; a download of other bytes is
    // not kept.
    std::optional<std::array<uint8_t, 20>> m_announcedDigest;
    // The picture name whose size m_width and m_height are (taken when it was last loaded).
    std::string m_sizeOf;
    float m_zoomFactor = 1.0f;
    int m_zoomPercent = kDefaultZoomPercent;
    bool m_loading = false;
    bool m_awaitingDrawingSnapshot = false;
    bool m_drawingLocked = false;
    bool m_hostKeepsLock = false;
    std::string m_lockHolder;
    // A player's lock requests the host has not answered yet, oldest first: whether each takes
    // the lock. Answers come in the order the requests went.
    std::deque<bool> m_lockAsks;
    // When a player asked last; the lock requests a player sent and the answers it got, all
    // told; its strokes sent and not yet known to be taken.
    uint64_t m_lockAskedAt = 0;
    unsigned m_lockAsksSent = 0, m_lockAnswers = 0;
    std::deque<SentStroke> m_unconfirmed;
    // Host: whose turn at the lock comes next, and how the turn under way goes; the name the
    // free lock is offered to.
    CDrawingLockTurns m_lockTurns;
    std::string m_lockOfferedTo;
    int m_gridSize = 0;
    int m_gridOffsetX = 0, m_gridOffsetY = 0;
    int m_viewpointX = 0, m_viewpointY = 0;
    std::vector<CNetUser*> m_usersWithPicture;
    std::vector<ShortcutRecord> m_shortcuts;
    std::array<LayerSync, 2> m_sync;
    uint64_t m_snapshotAskedAt = 0;
    int m_snapshotAsks = 0;
    // Host: layers changed since their files were written, and when the drawing last changed.
    bool m_maskDirty = false, m_drawingDirty = false;
    std::optional<uint64_t> m_drawnAt;
    // Tokens of the element last read that the picture did not take.
    size_t m_tokensLeftOut = 0;
    std::array<uint64_t, 2> m_layerVersion{};
    // Host: the mask name EnsureHostMask last tried to read.
    std::string m_maskTriedFor;
    // Users that have been sent the image's tokens and pointers since they last came to
    // hold it.
    mutable std::vector<CNetUser*> m_containersSentTo;
    // Host: the pixels of the drawing file while the drawing is not read, and the file (name
    // and length) they were read from.
    int64_t DrawingFilePixels() const;
    mutable std::pair<std::string, uintmax_t> m_drawingFileRead;
    mutable int64_t m_drawingFilePixels = 0;
};

// A name of a file older than 2.0 without a leading "campaigns/<campaign>/" (exact case, either
// separator) of the current campaign.
std::string StripCampaignPrefix(std::string_view name);
// A picture name as a module holds it: without a leading "campaigns", the campaign's name and
// "images" (each in any letter case, each followed by a separator, each only when there).
std::string ModulePictureName(std::string_view name);

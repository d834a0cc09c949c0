// A host or a player of a shared map, for tests that run real processes on 127.0.0.1. It
// starts its session through the program's own session network (file server gate, user
// observers, picture and snapshot downloads), keeps its data in its own folder, and runs
// commands read from standard input, printing one line per answer:
//   qv_imagepeer host --data DIR --campaign NAME
//   qv_imagepeer player --data DIR --port N --name X
// Commands (NODE is a node path):
//   picture FILE W H          (host) writes a picture into the campaign folder
//   image NODE FILE           (host) an image node showing the picture
//   modulemap NODE@MOD ARCHIVE FILE PARTS
//                             a map of a module's tree as loading the module makes it here: the
//                             node's part flags PARTS, its picture FILE read from the module's
//                             archive (ARCHIVE below the data folder); the host has it loaded
//   deletemask NODE           (host) "Delete Mask": the mask goes for everyone
//   grid NODE SIZE X Y        (host) a module map's grid as the game master's control sets it,
//                             told to those who hold the map; "GRID NODE"
//   own NODE USER             (host) an image node owned by the user, shared with it
//   share NODE USER           (host) shares the image with the user
//   attach NODE               shows the image (once it exists); "ATTACHED NODE"
//   detach NODE               the image is shown no more; "DETACHED NODE"
//   takeback NODE USER        (host) the user holds the node no more (its copy is deleted)
//   reveal NODE x y x y ...   a mask polygon (the host masks)
//   ink NODE STRENGTH x y ... freehand ink, painted while drawn, then sent
//   erase NODE x y ...        a polygon erase on the drawing
//   lock NODE 0|1             asks for the drawing lock; "LOCK NODE granted locked"
//   forge NODE x y ...        (player) an IMSTQ mask reveal, which only the host may send
//   datar NODE MASK           (player) a DATAR of an image naming that mask
//   digest NODE               "DIGEST NODE picture=W,H mask=<sha1|none> drawing=<sha1|none>
//                             maskname=NAME holder=USER grid=SIZE,X,Y"
//   save                      (host) writes the layer files
//   loaddb                    (host) reads the campaign's db.xml as the program does at start
//   savedb                    (host) writes the layer files and db.xml as the program saves
//   exists NODE               "EXISTS NODE 0|1": whether this program has the node
//   map COMMAND ...           a token or pointer command of the net test peer on the image
//                             value (see tests/net/peer/TokenCommands.h), e.g. "map dump NODE"
//   module COMMAND ...        (host) the modules of the data folder (see ModuleCommands.h)
// In NODE "%20" stands for a space.
#include "ModuleCommands.h"
#include "TokenCommands.h"
#include "app/ProgramState.h"
#include "app/SessionManager.h"
#include "app/SessionNetwork.h"
#include "database/CampaignDataBase.h"
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/SHA1.h"
#include "net/IdentityManager.h"
#include "net/NetManager.h"
#include "net/NetMessage.h"
#include "net/NetUser.h"
#include "net/NodeSharingHandlers.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "table/PictureLayer.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/RecordingDevice.h"
#include "database/DataFileContext.h"
#include "render/Bitmap.h"
#include "ruleset/ModuleManager.h"
#include "render/DXCore.h"
#include "table/ImageMessages.h"
#include "table/ImageValue.h"
#include "table/LayerFileWriter.h"
#include "table/ImageValueView.h"
#include "table/PointerMessages.h"
#include "table/TokenMessages.h"
#include "tests/support/StdinLines.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <poll.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int)
{
    g_stop = 1;
}

void Say(const std::string& line)
{
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

using qvtest::StdinLines;

class CPrintingView : public IImageValueView
{
public:
    explicit CPrintingView(std::string path) : m_path(std::move(path)) {}
    void OnImageChanged() override {}
    void OnDrawingLockChanged(bool granted, bool locked) override
    {
        Say("LOCK " + m_path + " " + std::to_string(granted) + " " + std::to_string(locked));
    }
    // The lock asked for by command is drawn with until it is given back by command.
    bool WantsDrawingLock() const override { return wants; }
    bool wants = false;

private:
    std::string m_path;
};

std::map<std::string, std::unique_ptr<CPrintingView>> g_views;
std::vector<std::string> g_pendingAttach;

CImageValue* FindImage(const std::string& path)
{
    CDataBaseNode* node = CampaignRoot().FindNode(path, false);
    return node && node->GetType() == NodeTypeImage ? node->GetValueAs<CImageValue>() : nullptr;
}

std::string AlphaDigest(CBitmap* layer)
{
    if (!layer || !layer->Lock(nullptr))
        return "none";
    std::string alphas;
    alphas.reserve(static_cast<size_t>(layer->GetWidth()) * layer->GetHeight());
    for (int y = 0; y < layer->GetHeight(); ++y)
        for (int x = 0; x < layer->GetWidth(); ++x)
            alphas += static_cast<char>(layer->GetAlpha(x, y));
    layer->Unlock();
    CSHA1 sha;
    sha.Update(alphas.data(), alphas.size());
    sha.Final();
    unsigned char digest[20];
    sha.GetDigest(digest);
    std::string hex;
    char two[3];
    for (unsigned char b : digest)
    {
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

std::vector<ImagePoint> Points(std::istringstream& in)
{
    std::vector<ImagePoint> points;
    int x, y;
    while (in >> x >> y)
        points.push_back({int16_t(x), int16_t(y)});
    return points;
}

void TryAttach()
{
    for (auto it = g_pendingAttach.begin(); it != g_pendingAttach.end();)
    {
        CImageValue* image = FindImage(PeerWord(*it));
        if (!image)
        {
            ++it;
            continue;
        }
        auto view = std::make_unique<CPrintingView>(*it);
        if (image->AttachControl(view.get()) == 1)
        {
            g_views[*it] = std::move(view);
            Say("ATTACHED " + *it);
        }
        else
            Say("NOTATTACHED " + *it);
        it = g_pendingAttach.erase(it);
    }
}

void Run(const std::string& line, bool host)
{
    std::istringstream in(line);
    std::string command, path;
    in >> command >> path;
    if (command == "map")
    {
        if (!NetworkManager || !RunTokenCommand(*NetworkManager, line.substr(4)))
            Say("UNKNOWN " + line);
        return;
    }
    if (command == "module" && host)
    {
        if (!RunModuleCommand(line.substr(7)))
            Say("UNKNOWN " + line);
        return;
    }
    CImageValue* image = FindImage(PeerWord(path));
    if (command == "picture" && host)
    {
        int width = 0, height = 0;
        in >> width >> height;
        qv::gfx::Image picture;
        picture.width = width;
        picture.height = height;
        picture.bgra.resize(static_cast<size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                uint8_t* p = picture.Row(y) + x * 4;
                p[0] = uint8_t(x * 3);
                p[1] = uint8_t(y * 5);
                p[2] = uint8_t((x ^ y) & 255);
                p[3] = 255;
            }
        std::string file = SessionManager().CampaignFolder() + path;
        qv::CreateFolders(file.substr(0, file.find_last_of('/')));
        Say(std::string(qv::gfx::SaveImagePng(picture, file) ? "WROTE " : "NOTWRITTEN ") + path);
    }
    else if ((command == "image" || command == "own") && host)
    {
        std::string argument;
        in >> argument;
        CDataBaseNode* node = CampaignRoot().FindOrCreateNode(path, false, NodeTypeImage);
        if (!node)
            return;
        if (command == "image")
            node->GetValueAs<CImageValue>()->SetFileNames(argument.c_str(), nullptr, nullptr);
        else if (CNetUser* user = NetworkManager->FindUser(argument.c_str()))
        {
            node->SetOwner(user, true);
            node->ShareWithUser(user, false);
        }
        Say("MADE " + path);
    }
    else if (command == "modulemap")
    {
        std::string archive, file;
        int parts = PartModuleCommon;
        in >> archive >> file >> parts;
        const size_t at = path.find('@');
        const std::string module = at == std::string::npos ? std::string() : path.substr(at + 1);
        CModuleInfo& info = ModuleManager().Record(module);
        info.path = qv::DataFolderPath() + archive;
        info.installed = true;
        info.loadState = host ? kModuleHostLoaded : kModuleCommonLoaded;
        CDataBaseNode* node = CDataBaseManager::Instance().FindOrCreateModuleRoot(module);
        std::istringstream names(path.substr(0, at));
        std::string name;
        std::vector<std::string> chain;
        while (std::getline(names, name, '.'))
            chain.push_back(name);
        for (size_t i = 0; node && i < chain.size(); ++i)
            node = node->CreateChild(chain[i], i + 1 == chain.size() ? NodeTypeImage : NodeTypePlain, nullptr,
                                     parts);
        if (CImageValue* made = node ? node->GetValueAs<CImageValue>() : nullptr)
        {
            made->SetFileNames(file.c_str(), nullptr, nullptr);
            Say("MADE " + path);
        }
        else
            Say("NOTMADE " + path);
    }
    else if (command == "deletemask" && image && host)
    {
        image->DeleteMaskForEveryone();
        Say("MASKDELETED " + path);
    }
    else if (command == "grid" && image && host)
    {
        int size = 0, x = 0, y = 0;
        in >> size >> x >> y;
        image->SetGrid(size, x, y);
        image->SendToViewers();
        Say("GRID " + path);
    }
    else if (command == "share" && image && host)
    {
        std::string user;
        in >> user;
        if (CNetUser* who = NetworkManager->FindUser(user.c_str()))
            image->SendToUser(who);
        Say("SHARED " + path + " " + user);
    }
    else if (command == "attach")
    {
        g_pendingAttach.push_back(path);
        TryAttach();
    }
    else if (command == "detach")
    {
        auto view = g_views.find(path);
        if (image && view != g_views.end())
        {
            image->DetachControl(view->second.get());
            g_views.erase(view);
        }
        Say("DETACHED " + path);
    }
    else if (command == "takeback" && host)
    {
        std::string user;
        in >> user;
        if (CDataBaseNode* node = CampaignRoot().FindNode(path, false))
            node->RemoveHolder(user);
        Say("TAKENBACK " + path + " " + user);
    }
    else if (command == "reveal" && image)
        image->SendStroke(
            ImageStroke{ImageLayerMask, StrokePolygon, StrokeAdd, Points(in), {}}, false);
    else if (command == "erase" && image)
        image->SendStroke(ImageStroke{ImageLayerDrawing, StrokePolygon, StrokeErase, Points(in), {}}, false);
    else if (command == "ink" && image)
    {
        int strength = 255;
        in >> strength;
        ImageStroke stroke{ImageLayerDrawing, StrokeFreehand, StrokeAdd, Points(in), {}};
        stroke.values.assign(stroke.points.size(), strength);
        // Painted while it is drawn, as the image control does.
        for (size_t i = 0; i + 1 < stroke.points.size(); ++i)
            image->DrawInkLine(stroke.points[i].x, stroke.points[i].y, stroke.points[i + 1].x,
                               stroke.points[i + 1].y, strength);
        image->SendStroke(stroke, false);
        Say("INKED " + path);
    }
    else if (command == "lock" && image)
    {
        int wanted = 0;
        in >> wanted;
        if (auto view = g_views.find(path); view != g_views.end())
            view->second->wants = wanted != 0;
        image->RequestDrawingLock(wanted != 0);
        if (host)
            Say("LOCKSTATE " + path + " " + std::to_string(image->IsDrawingLocked()));
    }
    else if (command == "forge" && !host)
    {
        CNetMessage message("IMSTQ");
        message.WriteStdString(path);
        ImageStroke{ImageLayerMask, StrokePolygon, StrokeAdd, Points(in), {}}.Write(message);
        NetworkManager->SendToHost(message);
        Say("FORGED " + path);
    }
    else if (command == "datar" && !host)
    {
        std::string mask;
        in >> mask;
        CNetMessage message("DATAR");
        message.WriteStdString(path);
        uint8_t type = NodeTypeImage;
        message.WriteBytes(&type, 1);
        message.WriteStdString(LocalUserName());
        message.WriteStdString("images/map.png");
        message.WriteBytes(nullptr, 20);
        message.WriteStdString(mask);
        for (int i = 0; i < 8; ++i)
            message.WriteInt(i >= 6 ? 64 : 0);
        NetworkManager->SendToHost(message);
        Say("SENT " + path);
    }
    else if (command == "digest")
    {
        int width = 0, height = 0;
        if (image && image->GetPicture())
        {
            width = image->GetPicture()->Width();
            height = image->GetPicture()->Height();
        }
        Say("DIGEST " + path + " picture=" + std::to_string(width) + "," + std::to_string(height) +
            " mask=" + AlphaDigest(image ? image->GetMask() : nullptr) +
            " drawing=" + AlphaDigest(image ? image->GetDrawing() : nullptr) +
            " maskname=" + (image ? image->GetMaskName() : std::string()) + " holder=" +
            (image ? image->GetLockHolder() : std::string()) + " grid=" +
            (image ? std::to_string(image->GetGridSize()) + "," + std::to_string(image->GetGridOffsetX()) + "," +
                         std::to_string(image->GetGridOffsetY())
                   : std::string()));
    }
    else if (command == "exists")
        Say("EXISTS " + path + " " + (CampaignRoot().FindNode(PeerWord(path), false) ? "1" : "0"));
    else if (command == "save" && host)
    {
        // Said once the files are written, as the program's "Campaign saved." is.
        CImageValue::SaveAllLayerFiles();
        CLayerFileWriter::Instance().Finish();
        Say("SAVED");
    }
    else if (command == "loaddb" && host)
        Say(LoadCampaignDatabase(SessionManager().CampaignFolder()) == 0 ? "LOADEDDB" : "NOTLOADEDDB");
    else if (command == "savedb" && host)
    {
        CImageValue::SaveAllLayerFiles();
        const std::string file = CampaignDatabasePath(SessionManager().CampaignFolder());
        const bool saved = SaveCampaignDatabase(file, CampaignRoot()) == 0;
        CLayerFileWriter::Instance().Finish();
        Say(saved ? "SAVEDDB" : "NOTSAVEDDB");
    }
    else
        Say("UNKNOWN " + line);
}

int Loop(bool host)
{
    while (!g_stop)
    {
        for (const std::string& line : StdinLines())
            Run(line, host);
        if (NetworkManager)
            NetworkManager->Pump();
        RunImageTimers(qv::NowMs());
        StepTokens();
        TryAttach();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (auto& [path, view] : g_views)
        if (CImageValue* image = FindImage(PeerWord(path)))
            image->DetachControl(view.get());
    // What closing the maps wrote is on the disk before the program says it stopped.
    CLayerFileWriter::Instance().Finish();
    Say("STOPPED");
    SessionNetwork().Stop();
    // The maps and their tokens go before the program's statics do, as when the program ends.
    ForgetModules();
    DeleteAllTopLevelNodes();
    while (!ModuleTrees().empty())
        CDataBaseManager::Instance().RemoveModuleTree(ModuleTrees().begin()->first);
    ForgetTokens();
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::string mode = argc > 1 ? argv[1] : "";
    std::string data, campaign = "Maps", name = "player";
    int port = 0;
    for (int i = 2; i + 1 < argc; i += 2)
    {
        std::string option = argv[i];
        if (option == "--data")
            data = argv[i + 1];
        else if (option == "--campaign")
            campaign = argv[i + 1];
        else if (option == "--name")
            name = argv[i + 1];
        else if (option == "--port")
            port = std::atoi(argv[i + 1]);
    }
    if (data.empty() || (mode != "host" && mode != "player"))
    {
        std::fprintf(stderr, "usage: qv_imagepeer host|player --data DIR ...\n");
        return 64;
    }
    qv::SetDataFolderPath(data);
    qv::SetMessageBoxHandler([](const std::string& caption, const std::string& text, unsigned)
                             {
                                 Say("BOX " + caption + ": " + text);
                                 return 1;
                             });
    CDXCore::Instance().AttachDevice(std::make_unique<qv::gfx::RecordingDevice>(64, 64), 64, 64);
    RegisterNodeSharingHandlers();
    RegisterJoinHandlers();
    RegisterImageMessages();
    RegisterTokenMessageHandlers();
    RegisterPointerMessageHandlers();
    RegisterIdentityHandlers();
    // A module's files are read from its archive, as the module manager knows it.
    CDataFileContext context = DataFileContext();
    context.moduleArchivePath = [](const std::string& module) { return ModuleManager().GetModuleFilePath(module); };
    SetDataFileContext(std::move(context));

    if (mode == "host")
    {
        ProgramMode = ModeHost;
        SetLocalUserName("");
        SessionManager().SetCampaignName(campaign);
        qv::CreateFolders(SessionManager().CampaignFolder());
        if (!SessionNetwork().StartHost(0))
            return 1;
        Say("PORT " + std::to_string(NetworkManager->ListeningPort()));
        return Loop(true);
    }
    ProgramMode = ModeClient;
    SetLocalUserName(name);
    if (!SessionNetwork().Connect(name, "127.0.0.1", static_cast<uint16_t>(port)))
        return 2;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int login = 0;
    while (login == 0 && !g_stop && std::chrono::steady_clock::now() < deadline)
    {
        login = SessionNetwork().PollLogin(name);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (login <= 0 || SessionNetwork().DownloadCampaignData() < 0)
    {
        Say("REFUSED " + std::to_string(login));
        return 3;
    }
    SessionNetwork().SendClientReady();
    Say("READY " + name);
    return Loop(false);
}

// The picture digest a map's record tells the players: that of the file as it is on disk now,
// taken off the host's pump thread. Until it is known a player is sent the node alone, and the
// record follows; a picture file changed on disk is told to those who hold the map again.
#include "database/DataBaseImportInfo.h"
#include "database/DataBaseXmlReader.h"
#include "database/FileDigestCache.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "tests/table/HostImageFixture.h"

#include <chrono>
#include <thread>

using namespace imagetest;

namespace
{
class PictureDigests : public HostImages
{
protected:
    void SetUp() override
    {
        HostImages::SetUp();
        bob = Player("bob");
    }
    void TearDown() override
    {
        qv::SetClock(nullptr);
        HostImages::TearDown();
    }
    // A noisy picture, far larger than is summed where it is asked for.
    void WriteNoise(const std::string& name, int width, int height, int seed)
    {
        WritePicture24(name, width, height,
                       [seed](int x, int y) {
                           return qvtest::Argb(255, (x * 7919) ^ (y + seed), (y * 104729) ^ x, x * y + seed);
                       });
        ASSERT_GT(qv::ReadWholeFile(campaign + name)->size(), CPictureDigests::kSummedHereBytes);
    }
    // The digest of the file as it is now.
    std::string DigestOf(const std::string& name) const
    {
        const std::optional<std::string> bytes = qv::ReadWholeFile(campaign + name);
        if (!bytes)
            return std::string();
        const SFileSummary summary = SummaryOfBytes(bytes->data(), bytes->size());
        return std::string(summary.digest.begin(), summary.digest.end());
    }
    // The records of the map sent to the user, in order: the picture digest each told, or "" for
    // the node's announcement alone.
    std::vector<std::string> RecordsTo(const std::string& user, const CImageValue& image) const
    {
        std::vector<std::string> records;
        for (const CFrameRecorder::Sent& sent : recorder.Of("DATAR"))
        {
            CNetMessage message = sent.message;
            message.SetReadPosition(0);
            if (sent.to != user || message.ReadString() != image.GetNodePath())
                continue;
            message.ReadBytes(1);
            message.ReadString();
            if (message.Remaining() == 0)
            {
                records.push_back(std::string());
                continue;
            }
            message.ReadString();
            const uint8_t* digest = message.ReadBytes(20);
            records.push_back(digest ? std::string(reinterpret_cast<const char*>(digest), 20) : "bad");
        }
        return records;
    }
    // Pump steps (the clock going on by stepMs each) until the condition holds, within a generous
    // bound.
    bool StepUntil(const std::function<bool()>& condition, uint64_t stepMs = 10)
    {
        for (int i = 0; i < 6000 && !condition(); ++i)
        {
            if (fake)
                clock.Advance(stepMs);
            RunImageTimers(qv::NowMs());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return condition();
    }

    CNetUser* bob = nullptr;
    qv::CFakeClock clock;
    bool fake = false;
};
} // namespace

// The game master opens a large map bob holds (its read held here) and shares it: bob is sent the
// node at once, and its record once the picture's digest is there, summed on a worker while the
// map's read waits; the map still shows the hourglass. A map whose read is done has its picture's
// digest from that read: its record goes at once, nothing summed again. A map nobody opens has
// its picture summed on a worker, and its record follows as well.
TEST_F(PictureDigests, AMapsRecordGoesOnceItsPictureDigestIsTakenOffThePumpThread)
{
    WriteNoise("images/vast.png", 1024, 768, 1);
    CImageValue& image = Image("vast");
    image.SetFileNames("images/vast.png", nullptr, nullptr);
    image.GetNode()->AddHolder("bob", false, true);
    CLayerFileReader& reader = CLayerFileReader::Instance();
    reader.HoldReading(true);
    CCountingView view;
    ASSERT_EQ(image.AttachControl(&view), 1);
    image.GetNode()->ShareWithUser(bob, false);
    EXPECT_EQ(RecordsTo("bob", image), std::vector<std::string>{""})
        << "the digest was taken on the pump thread";
    ASSERT_TRUE(StepUntil([&] { return RecordsTo("bob", image).size() == 2; }));
    EXPECT_EQ(RecordsTo("bob", image)[1], DigestOf("images/vast.png"));
    EXPECT_TRUE(image.IsLoading());
    reader.HoldReading(false);
    ASSERT_TRUE(StepUntil([&] { return image.GetPicture() != nullptr; }));
    image.DetachControl(&view);

    // Opened, and then shared: the read's digest.
    WriteNoise("images/near.png", 1024, 768, 3);
    CImageValue& near = Image("near");
    near.SetFileNames("images/near.png", nullptr, nullptr);
    ASSERT_EQ(near.AttachControl(&view), 1);
    ASSERT_TRUE(StepUntil([&] { return near.GetPicture() != nullptr; }));
    near.GetNode()->AddHolder("bob", false, false);
    EXPECT_EQ(RecordsTo("bob", near), std::vector<std::string>{DigestOf("images/near.png")});
    EXPECT_TRUE(CPictureDigests::Instance().Idle()) << "the picture was summed again";
    near.DetachControl(&view);

    // Never opened: summed on a worker.
    WriteNoise("images/far.png", 800, 600, 2);
    CImageValue& far = Image("far");
    far.SetFileNames("images/far.png", nullptr, nullptr);
    far.GetNode()->AddHolder("bob", false, false);
    EXPECT_EQ(RecordsTo("bob", far), std::vector<std::string>{""});
    ASSERT_TRUE(StepUntil([&] { return RecordsTo("bob", far).size() == 2; }));
    EXPECT_EQ(RecordsTo("bob", far)[1], DigestOf("images/far.png"));
    // Known now: told at once.
    far.GetNode()->ShareWithUser(bob, false);
    EXPECT_EQ(RecordsTo("bob", far).size(), 3u);
    EXPECT_EQ(RecordsTo("bob", far)[2], DigestOf("images/far.png"));
}

// A picture bob holds is changed on disk: he is told its new digest (his program fetches it), in
// whatever way the file was changed; a file touched and left as it was is not told again.
TEST_F(PictureDigests, TheDigestFollowsThePictureFile)
{
    clock.Set(1000000);
    qv::SetClock(&clock);
    fake = true;
    struct Case
    {
        const char* what;
        std::function<void(const std::string& path)> change;
        bool told;
    };
    const std::string other = campaign + "other.png";
    const std::vector<Case> cases = {
        {"rewritten in place at its size",
         [&](const std::string& path)
         {
             std::string bytes = *qv::ReadWholeFile(path);
             bytes[bytes.size() / 2] ^= 0x55;
             std::FILE* file = std::fopen(path.c_str(), "r+b");
             std::fwrite(bytes.data(), 1, bytes.size(), file);
             std::fclose(file);
         },
         true},
        {"replaced under its name",
         [&](const std::string& path) { ASSERT_TRUE(qv::RenameFile(other, path)); }, true},
        {"cut to half",
         [](const std::string& path)
         {
             const std::string bytes = *qv::ReadWholeFile(path);
             std::FILE* file = std::fopen(path.c_str(), "wb");
             std::fwrite(bytes.data(), 1, bytes.size() / 2, file);
             std::fclose(file);
         },
         true},
        {"touched", [](const std::string& path) { qvtest::WriteFile(path, *qv::ReadWholeFile(path)); },
         false},
    };
    WriteNoise("images/vast.png", 1024, 768, 1);
    CImageValue& image = Image("vast");
    image.SetFileNames("images/vast.png", nullptr, nullptr);
    image.GetNode()->AddHolder("bob", false, false);
    ASSERT_TRUE(StepUntil([&] { return RecordsTo("bob", image).size() == 2; }));
    for (const Case& c : cases)
    {
        WriteNoise("other.png", 1024, 768, int(recorder.sent.size()));
        const size_t before = RecordsTo("bob", image).size();
        const std::string told = RecordsTo("bob", image).back();
        c.change(campaign + "images/vast.png");
        if (!c.told)
        {
            // Looked at, summed again, and looked at again.
            for (int round = 0; round < 3; ++round)
            {
                clock.Advance(CImageValue::kPictureCheckMs);
                RunImageTimers(qv::NowMs());
                ASSERT_TRUE(StepUntil([] { return CPictureDigests::Instance().Idle(); })) << c.what;
            }
            EXPECT_EQ(RecordsTo("bob", image).size(), before) << c.what;
            continue;
        }
        ASSERT_NE(DigestOf("images/vast.png"), told) << c.what;
        ASSERT_TRUE(StepUntil([&] { return RecordsTo("bob", image).size() > before; }, 500)) << c.what;
        EXPECT_EQ(RecordsTo("bob", image).back(), DigestOf("images/vast.png")) << c.what;
    }
}

// A module's map goes to those who show it once its picture's digest is there: the picture, an
// entry of the module's archive, is inflated and summed on a worker, not on the pump thread.
TEST_F(PictureDigests, AModuleMapsValueGoesOnceItsPictureIsSummedOffThePumpThread)
{
    const std::string module = "Vale";
    WriteNoise("images/vale.png", 1024, 768, 5);
    const std::optional<std::string> picture = qv::ReadWholeFile(campaign + "images/vale.png");
    ASSERT_TRUE(picture);
    const std::string archive = m_data.Path() + "modules/" + module + ".mod";
    qv::CreateFolders(m_data.Path() + "modules");
    CDataFile file;
    file.SetContents(picture->data(), uint32_t(picture->size()));
    ASSERT_EQ(file.WriteIntoPack("images/vale.png", archive), 1);
    CDataFileContext context = DataFileContext();
    context.moduleArchivePath = [archive](const std::string&) { return archive; };
    SetDataFileContext(context);

    CDataBaseNode* root = CDataBaseManager::Instance().FindOrCreateModuleRoot(module);
    ASSERT_TRUE(root);
    std::unique_ptr<CDataNode> part(ParseXmlText("<root version=\"2.02\"><image><vale><image type=\"image\">"
                                                 "<bitmap>images/vale.png</bitmap></image></vale></image></root>",
                                                 "db.xml", nullptr));
    ASSERT_TRUE(part);
    CDataBaseImportInfo import(module, PartModuleCommon);
    LoadDataBaseXml(part.get(), root, false, &import, -1, -1, nullptr);
    CDataBaseNode* node = root->FindNode("image.vale.image", false);
    ASSERT_TRUE(node);
    CImageValue& map = *node->GetValueAs<CImageValue>();

    map.SendToViewers(bob);
    EXPECT_TRUE(RecordsTo("bob", map).empty()) << "the module's picture was summed on the pump thread";
    ASSERT_TRUE(StepUntil([&] { return RecordsTo("bob", map).size() == 1; }));
    const SFileSummary summary = SummaryOfBytes(picture->data(), picture->size());
    EXPECT_EQ(RecordsTo("bob", map)[0], std::string(summary.digest.begin(), summary.digest.end()));

    // The archive damaged on the disk: the worker finds the entry broken, says nothing itself
    // (the console is the pump thread's), and the value still goes, with the digest told before;
    // the entry is not read again while the archive stays as it is.
    qvtest::DamageMiddleByte(archive);
    map.SendToViewers(bob);
    ASSERT_TRUE(StepUntil([&] { return RecordsTo("bob", map).size() == 2; }));
    EXPECT_EQ(RecordsTo("bob", map)[1], RecordsTo("bob", map)[0]);
    map.SendToViewers(bob);
    EXPECT_EQ(RecordsTo("bob", map).size(), 3u) << "the broken entry was read again";
    CDataBaseManager::Instance().RemoveModuleTree(module);
}

// Image update folders: records follow the pictures of a campaign folder.
#include "DataBaseTestSupport.h"

#include "database/DataNode.h"
#include "database/StringValue.h"
#include "platform/Files.h"
#include "tests/support/TestSupport.h"

#include <map>
#include <memory>

using namespace dbtest;

namespace
{
// Pictures are files whose content starts with "PIC"; picture names live in this map
// until the image value can hold them.
class CFakeImages : public IImageFolderHook
{
public:
    // Picture file name held per record node, keyed by the node's address; stays valid only while
    // the node lives.
    std::map<CDataBaseNode*, std::string> names;
    bool IsPictureFile(const std::string& path) override
    {
        auto text = qv::ReadWholeFile(path);
        // A prefix check: rfind from position 0 matches only at the start, so "xPIC" is not a
        // picture, and a file that cannot be read is not one either.
        return text && text->rfind("PIC", 0) == 0;
    }
    std::string GetPictureFileName(CDataBaseNode& node) override
    {
        auto it = names.find(&node);
        // An unknown node gives an empty name rather than inserting an entry.
        return it == names.end() ? std::string() : it->second;
    }
    void SetPictureFileName(CDataBaseNode& node, const std::string& path) override { names[&node] = path; }
};

class ImageFolder : public CDataBaseTest
{
protected:
    void SetUp() override
    {
        CDataBaseTest::SetUp();
        // The hook points into m_images, so TearDown removes it before the fixture, and with it
        // m_images, is destroyed.
        SetImageFolderHook(&m_images);
        // One rule: records go under the "image" root node, with the picture in field "image" and
        // its name in "name". The leading slash of "/images" is dropped on read, as the first test
        // expects "images".
        std::unique_ptr<CDataNode> element(ParseXmlText(
            "<imageupdatefolder><rootnode>image</rootnode><folder>/images</folder><field>image</field>"
            "<namefield>name</namefield></imageupdatefolder>",
            "base.xml", nullptr));
        ReadImageUpdateFolder(*element);
    }
    void TearDown() override
    {
        SetImageFolderHook(nullptr);
        CDataBaseTest::TearDown();
    }

    // Maps each record's picture path to its name text; a record without an image child is keyed
    // "?", a missing name gives "", and a repeated path keeps the last record.
    std::map<std::string, std::string> Records()
    {
        std::map<std::string, std::string> records;
        CDataBaseNode* list = Root().FindNode("image", false);
        // Before any scan has made the list node, there are no records.
        if (!list)
            return records;
        for (const auto& record : list->Children())
        {
            CDataBaseNode* image = record->GetChild("image");
            CDataBaseNode* name = record->GetChild("name");
            records[image ? m_images.GetPictureFileName(*image) : "?"] =
                name ? name->GetValueAs<CStringValue>()->Text() : "";
        }
        return records;
    }

    CFakeImages m_images;
    qvtest::TempDir m_campaign;
};
} // namespace

TEST_F(ImageFolder, ReadsTheRulesetElement)
{
    ASSERT_EQ(ImageUpdateFolders().size(), 1u);
    EXPECT_EQ(ImageUpdateFolders()[0].folder, "images");
    std::unique_ptr<CDataNode> incomplete(ParseXmlText(
        "<imageupdatefolder><rootnode>x</rootnode><field>f</field></imageupdatefolder>", "b", nullptr));
    // An element without folder and namefield is not added, so the count stays 1.
    ReadImageUpdateFolder(*incomplete);
    EXPECT_EQ(ImageUpdateFolders().size(), 1u);
}

TEST_F(ImageFolder, RecordsFollowThePictures)
{
    // The hidden file and the text file make no records; the name drops only the last extension,
    // so "map.one.png" gives "map.one", and subfolders are scanned.
    qvtest::WriteFile(m_campaign / "images/map.one.png", "PIC");
    qvtest::WriteFile(m_campaign / "images/sub/cave.jpg", "PIC");
    qvtest::WriteFile(m_campaign / "images/.hidden.png", "PIC");
    qvtest::WriteFile(m_campaign / "images/readme.txt", "text");
    ScanCampaignImageFolders(m_campaign.Path());
    EXPECT_EQ(Records(), (std::map<std::string, std::string>{{"images/map.one.png", "map.one"},
                                                             {"images/sub/cave.jpg", "cave"}}));
    // A second scan changes nothing; a removed picture takes its record along.
    ScanCampaignImageFolders(m_campaign.Path());
    EXPECT_EQ(Records().size(), 2u);
    qv::RemoveFile(m_campaign / "images/sub/cave.jpg");
    ScanCampaignImageFolders(m_campaign.Path());
    EXPECT_EQ(Records(), (std::map<std::string, std::string>{{"images/map.one.png", "map.one"}}));
    EXPECT_EQ(Root().FindNode("image", false)->GetIdCounter(), 3);
}

TEST_F(ImageFolder, AMissingFolderDeletesNothing)
{
    qvtest::WriteFile(m_campaign / "images/map.png", "PIC");
    ScanCampaignImageFolders(m_campaign.Path());
    ASSERT_EQ(Records().size(), 1u);
    // The folder is gone entirely, not emptied, yet the record stays.
    ASSERT_TRUE(qv::RemoveTree(m_campaign / "images"));
    ScanCampaignImageFolders(m_campaign.Path());
    EXPECT_EQ(Records().size(), 1u);
}

TEST_F(ImageFolder, FoldersOutsideTheCampaignAreRefused)
{
    qvtest::TempDir outside;
    qvtest::WriteFile(outside / "secret.png", "PIC");
    // Searching from size-2 skips a trailing slash, so this gives "../" plus the temp folder's own
    // name, a path leaving the campaign folder.
    ImageUpdateFolders()[0].folder =
        "../" + outside.Path().substr(outside.Path().rfind('/', outside.Path().size() - 2) + 1);
    ScanCampaignImageFolders(m_campaign.Path());
    EXPECT_TRUE(Records().empty());
}

TEST_F(ImageFolder, OnlyTheHostScansAndOnlyWhileEnabled)
{
    qvtest::WriteFile(m_campaign / "images/map.png", "PIC");
    // A client scans nothing; a host scans nothing while updates are disabled.
    ProgramMode = ModeClient;
    ScanCampaignImageFolders(m_campaign.Path());
    EXPECT_TRUE(Records().empty());
    ProgramMode = ModeHost;
    SetImageFolderUpdatesEnabled(false);
    ScanCampaignImageFolders(m_campaign.Path());
    EXPECT_TRUE(Records().empty());
}

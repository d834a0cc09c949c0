// The token bag window on a desktop: prototypes that arrive or leave while it is open, a reload
// under it, and its mouse input through the routing (bar, drops, radial menu).
#include "table/TokenBagControl.h"
#include "platform/gfx/Image.h"
#include "ruleset/TokenPrototype.h"
#include "tests/windows/LifetimeFixtures.h"

#include <map>

using namespace qvtest;

namespace
{
// The window lies at 0,0; the bar's slots are 20 wide from 0,0, the token area from 0,40.
constexpr int kAreaTop = 40;

struct CTokenBagFixture : CLifetimeFixture
{
    CTokenBagFixture()
    {
        RegisterTokenBagMaker();
        for (const char* icon : {"bag", "custombag", "bagtop", "bagup", "arrangegrid", "shuffle", "insert"})
            PutIcon(icon);
        Add("tokens/orc.png", "");
        Add("tokens/beasts/wolf.png", "beasts");
        AddClasses(R"(<windowclass name="tokenbag">
            <placement><size width="400" height="340"/><position x="0" y="0"/></placement>
            <sheetdata><tokenbag name="bag"><bounds>0,0,400,340</bounds>
              <tokenarea rect="0,40,-1,-1"/>
              <bag icon="bag" custom="custombag" top="bagtop" up="bagup"/>
              <bagbar rect="0,0,-1,20" slotsize="20,20"/>
              <grid width="32" height="32"/>
            </tokenbag></sheetdata></windowclass>)");
    }
    ~CTokenBagFixture() { WindowStack().CloseAll(); }

    static CTokenPrototype* Add(const std::string& name, const std::string& path, int kind = 0)
    {
        auto made = std::make_unique<CTokenPrototype>(name, kind, path, "tokens", name);
        qv::gfx::Image picture;
        picture.width = picture.height = 16;
        picture.bgra.assign(16 * 16 * 4, 200);
        const auto png = qv::gfx::EncodeImagePng(picture);
        EXPECT_EQ(made->LoadBitmapFromMemory(png->data(), png->size()), 0);
        return RegisterTokenPrototype(TheAssetManager().TokenPictures(), std::move(made));
    }
    CTokenBagControl* Open()
    {
        window = WindowStack().OpenWindow("tokenbag", "", nullptr, false);
        bag = window ? dynamic_cast<CTokenBagControl*>(window->FindControl("bag")) : nullptr;
        // On the grid, so that no entry lies over another wherever the random places fell.
        if (bag)
            bag->Tree().Arrange(bag->Tree().Root());
        return bag;
    }
    // The names of a bag's tokens and bags ("[name]"), in list order.
    static std::vector<std::string> Names(const BagEntry& in)
    {
        std::vector<std::string> names;
        for (const auto& entry : in.entries)
            names.push_back(entry->bag ? "[" + entry->name + "]" : entry->prototype->Name());
        return names;
    }
    static BagEntry* Child(BagEntry& in, const std::string& name)
    {
        for (const auto& entry : in.entries)
            if (entry->bag ? entry->name == name : entry->prototype->Name() == name)
                return entry.get();
        return nullptr;
    }
    BagEntry& Root() { return bag->Tree().Root(); }
    // The screen point at the middle of an entry of the current bag.
    static POINT Middle(const BagEntry& entry) { return POINT{entry.x + 8, kAreaTop + entry.y + 8}; }

    CWindowInstance* window = nullptr;
    CTokenBagControl* bag = nullptr;
};
} // namespace

// Pictures offered while the bag is open (a module's, one that arrived from the host) are filed
// once, in their bag; a module's picture that its module lets go leaves the bag and the map.
TEST(TokenBagControl, PrototypesArrivingAndLeavingWhileOpen)
{
    CTokenBagFixture f;
    ASSERT_NE(f.Open(), nullptr);
    EXPECT_EQ(f.Names(f.Root()), (std::vector<std::string>{"tokens/orc.png", "[beasts]"}));

    CTokenPrototype* cub = f.Add("tokens/beasts/cub.png", "beasts");
    OfferTokenPrototype(*cub);
    OfferTokenPrototype(*cub); // its picture arrives again: the same token
    EXPECT_EQ(f.Names(*f.Child(f.Root(), "beasts")),
              (std::vector<std::string>{"tokens/beasts/wolf.png", "tokens/beasts/cub.png"}));

    // A module activated while the bag is open: its pictures show in their folder bag.
    CTokenPrototype* ghoul = f.Add("tokens/crypt/ghoul.png@Crypt", "crypt", TokenHostOnly);
    ghoul->SetModuleName("Crypt");
    CTokenPrototypeRef module(ghoul);
    OfferTokenPrototype(*ghoul);
    ASSERT_NE(f.Child(f.Root(), "crypt"), nullptr);
    EXPECT_EQ(f.Names(*f.Child(f.Root(), "crypt")), std::vector<std::string>{"tokens/crypt/ghoul.png@Crypt"});
    // Its module lets go: the bag drops it, the map forgets it, and the bag draws on.
    module.Reset();
    EXPECT_TRUE(f.Child(f.Root(), "crypt")->entries.empty());
    EXPECT_EQ(FindTokenPrototype("tokens/crypt/ghoul.png@Crypt"), nullptr);
    f.Frame();

    // Closed, the bag is offered nothing.
    WindowStack().CloseAll();
    f.Frame();
    EXPECT_EQ(CTokenBagControl::Instance(), nullptr);
    OfferTokenPrototype(*f.Add("tokens/late.png", ""));
}

// A ruleset reload empties the registry under the open bag and a token drag: the bag still
// draws, drags and saves what it shows, and closing it afterwards touches nothing freed.
TEST(TokenBagControl, AReloadUnderTheOpenBagFreesNothingItShows)
{
    CTokenBagFixture f;
    ASSERT_NE(f.Open(), nullptr);
    BagEntry* orc = f.Child(f.Root(), "tokens/orc.png");
    ASSERT_NE(orc, nullptr);
    const POINT from = f.Middle(*orc);
    f.Move(from.x, from.y);
    f.Press(from.x, from.y);
    f.Move(from.x + 30, from.y + 30, qv::kMkLButton);
    f.Move(from.x + 60, from.y + 60, qv::kMkLButton);

    TheAssetManager().TokenPictures().Clear();
    f.Frame();
    f.Release(from.x + 60, from.y + 60);
    // Dropped on top, where it was let go.
    EXPECT_EQ(f.Names(f.Root()), (std::vector<std::string>{"[beasts]", "tokens/orc.png"}));
    EXPECT_EQ(f.Root().entries.back()->x, from.x + 60 - 8);
    f.Frame();
    WindowStack().CloseAll();
    f.Frame();
}

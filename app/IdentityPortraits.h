// The portraits of identities: the ruleset's portrait sets, and for every identity and set
// one composed picture registered as the icon "portrait_<id>_<set>" (and, for a set that
// makes tokens, as the hidden token prototype of that name).
#pragma once

#include <map>
#include <string>

class CBitmap;
class CDataNode;

struct PortraitSet
{
    std::string mask; // icon name
    std::string base; // icon name, may be empty
    bool createToken = false;
};

class CIdentityPortraits
{
public:
    // The `portraitset` element: ignored without a name or a mask; a later set of a name
    // replaces the earlier one.
    void AddPortraitSet(CDataNode& element);
    const std::map<std::string, PortraitSet>& Sets() const { return m_sets; }

    // Composes the identity's picture for every set, in name order. The file is the user's
    // portrait file (campaign clear) or the campaign portrait of that name (campaign set);
    // empty: the base alone.
    void BuildPortraits(const std::string& identity, const std::string& file, bool campaign);
    // Host: builds the portraits of every campaign portrait file (named by identity id).
    void ScanCampaignPortraits();

    // The icon name of an identity's picture of a set.
    static std::string IconName(const std::string& identity, const std::string& set);

private:
    // A set that makes tokens: the token prototype of the icon's name takes the picture.
    static void MakePortraitToken(const std::string& name, const CBitmap& composite);

    std::map<std::string, PortraitSet> m_sets;
};

CIdentityPortraits& IdentityPortraits();

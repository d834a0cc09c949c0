// The launcher's update check against a scripted HTTP getter.
#include "AppFixture.h"

#include "app/HttpGetter.h"
#include "app/LauncherSettings.h"
#include "app/UpdateCheck.h"

#include <openssl/sha.h>

using namespace qvtest;

namespace
{
class ScriptedGetter : public IHttpGetter
{
public:
    void AddHeader(const std::string& header) override { headers.push_back(header); }
    bool Connect(const std::string& address) override
    {
        url = address;
        return connects;
    }
    int Run() override
    {
        ++steps;
        return steps < stepsToFinish ? 0 : finish;
    }
    int GetReplyCode() const override { return code; }
    std::string GetBody() const override { return body; }

    bool connects = true;
    int stepsToFinish = 3;
    int finish = 1;
    int code = 200;
    std::string body;
    int steps = 0;
    std::string url;
    std::vector<std::string> headers;
};

Sha1Digest Sha1Of(const std::string& text)
{
    Sha1Digest digest{};
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
    return digest;
}

class UpdateCheckTest : public AppTest
{
};

TEST_F(UpdateCheckTest, RequestCarriesHeadersAndIdentity)
{
    ScriptedGetter getter;
    Sha1Digest identity{};
    identity[0] = 0xAB;
    identity[19] = 0x01;
    CUpdateCheck check;
    check.Start(getter, identity);
    EXPECT_EQ(getter.headers, (std::vector<std::string>{"User-Agent:Zarnith (Mozilla)", "Accept:*/*"}));
    EXPECT_EQ(CUpdateCheck::RequestPath(identity), "/myqv?check&idhash=ab00000000000000000000000000000000000001");
    EXPECT_NE(getter.url.find("/myqv?check&idhash=ab000000"), std::string::npos);
    EXPECT_EQ(CUpdateCheck::InstallationIdentity(), CUpdateCheck::InstallationIdentity());
}

TEST_F(UpdateCheckTest, OutcomesByAnswer)
{
    const std::string known = "release 2.2.0";
    struct Case
    {
        const char* name;
        bool connects;
        int finish;
        int code;
        std::string body;
        bool remembered; // an answer is already remembered
        CUpdateCheck::State state;
    } cases[] = {
        {"same answer", true, 1, 200, known, true, CUpdateCheck::NoUpdate},
        {"new answer", true, 1, 200, "release 2.3.0", true, CUpdateCheck::UpdateAvailable},
        {"other code", true, 1, 404, "release 2.3.0", true, CUpdateCheck::NoUpdate},
        {"empty body", true, 1, 200, "", true, CUpdateCheck::NoUpdate},
        {"failed request", true, -1, 200, "release 2.3.0", true, CUpdateCheck::Failed},
        {"no connection", false, 1, 200, "release 2.3.0", true, CUpdateCheck::Failed},
        {"first answer ever", true, 1, 200, "release 2.3.0", false, CUpdateCheck::NoUpdate},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        settings.DeleteKey("Software");
        LauncherState() = CLauncherState();
        if (c.remembered)
            LauncherState().updateDigest = Sha1Of(known);
        ScriptedGetter getter;
        getter.connects = c.connects;
        getter.finish = c.finish;
        getter.code = c.code;
        getter.body = c.body;
        CUpdateCheck check;
        check.Start(getter, Sha1Digest{});
        if (c.connects)
        {
            EXPECT_EQ(check.Step(), CUpdateCheck::Pending);
            EXPECT_EQ(check.Step(), CUpdateCheck::Pending);
        }
        EXPECT_EQ(check.Step(), c.state);
        int steps = getter.steps;
        EXPECT_EQ(check.Step(), c.state); // a finished check asks nothing more
        EXPECT_EQ(getter.steps, steps);
    }
}

TEST_F(UpdateCheckTest, AnAnnouncedUpdateIsReportedUntilItIsStarted)
{
    auto run = [&](const std::string& body) {
        LauncherState() = CLauncherState();
        LoadLauncherSettings();
        ScriptedGetter getter;
        getter.stepsToFinish = 1;
        getter.body = body;
        CUpdateCheck check;
        check.Start(getter, Sha1Digest{});
        CUpdateCheck::State state = check.Step();
        return std::make_pair(state, check.AnswerDigest());
    };
    // A fresh installation takes the first answer as its own release.
    EXPECT_EQ(run("2.2").first, CUpdateCheck::NoUpdate);
    EXPECT_EQ(run("2.2").first, CUpdateCheck::NoUpdate);
    // A new release is announced on every run until the user starts it.
    EXPECT_EQ(run("2.3").first, CUpdateCheck::UpdateAvailable);
    auto [state, answer] = run("2.3");
    EXPECT_EQ(state, CUpdateCheck::UpdateAvailable);
    RememberUpdateDigest(answer);
    EXPECT_EQ(run("2.3").first, CUpdateCheck::NoUpdate);
}
} // namespace

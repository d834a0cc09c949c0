// A player's token picture requests: one on its way at a time per picture, and one more after a
// refusal when a token wanted the picture again meanwhile.
#include "table/TokenPictureRequests.h"

#include <gtest/gtest.h>

TEST(TokenPictureRequests, ARefusedPictureIsAskedAgainOnlyWhenATokenWantedItMeanwhile)
{
    CTokenPictureRequests requests;
    const std::string dragon = "tokens/host/dragon.png", orc = "tokens/shared/orc.png";

    // The dragon is asked for once while on its way; a token shown meanwhile wants it again,
    // so the refusal (its first token was hidden before the host read the request) asks again.
    EXPECT_TRUE(requests.Ask(dragon));
    EXPECT_FALSE(requests.Ask(dragon));
    EXPECT_TRUE(requests.Answered(dragon, false));
    EXPECT_TRUE(requests.Ask(dragon));
    // A picture that came is not asked again, however often it was wanted.
    EXPECT_FALSE(requests.Ask(dragon));
    EXPECT_FALSE(requests.Answered(dragon, true));
    EXPECT_TRUE(requests.Ask(dragon));

    // A refusal nobody asked again for ends there: a host that keeps refusing is not asked in
    // a loop. The next token that shows the picture asks anew.
    EXPECT_TRUE(requests.Ask(orc));
    EXPECT_FALSE(requests.Answered(orc, false));
    EXPECT_TRUE(requests.Ask(orc));
    EXPECT_FALSE(requests.Answered(orc, false));

    // An answer to nothing asked (a transfer of another kind, or after Clear) asks nothing.
    EXPECT_FALSE(requests.Answered("tokens/shared/wolf.png", false));
    requests.Clear();
    EXPECT_FALSE(requests.Answered(dragon, false));
    EXPECT_TRUE(requests.Ask(dragon));
}

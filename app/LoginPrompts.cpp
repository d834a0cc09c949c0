// The login prompts in use.
#include "app/LoginPrompts.h"

namespace
{
ILoginPrompts* g_prompts = nullptr;
}

ILoginPrompts* LoginPrompts()
{
    return g_prompts;
}

void SetLoginPrompts(ILoginPrompts* prompts)
{
    g_prompts = prompts;
}

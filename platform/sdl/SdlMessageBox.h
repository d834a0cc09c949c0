// Message boxes shown with SDL's box, owned by the main window when there is one.
#pragma once

struct SDL_Window;

namespace qv
{
// Installs SDL's box as the program's message-box handler. With QV_MESSAGEBOX set in the
// environment (automated runs) the default handler stays: the box goes to stderr.
void InstallSdlMessageBoxes();
// The window that owns the boxes (none: they stand alone).
void SetMessageBoxOwner(SDL_Window* owner);
} // namespace qv

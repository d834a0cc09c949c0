// The messages of the image family in the message table (IMGAR, IMGLQ, IMGLR, IMGNR,
// IMSTQ, IMSTR, IMSSQ, IMSSR, IMSAQ, DRDLR, DRSZR), the downloads of pictures and layer
// snapshots, and what the images hear of users leaving. The image value's DATAR part goes
// through the node messages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class CNetManager;
class CNetUser;
class INetSessionObserver;

// How a player asks the host for a file: the request path, the transfer kind (0 picture,
// 4 drawing snapshot, 5 mask snapshot), the node path the download belongs to and the SHA-1
// the file was announced with (20 bytes, or nullptr when none was). False when nothing was
// queued.
using ImageFileRequester = std::function<bool(const std::string& path, int kind, const std::string& nodePath,
                                              const uint8_t* digest)>;
void SetImageFileRequester(ImageFileRequester requester);
const ImageFileRequester& TheImageFileRequester();

// Plugs the handlers of the image messages into the message table and the image value's
// class into the database (type 5).
void RegisterImageMessages();
// Player: the image downloads of that manager (kinds 0, 4 and 5) end in their images, and
// the images fetch through it.
void WireImageTransfers(CNetManager& manager);
// Host: a user who leaves gives back the drawing lock and their snapshots go.
INetSessionObserver& ImageSessionObserver();
// The images' timed work (a player asking again for a snapshot that does not come, the host's
// snapshots being made and answered); run from the network pump.
void RunImageTimers(uint64_t now);

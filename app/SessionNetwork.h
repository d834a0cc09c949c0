// What starting a mode needs of the network manager: listening as the host, connecting,
// logging in and downloading as a player, and the peerless manager of local mode.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

class CSocketWatchList;

class ISessionNetwork
{
public:
    virtual ~ISessionNetwork() = default;
    // Creates the manager as the host and listens on the port; false when it cannot listen.
    virtual bool StartHost(uint16_t port) = 0;
    // Creates the manager as a player without a connection (local mode).
    virtual void StartLocal() = 0;
    // Creates the manager as a player and starts connecting; false when it cannot start.
    virtual bool Connect(const std::string& userName, const std::string& address, uint16_t port) = 0;
    // One step of the login: 0 still waiting, positive logged in, negative a login result
    // (-1 name in use, -2 no connection, -5 login not completed, others unidentified).
    virtual int PollLogin(const std::string& userName) = 0;
    // Waits between two login steps until the host connection can move bytes, at most
    // timeoutMs. A network without a socket to wait on just lets the time pass.
    virtual void WaitForHost(int timeoutMs) { std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs)); }
    // Adds the host connection, as it can move bytes now, to a wait that also watches a window
    // (the launcher's): its login steps when the host answers. Nothing without a socket.
    virtual void WatchHost(CSocketWatchList&) const {}
    // Downloads the campaign's files; negative on failure (reported by the download).
    virtual int DownloadCampaignData() = 0;
    virtual void SendClientReady() = 0;
    // Ends the session's network: the manager and its connections go.
    virtual void Stop() = 0;
};

// The network in use; never null (the program's network manager unless a test installed
// another).
ISessionNetwork& SessionNetwork();
void SetSessionNetwork(ISessionNetwork* network);
// Plugs the host's answers to a joining player into the message table: the file list
// (CNDBQ) and the shared state once the player is ready (CON2Q).
void RegisterJoinHandlers();

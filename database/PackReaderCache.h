// The packs the program reads entries from by name stay open, with their directories, while
// their files on disk stay the same: a lookup is then a hash probe and one read. Within a load
// a pack's file is checked once, not at every entry.
#pragma once

#include <memory>
#include <string>

class CPackReader;

// The open reader of a pack (a leading '+' allowed), reopened when the file's identity, size
// or modification time changed since it was opened; nullptr when there is no such file. The
// reader may still be not open (no readable archive); such readers are not kept.
std::shared_ptr<CPackReader> OpenCachedPackReader(const std::string& pack);

// Drops the pack's reader; the program calls this before it writes the pack.
void ForgetCachedPackReader(const std::string& pack);

// While one lives (a load), a pack's file is checked against its open reader at its first use
// only: a load reads many entries of packs that do not change meanwhile. Scopes nest; every pack
// is checked again once the outermost ends, or after CheckAgain.
class CPackCheckScope
{
public:
    CPackCheckScope();
    ~CPackCheckScope();
    CPackCheckScope(const CPackCheckScope&) = delete;
    CPackCheckScope& operator=(const CPackCheckScope&) = delete;

    // The packs are checked again at their next use (the user may have replaced one while the
    // load asked what to do).
    static void CheckAgain();
};

// The packs the program reads entries from by name stay open, with their directories, while
// their files on disk stay the same: a lookup is then a hash probe and one read.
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

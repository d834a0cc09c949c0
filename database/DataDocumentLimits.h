// What one document of campaign data from elsewhere may make the program hold: a module's
// part, a campaign database, characters kept in a session cache. A document past a limit is
// refused whole before it is parsed, so that a small archive cannot fill the memory; its
// nesting is held by the parser itself (kMaxXmlDepth).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CDataDocumentLimits
{
public:
    // Bytes of text (after inflating, for the part of an archive).
    static constexpr uint64_t kMaxBytes = uint64_t(64) << 20;
    // Elements: each becomes a node or a piece of a node's value.
    static constexpr size_t kMaxElements = 500000;

    // Why the text may not be read (too long, too many elements); empty when it may. The
    // parser refuses what nests deeper than kMaxXmlDepth, and its other errors, itself.
    static std::string Refusal(std::string_view text);
};

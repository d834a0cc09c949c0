// The XML form of a formatted text's tree: written out, compared with a text as it would be
// written (without writing it), and measured before a text is read.
#pragma once

#include "database/FormattedTextNode.h"

#include <cstdint>
#include <string>
#include <string_view>

class CFormattedTextXml
{
public:
    // What one element of the tree holds besides its text: the element, its allocation and
    // its place in its parent's list.
    static constexpr int64_t kElementBytes = 256;

    // One element and its subtree; lines end with lineEnd.
    static void Append(std::string& out, const CFormattedTextNode& element, int depth, bool inlined,
                       std::string_view lineEnd);
    // Whether the root's children, written at depth 0 and not inline (the network form), are
    // the text. It stops at the first character that differs: it costs no more than the text.
    static bool ContentIs(const CFormattedTextNode& root, std::string_view text);

    // What the tree holds, as the players' allowances count it.
    static int64_t Holding(const CFormattedTextNode& root);
    // The most that the text of the XML form makes a tree hold once read: each element of the
    // form with its tag, each text and each empty element's blank as a run; counted in one pass,
    // without reading it.
    static int64_t HoldingOfText(std::string_view text);
};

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
    // What the tree really takes from the allocator, rounded up (bench/TextHoldingBench.cpp
    // measures it). One element besides its texts: the element, its allocation and its place
    // in its parent's list.
    static constexpr int64_t kElementBytes = 128;
    // An element's attributes: their maps (once), and each entry of them.
    static constexpr int64_t kAttributeBytes = 128;
    // A text is held in its string up to kShortText characters; a longer one in an allocation of
    // its own, which holds up to kTextAllocationBytes more than its characters.
    static constexpr size_t kShortText = 15;
    static constexpr int64_t kTextAllocationBytes = 32;

    // One element and its subtree; lines end with lineEnd.
    static void Append(std::string& out, const CFormattedTextNode& element, int depth, bool inlined,
                       std::string_view lineEnd);
    // The root's children at depth, not inline (runs side by side as one text).
    static void AppendChildren(std::string& out, const CFormattedTextNode& root, int depth, std::string_view lineEnd);
    // Whether the root's children, written at depth 0 and not inline (the network form), are
    // the text. It stops at the first character that differs: it costs no more than the text.
    static bool ContentIs(const CFormattedTextNode& root, std::string_view text);

    // What the tree holds, as the players' allowances count it.
    static int64_t Holding(const CFormattedTextNode& root);
    // How many attributes the reader may give an element of the kind.
    static constexpr int64_t AttributesOfKind(int kind)
    {
        switch (kind)
        {
        case FormattedListItem: // its indent
        case FormattedCell:     // its colspan
        case FormattedRow:      // its decoration, when it has one
            return 1;
        case FormattedLink: // its class and record name
            return 2;
        default:
            return 0;
        }
    }
    // The most attributes the form gives any element: a text with an element of more is none
    // the form writes, and TinyXML would read it in time of the square of their number.
    static constexpr int64_t kMostAttributes = 2;
    // What the parser builds of a text before the tree is read from it, each node as TinyXML
    // allocates it (bench/TextHoldingBench.cpp measures them): an element, known to the form or
    // not, with its attributes; a text or CDATA section; a comment, a document type, a
    // processing instruction or other markup it keeps as an unknown node; a declaration. A
    // string longer than kShortText takes an allocation that grew by doubling: at most twice
    // its characters and kTextAllocationBytes.
    static constexpr int64_t kParsedElementBytes = 224;
    static constexpr int64_t kParsedAttributeBytes = 128;
    static constexpr int64_t kParsedTextBytes = 128;
    static constexpr int64_t kParsedOtherBytes = 112;
    static constexpr int64_t kParsedDeclarationBytes = 208;

    // The most that reading the text of the XML form makes the host hold: for each child of the
    // root, what it takes in the parser's document or what it becomes in the tree, whichever is
    // more (the reader frees each as soon as it is read), and both for the largest. In the tree each
    // element of the form with its tag and attributes, each text and each empty element's blank
    // as a run. Counted in one pass that reads the markup as the parser does, without building
    // either. -1 for a text with an element of more than kMostAttributes attributes: not read.
    static int64_t HoldingOfText(std::string_view text);
    // The text's length as the host keeps it: the tree written without the indentation, the
    // line breaks and the space the reader adds at the end of each text. A text and the host's
    // form of it are as long.
    static size_t TextLength(const CFormattedTextNode& root);
};

// kMostAttributes is what the kind given the most has.
static_assert(
    []
    {
        int64_t most = 0;
        for (int kind = FormattedRoot; kind <= FormattedUnderline; ++kind)
            most = CFormattedTextXml::AttributesOfKind(kind) > most ? CFormattedTextXml::AttributesOfKind(kind) : most;
        return most;
    }() == CFormattedTextXml::kMostAttributes);

// One pass over an XML text before TinyXML parses it: how deep its elements nest, and what
// TinyXML would accept but lose (a second root element, an undefined entity, a character
// reference that no single byte holds, the line breaks of a script).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct XmlTextScan
{
    int depth = 0;                // deepest element nesting seen (up to the limit + 1)
    size_t elements = 0;          // start tags seen (until the scan stopped)
    size_t mostAttributes = 0;    // the most attributes one of them has (XmlMarkup::attributes)
    bool tooDeep = false;         // the nesting exceeded the limit; the scan stopped there
    const char* error = nullptr;  // what makes the text unreadable, or nullptr
    int errorLine = 0;            // the line (from 1) of the error or of the too deep element
    // Where the character references begin (at their '&') that name a character no single byte
    // holds: one above 255, or the zero that would end the text. TinyXML keeps only the low byte.
    std::vector<size_t> wideReferences;
    // Where the line breaks of `script` elements' text begin (at a "\r\n" its '\r'): TinyXML
    // runs white space together, and a script needs its lines (a "--" comment ends at one).
    std::vector<size_t> scriptLineBreaks;
};

// The markup that starts at a '<', as TinyXML reads it: what it is, and where it ends (just past
// it; the text's end where TinyXML reads no further). Comments end at "-->", CDATA sections at
// "]]>", an element's tag at the first '>' outside its quoted values, a declaration ("<?xml",
// in any case) at the first '>' outside the quoted values of its version, encoding and
// standalone, closing tags and everything else at the first '>'.
struct XmlMarkup
{
    enum Kind
    {
        kComment,
        kCData,
        kClosingTag,
        kElement,
        kOther, // a declaration, a processing instruction, a document type, a stray '<'
    };
    Kind kind = kOther;
    size_t end = 0;
    size_t nameEnd = 0;       // an element's: just past its name
    bool selfClosing = false; // an element's tag ends with "/>"
    // An element's: the most attributes TinyXML may read from its tag, one at each '=' outside
    // its quoted values (every attribute it reads has one).
    size_t attributes = 0;
    bool declaration = false; // other markup that TinyXML reads as a declaration
};
XmlMarkup ReadXmlMarkup(std::string_view text, size_t at);
// TinyXML's tests for the first character of an element's name and for the others (bytes from
// 127 count as letters): a name ends at the first other character.
bool OpensXmlName(char c);
bool InXmlName(char c);

// Scans the markup as TinyXML reads it (ReadXmlMarkup): comments, CDATA sections, processing
// instructions, declarations and quoted attribute values are not markup; a closing tag with
// nothing open (which TinyXML keeps as an unknown node) never takes the depth below zero. An
// element with more attributes than attributeLimit stops the scan with an error: TinyXML checks
// each attribute against all those before it on the element, so many of them cost it the square
// of their number.
XmlTextScan ScanXmlText(std::string_view text, int depthLimit, size_t attributeLimit = SIZE_MAX);

// Whether the scan found what TinyXML would lose (KeepWhatTinyXmlLoses has work to do).
bool LosesToTinyXml(const XmlTextScan& scan);
// The text as TinyXML reads it without loss: a character reference to a line feed before each
// of the scan's script line breaks, which TinyXML keeps as a line feed (the line breaks stay, so
// that TinyXML's error lines still count the file's lines); each wide reference as its own
// characters ("&#8364;" stays those seven), which the program's writers write back as they are
// (a kept "&#0;" with its '&' escaped).
std::string KeepWhatTinyXmlLoses(std::string_view text, const XmlTextScan& scan);


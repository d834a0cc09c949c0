// One pass over an XML text before TinyXML parses it: how deep its elements nest, and what
// TinyXML would accept but lose (a second root element, an undefined entity).
#pragma once

#include <cstddef>
#include <string_view>

struct XmlTextScan
{
    int depth = 0;                // deepest element nesting seen (up to the limit + 1)
    size_t elements = 0;          // start tags seen (until the scan stopped)
    bool tooDeep = false;         // the nesting exceeded the limit; the scan stopped there
    const char* error = nullptr;  // what makes the text unreadable, or nullptr
    int errorLine = 0;            // the line (from 1) of the error or of the too deep element
    bool lostCharacters = false;  // a character reference names a character no byte can hold
};

// Scans the markup as TinyXML reads it: comments, CDATA sections, processing instructions,
// declarations and quoted attribute values are not markup; a closing tag with nothing open
// (which TinyXML keeps as an unknown node) never takes the depth below zero.
XmlTextScan ScanXmlText(std::string_view text, int depthLimit);

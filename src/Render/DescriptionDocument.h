#pragma once
// The XML of a game-object description, read by TinyXML 2.6.2: the reader the format was written
// for, so every text it accepted is read with the same elements, attributes, values and text
// (unquoted values, text or instructions after the root, unknown entities and the like).
//
// TinyXML recurses once per nested element while parsing, copying and destroying a document.
// A kept document is therefore never deeper than kMaxDepth; a text that could nest deeper (more
// '<' than that) is parsed on a worker thread whose stack is sized from its count of '<', which
// bounds any nesting, and a tree found too deep is destroyed there, before anyone walks it.
// TinyXML's time grows with the square of the depth it reaches, so such a text is first parsed
// in growing prefixes, each allowed little more depth than the last (see Parse).

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <tinyxml.h>

class CPDescriptionDocument {
 public:
  // Elements nested deeper than this (the root is 1) refuse the description.
  static constexpr int kMaxDepth = 98;
  // Stack per possible level of a worker's parse: TinyXML 2.6.2 takes about 230 bytes per nested
  // element (parse, copy or destruction) in a plain and a sanitizer build alike.
  static constexpr std::size_t kStackPerLevel = 1024;
  // At most this many more '<' in each prefix tried of a text that may nest too deep.
  static constexpr std::size_t kProbeStep = 2048;

  enum class Outcome {
    Read,       // a document with a root element
    NotXml,     // TinyXML reported an error (ErrorText, ErrorRow)
    NoElement,  // parsed, but no element to read
    TooDeep,    // nested deeper than kMaxDepth
    NoRoom,     // no worker could be started for a text this large
  };

  CPDescriptionDocument() = default;
  CPDescriptionDocument(const CPDescriptionDocument& other);
  CPDescriptionDocument& operator=(const CPDescriptionDocument& other);

  // Parses the bytes as TinyXML's Parse reads a C string: up to the first zero byte, in its
  // default encoding, with its white-space condensing. Only a Read outcome keeps a document.
  Outcome Parse(std::string_view bytes, std::string name = {});
  void Clear();

  // The description's file name as it was read (kept by copies), for reports.
  const std::string& Name() const { return name_; }
  const TiXmlElement* RootElement() const { return document_ ? document_->RootElement() : nullptr; }
  const TiXmlElement* FirstChildElement(const char* value) const {
    return document_ ? document_->FirstChildElement(value) : nullptr;
  }
  // Only after a NotXml outcome.
  const std::string& ErrorText() const { return errorText_; }
  int ErrorRow() const { return errorRow_; }

  // Elements nested in the document (0 without one), counted without recursion.
  static int DepthOf(const TiXmlNode& top);

 private:
  std::unique_ptr<TiXmlDocument> document_;
  std::string name_;
  std::string errorText_;
  int errorRow_ = 0;
};

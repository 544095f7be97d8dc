#pragma once
// The XML of a game-object description. The format was written for TinyXML 2.6.2, so the reader
// (in DescriptionDocument.cpp) reads every text as TinyXML's Parse reads a C string in its default
// encoding: the same elements, attributes, values and text (unquoted values, text or instructions
// after the root, unknown entities and the like), the same error text and row.
//
// Unlike TinyXML it takes time and memory linear in the text, does not recurse (open elements are
// kept on a stack of their own), and reads nothing outside the text: the text is taken as followed
// by zero bytes. The tree is kept flat and never changes once read: copies share it, and
// destroying it never recurses. Comments, declarations and instructions are read over, not kept.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CPDescriptionAttribute {
 public:
  const char* Name() const { return name_; }
  // The value follows its name and the name's zero byte.
  const char* Value() const { return name_ + valueFromName_; }
  // The next attribute of the same element, in the order written.
  const CPDescriptionAttribute* Next() const { return last_ ? nullptr : this + 1; }

 private:
  friend class CPDescriptionDocument;
  friend class CPDescriptionReader;
  // Where the name starts in the document's strings while the text is read; the name once read.
  union {
    std::size_t nameAt_ = 0;
    const char* name_;
  };
  std::uint32_t valueFromName_ = 1;
  bool last_ = false;
};

// The document itself, an element or a text (character data is kept as text). Nodes live in one
// array of their document in the order written, so an element's first child is the node after it;
// the other links count nodes from the node that holds them.
class CPDescriptionNode {
 public:
  enum class Kind : std::uint8_t { Document, Element, Text };

  Kind GetKind() const { return static_cast<Kind>(kind_); }
  // The element's name or the text; empty for the document.
  const char* Value() const { return value_; }
  const CPDescriptionNode* ToElement() const { return GetKind() == Kind::Element ? this : nullptr; }
  const CPDescriptionNode* ToText() const { return GetKind() == Kind::Text ? this : nullptr; }

  const CPDescriptionNode* Parent() const { return up_ ? this - up_ : nullptr; }
  const CPDescriptionNode* FirstChild() const { return hasChild_ ? this + 1 : nullptr; }
  const CPDescriptionNode* NextSibling() const { return next_ ? this + next_ : nullptr; }
  // The first child element (of that name when one is given), or null.
  const CPDescriptionNode* FirstChildElement(const char* name = nullptr) const;
  const CPDescriptionNode* NextSiblingElement(const char* name = nullptr) const;

  // The value of the named attribute, or null.
  const char* Attribute(const char* name) const;
  const CPDescriptionAttribute* FirstAttribute() const { return attributes_; }

 private:
  friend class CPDescriptionDocument;
  friend class CPDescriptionReader;
  static constexpr std::size_t kNoAttributes = SIZE_MAX;

  // Offsets into the document's strings and attributes while the text is read, pointers once read:
  // 24 bytes a node, as the densest text holds a node for every 2.5 of its bytes.
  union {
    std::size_t valueAt_ = 0;
    const char* value_;
  };
  union {
    std::size_t attributesAt_ = kNoAttributes;
    const CPDescriptionAttribute* attributes_;
  };
  std::uint32_t next_ = 0;     // nodes on to the next sibling, 0 for none
  std::uint32_t up_ : 29 = 0;  // nodes back to the parent, 0 for none
  std::uint32_t kind_ : 2 = 0;
  std::uint32_t hasChild_ : 1 = 0;
};
using CPDescriptionElement = CPDescriptionNode;

class CPDescriptionDocument {
 public:
  // Elements nested deeper than this (the root is 1) refuse the description.
  static constexpr int kMaxDepth = 98;
  // A longer text is refused unread. A description written by hand takes a few KB; a text of this
  // size makes at most a node for every 2.5 of its bytes, whose tree takes about 100 MB beside
  // the text.
  static constexpr std::size_t kMaxBytes = std::size_t{8} << 20;

  enum class Outcome {
    Read,       // a document with a root element
    NotXml,     // TinyXML reports an error (ErrorText, ErrorRow)
    NoElement,  // read, but no element in it
    TooDeep,    // nested deeper than kMaxDepth
    TooLarge,   // more than kMaxBytes
    NoMemory,   // an allocation failed while reading
  };

  // Reads the bytes as TinyXML's Parse reads a C string: up to the first zero byte. Only a Read
  // outcome keeps a document; the name is kept whatever the outcome.
  Outcome Parse(std::string_view bytes, std::string name = {});
  void Clear();

  // The name of the description last read (kept by copies), for reports.
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const CPDescriptionNode* RootElement() const;
  const CPDescriptionNode* FirstChildElement(const char* name) const;
  // The document node: the root element and any character data beside it are its children.
  const CPDescriptionNode* Top() const;
  // Elements nested in the kept document (0 without one).
  int Depth() const { return depth_; }
  // Only after a NotXml outcome.
  const std::string& ErrorText() const { return errorText_; }
  int ErrorRow() const { return errorRow_; }

 private:
  friend class CPDescriptionReader;
  struct Storage {
    std::vector<CPDescriptionNode> nodes;
    std::vector<CPDescriptionAttribute> attributes;
    std::string strings;  // every value, each followed by a zero byte
  };
  // Points nodes and attributes at the strings and attribute array of this storage.
  static void Link(Storage& storage);

  // A read tree never changes, so copies share it.
  std::shared_ptr<const Storage> storage_;
  std::string name_;
  std::string errorText_;
  int errorRow_ = 0;
  int depth_ = 0;
};

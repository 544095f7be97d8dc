#include "Render/DescriptionDocument.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

// --- Nodes

const CPDescriptionNode* CPDescriptionNode::FirstChildElement(const char* name) const {
  for (const CPDescriptionNode* node = FirstChild(); node; node = node->NextSibling())
    if (node->GetKind() == Kind::Element && (!name || std::strcmp(node->value_, name) == 0))
      return node;
  return nullptr;
}

const CPDescriptionNode* CPDescriptionNode::NextSiblingElement(const char* name) const {
  for (const CPDescriptionNode* node = NextSibling(); node; node = node->NextSibling())
    if (node->GetKind() == Kind::Element && (!name || std::strcmp(node->value_, name) == 0))
      return node;
  return nullptr;
}

const char* CPDescriptionNode::Attribute(const char* name) const {
  for (const CPDescriptionAttribute* a = attributes_; a; a = a->Next())
    if (std::strcmp(a->Name(), name) == 0) return a->Value();
  return nullptr;
}

// --- The reader

namespace {

constexpr std::size_t kNoPosition = SIZE_MAX;

enum class DescriptionEncoding { Unknown, Utf8, Legacy };

// TinyXML's error numbers and texts, in its order.
enum DescriptionError {
  kErrorParsingElement = 2,
  kErrorReadingElementName,
  kErrorReadingElementValue,
  kErrorReadingAttributes,
  kErrorEmptyTag,
  kErrorReadingEndTag,
  kErrorParsingUnknown,
  kErrorParsingComment,
  kErrorParsingDeclaration,
  kErrorDocumentEmpty,
};
const char* const kDescriptionErrorTexts[] = {
    "No error",
    "Error",
    "Error parsing Element.",
    "Failed to read Element name",
    "Error reading Element value.",
    "Error reading Attributes.",
    "Error: empty tag.",
    "Error reading end tag.",
    "Error parsing Unknown.",
    "Error parsing Comment.",
    "Error parsing Declaration.",
    "Error document empty.",
};

enum class MarkupKind { None, Element, Declaration, Comment, CharacterData, Unknown };

// White space as the C locale's isspace, which TinyXML asks.
bool IsDescriptionSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// TinyXML takes every byte from 127 up for a letter.
bool IsNameStart(unsigned char c) { return c >= 127 || IsAsciiLetter(c) || c == '_'; }
bool IsNameByte(unsigned char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}
unsigned char AsciiLower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}
// Bytes of a UTF-8 sequence by its lead byte, as TinyXML counts them (1 for anything invalid).
int Utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// Arithmetic modulo the prime 2^61 - 1, for the hash of attribute names.
constexpr std::uint64_t kNamePrime = (std::uint64_t{1} << 61) - 1;
std::uint64_t NameHashStep(std::uint64_t hash, std::uint64_t base, unsigned char byte) {
  __extension__ using Wide = unsigned __int128;
  const Wide product = static_cast<Wide>(hash) * base;
  // Both halves are below the prime and the product below (prime - 1)^2: one subtraction each.
  std::uint64_t folded = (static_cast<std::uint64_t>(product) & kNamePrime) +
                         static_cast<std::uint64_t>(product >> 61);
  if (folded >= kNamePrime) folded -= kNamePrime;
  folded += byte + 1u;
  return folded >= kNamePrime ? folded - kNamePrime : folded;
}
std::uint64_t SplitMix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

class CPDescriptionReader {
 public:
  using Outcome = CPDescriptionDocument::Outcome;
  using Storage = CPDescriptionDocument::Storage;

  CPDescriptionReader(const char* text, std::size_t length, Storage& storage);

  Outcome Read();
  int ErrorCode() const { return errorCode_; }
  int ErrorRow() const { return errorRow_; }
  int Depth() const { return deepest_; }

 private:
  struct OpenElement {
    std::uint32_t node;
    std::uint32_t lastChild;
    std::size_t nameBegin;
    std::size_t nameLength;
  };
  // A slot of the hash table of attribute names: the hash's top bits and the attribute's index
  // + 1 (0 for an empty slot).
  struct NameSlot {
    std::uint32_t check;
    std::uint32_t attribute;
  };
  // An attribute whose name is still to be looked up, with the row TinyXML reports it on.
  struct PendingName {
    std::uint32_t check;
    std::uint32_t attribute;
    int row;
  };
  static constexpr std::uint32_t kNone = UINT32_MAX;

  // The text is followed by zero bytes: a step past its end reads zero.
  unsigned char At(std::size_t p) const {
    return p < length_ ? static_cast<unsigned char>(text_[p]) : 0;
  }
  bool Ends(std::size_t p) const { return p == kNoPosition || At(p) == 0; }
  bool Utf8() const { return encoding_ == DescriptionEncoding::Utf8; }

  std::size_t SkipSpace(std::size_t p) const;
  bool StartsWith(std::size_t p, const char* tag, bool ignoreCase = false) const;
  void Stamp(std::size_t now);
  void SetError(int code, std::size_t at);
  std::size_t NextSemicolon(std::size_t from);

  std::size_t ReadCharacter(std::size_t p, std::string& out);
  std::size_t ReadEntity(std::size_t p, std::string& out);
  std::size_t ReadText(std::size_t p, std::string& out, bool condense, char end);
  std::size_t PlainRun(std::size_t p, char end) const;
  std::size_t ReadAttribute(std::size_t p, bool report, bool keepName, std::string& out,
                            std::size_t& nameBegin, std::size_t& nameEnd);

  MarkupKind Identify(std::size_t p) const;
  std::uint32_t AddChild(CPDescriptionNode::Kind kind, std::size_t valueAt);
  std::size_t AddString(std::size_t begin, std::size_t end);
  std::size_t ReadMarkup(MarkupKind kind, std::size_t p, std::string* declaredEncoding);
  std::size_t ReadTextNode(std::size_t p);
  std::size_t ReadElementTree(std::size_t p);
  std::size_t ReadStartTag(std::size_t p, std::uint32_t node, bool& opened);
  std::size_t ReadEndTag(std::size_t p);
  std::uint64_t NameHash(const char* name, std::size_t length) const;
  bool SameName(std::size_t attribute, std::size_t other) const;
  void AddNameSlot(std::uint32_t check, std::uint32_t attribute);
  bool AddName(std::size_t before);
  bool CheckNames();
  void ReportTagError(int code, std::size_t at);

  const char* text_;
  std::size_t length_;
  std::vector<CPDescriptionNode>& nodes_;
  std::vector<CPDescriptionAttribute>& attributes_;
  std::string& strings_;

  DescriptionEncoding encoding_ = DescriptionEncoding::Unknown;
  std::vector<OpenElement> open_;
  std::uint32_t documentLastChild_ = kNone;
  bool documentHasChild_ = false;
  bool tooDeep_ = false;
  int deepest_ = 0;
  // Where TinyXML's row count stands: the last position stamped and its row.
  std::size_t stamp_ = 0;
  int row_ = 0;
  int errorCode_ = 0;
  int errorRow_ = 0;
  // The answer to the last look for a ';' (kNoPosition: none up to the end).
  std::size_t semicolonFrom_ = kNoPosition;
  std::size_t semicolonAt_ = kNoPosition;
  // The current element's attributes begin at this index. Once they are many, their names are
  // also kept in a hash table of 2^nameBits_ slots, at most half full, and looked up in batches:
  // the slots of a batch are fetched from memory together, not one after another.
  std::size_t elementAttributes_ = 0;
  std::vector<NameSlot> names_;
  int nameBits_ = 0;
  std::size_t namesKept_ = 0;
  std::vector<PendingName> pendingNames_;
  // The name hash is a polynomial in a base chosen for each reader, modulo a prime, spread by
  // an odd multiplier: two names share a slot with a chance of about one in the slots, whatever
  // the text, so no text can crowd the names into one run of slots.
  std::uint64_t nameBase_ = 1;
  std::uint64_t nameSpread_ = 1;
};

CPDescriptionReader::CPDescriptionReader(const char* text, std::size_t length, Storage& storage)
    : text_(text),
      length_(length),
      nodes_(storage.nodes),
      attributes_(storage.attributes),
      strings_(storage.strings) {
  // Where the reader and its storage lie in memory changes from run to run and no text knows it.
  const std::uint64_t seed = SplitMix(reinterpret_cast<std::uintptr_t>(this) ^
                                      (reinterpret_cast<std::uintptr_t>(&storage) << 21));
  nameBase_ = 1 + seed % (kNamePrime - 1);
  nameSpread_ = SplitMix(seed) | 1;
}

std::size_t CPDescriptionReader::SkipSpace(std::size_t p) const {
  if (Ends(p)) return kNoPosition;
  while (At(p)) {
    // Byte-order marks and the two non-characters are skipped like space in UTF-8.
    if (Utf8() && At(p) == 0xEF &&
        ((At(p + 1) == 0xBB && At(p + 2) == 0xBF) ||
         (At(p + 1) == 0xBF && (At(p + 2) == 0xBE || At(p + 2) == 0xBF)))) {
      p += 3;
      continue;
    }
    if (!IsDescriptionSpace(At(p))) break;
    ++p;
  }
  return p;
}

bool CPDescriptionReader::StartsWith(std::size_t p, const char* tag, bool ignoreCase) const {
  if (Ends(p)) return false;
  for (; *tag; ++tag, ++p) {
    const unsigned char c = At(p);
    const unsigned char t = static_cast<unsigned char>(*tag);
    if (!c || (ignoreCase ? AsciiLower(c) != AsciiLower(t) : c != t)) return false;
  }
  return true;
}

// TinyXML counts rows by walking from the last stamp to the new one, stepping over whole UTF-8
// sequences (which may hide a line end) and stopping, unrecorded, at a zero byte.
void CPDescriptionReader::Stamp(std::size_t now) {
  std::size_t p = stamp_;
  int row = row_;
  while (p < now) {
    const unsigned char c = At(p);
    if (c == 0) return;
    if (c == '\r' || c == '\n') {
      ++row;
      ++p;
      if (At(p) == (c == '\r' ? '\n' : '\r')) ++p;
    } else if (Utf8()) {
      p += (c == 0xEF && !(At(p + 1) && At(p + 2))) ? 1 : Utf8SequenceLength(c);
    } else {
      ++p;
    }
  }
  stamp_ = p;
  row_ = row;
}

void CPDescriptionReader::SetError(int code, std::size_t at) {
  if (errorCode_) return;
  errorCode_ = code;
  errorRow_ = 0;
  if (at != kNoPosition) {
    Stamp(at);
    errorRow_ = row_ + 1;
  }
}

std::size_t CPDescriptionReader::NextSemicolon(std::size_t from) {
  // Entities are met in text order, so one answer serves every look up to it.
  if (semicolonFrom_ != kNoPosition && from >= semicolonFrom_ &&
      (semicolonAt_ == kNoPosition || from <= semicolonAt_))
    return semicolonAt_;
  semicolonFrom_ = from;
  semicolonAt_ = kNoPosition;
  if (from < length_) {
    const void* found = std::memchr(text_ + from, ';', length_ - from);
    if (found) semicolonAt_ = static_cast<std::size_t>(static_cast<const char*>(found) - text_);
  }
  return semicolonAt_;
}

std::size_t CPDescriptionReader::ReadCharacter(std::size_t p, std::string& out) {
  const unsigned char c = At(p);
  const int length = Utf8() ? Utf8SequenceLength(c) : 1;
  if (length == 1) {
    if (c == '&') return ReadEntity(p, out);
    out += static_cast<char>(c);
    return p + 1;
  }
  // A whole sequence is taken, whatever its bytes; what lies past the end reads as zero.
  char sequence[4] = {0, 0, 0, 0};
  for (int i = 0; i < length && At(p + i); ++i) sequence[i] = static_cast<char>(At(p + i));
  out.append(sequence, static_cast<std::size_t>(length));
  return p + static_cast<std::size_t>(length);
}

std::size_t CPDescriptionReader::ReadEntity(std::size_t p, std::string& out) {
  if (At(p + 1) == '#' && At(p + 2)) {
    const bool hex = At(p + 2) == 'x';
    if (hex && !At(p + 3)) return kNoPosition;
    const std::size_t semicolon = NextSemicolon(p + (hex ? 3 : 2));
    if (semicolon == kNoPosition) return kNoPosition;
    // Digits are read backwards from the ';' to the nearest 'x' or '#', with TinyXML's
    // 32-bit place value.
    std::uint64_t code = 0;
    std::uint32_t place = 1;
    for (std::size_t q = semicolon - 1; At(q) != (hex ? 'x' : '#'); --q) {
      const unsigned char c = At(q);
      std::uint32_t digit = 0;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (hex && c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (hex && c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return kNoPosition;
      }
      code += static_cast<std::uint32_t>(place * digit);
      place *= hex ? 16 : 10;
    }
    if (!Utf8()) {
      out += static_cast<char>(code);
    } else if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x200000) {
      const int length = code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
      static constexpr unsigned char kLeadMark[5] = {0, 0, 0xC0, 0xE0, 0xF0};
      char bytes[4];
      for (int i = length - 1; i > 0; --i) {
        bytes[i] = static_cast<char>((code & 0x3F) | 0x80);
        code >>= 6;
      }
      bytes[0] = static_cast<char>(code | kLeadMark[length]);
      out.append(bytes, static_cast<std::size_t>(length));
    }
    return semicolon + 1;
  }
  static constexpr struct {
    const char* text;
    char value;
  } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  for (const auto& entity : kEntities) {
    if (StartsWith(p, entity.text)) {
      out += entity.value;
      return p + std::strlen(entity.text);
    }
  }
  // Anything else: the '&' is dropped and the rest read as text.
  return p + 1;
}

// Bytes from p that read as themselves, one by one: no end, space, entity or UTF-8 sequence.
std::size_t CPDescriptionReader::PlainRun(std::size_t p, char end) const {
  std::size_t q = p;
  while (q < length_) {
    const unsigned char c = static_cast<unsigned char>(text_[q]);
    if (c == static_cast<unsigned char>(end) || c == '&' || IsDescriptionSpace(c) ||
        (Utf8() && Utf8SequenceLength(c) != 1))
      break;
    ++q;
  }
  return q - p;
}

std::size_t CPDescriptionReader::ReadText(std::size_t p, std::string& out, bool condense,
                                          char end) {
  // A run of plain bytes is taken whole; anything else one character (or entity) at a time.
  const auto readOn = [&] {
    const std::size_t run = PlainRun(p, end);
    if (run) {
      out.append(text_ + p, run);
      p += run;
    } else {
      p = ReadCharacter(p, out);
    }
  };
  if (!condense) {
    while (!Ends(p) && At(p) != static_cast<unsigned char>(end)) readOn();
  } else {
    bool space = false;
    p = SkipSpace(p);
    while (!Ends(p) && At(p) != static_cast<unsigned char>(end)) {
      if (IsDescriptionSpace(At(p))) {
        space = true;
        ++p;
        continue;
      }
      if (space) out += ' ';
      space = false;
      readOn();
    }
  }
  if (!Ends(p)) ++p;
  return Ends(p) ? kNoPosition : p;
}

// With keepName, the name and a zero byte go to the output before the value.
std::size_t CPDescriptionReader::ReadAttribute(std::size_t p, bool report, bool keepName,
                                               std::string& out, std::size_t& nameBegin,
                                               std::size_t& nameEnd) {
  p = SkipSpace(p);
  if (Ends(p)) return kNoPosition;
  Stamp(p);
  const std::size_t start = p;
  if (IsNameStart(At(p)))
    while (At(p) && IsNameByte(At(p))) ++p;
  if (p == start || !At(p)) {
    if (report) ReportTagError(kErrorReadingAttributes, start);
    return kNoPosition;
  }
  nameBegin = start;
  nameEnd = p;
  p = SkipSpace(p);
  if (Ends(p) || At(p) != '=') {
    if (report) ReportTagError(kErrorReadingAttributes, p);
    return kNoPosition;
  }
  p = SkipSpace(p + 1);
  if (Ends(p)) {
    if (report) ReportTagError(kErrorReadingAttributes, p);
    return kNoPosition;
  }
  if (keepName) {
    out.append(text_ + nameBegin, nameEnd - nameBegin);
    out += '\0';
  }
  if (At(p) == '\'' || At(p) == '"') return ReadText(p + 1, out, false, static_cast<char>(At(p)));
  // An unquoted value runs to space, '/' or '>'; a quote inside it is an error.
  while (At(p) && !IsDescriptionSpace(At(p)) && At(p) != '/' && At(p) != '>') {
    if (At(p) == '\'' || At(p) == '"') {
      if (report) ReportTagError(kErrorReadingAttributes, p);
      return kNoPosition;
    }
    out += static_cast<char>(At(p));
    ++p;
  }
  return p;
}

MarkupKind CPDescriptionReader::Identify(std::size_t p) const {
  p = SkipSpace(p);
  if (Ends(p) || At(p) != '<') return MarkupKind::None;
  if (StartsWith(p, "<?xml", true)) return MarkupKind::Declaration;
  if (StartsWith(p, "<!--")) return MarkupKind::Comment;
  if (StartsWith(p, "<![CDATA[")) return MarkupKind::CharacterData;
  if (StartsWith(p, "<!")) return MarkupKind::Unknown;
  if (IsNameStart(At(p + 1))) return MarkupKind::Element;
  return MarkupKind::Unknown;
}

std::size_t CPDescriptionReader::AddString(std::size_t begin, std::size_t end) {
  const std::size_t at = strings_.size();
  strings_.append(text_ + begin, end - begin);
  strings_ += '\0';
  return at;
}

std::uint32_t CPDescriptionReader::AddChild(CPDescriptionNode::Kind kind, std::size_t valueAt) {
  const auto index = static_cast<std::uint32_t>(nodes_.size());
  const std::uint32_t parent = open_.empty() ? 0 : open_.back().node;
  std::uint32_t& last = open_.empty() ? documentLastChild_ : open_.back().lastChild;
  CPDescriptionNode& node = nodes_.emplace_back();
  node.kind_ = static_cast<std::uint32_t>(kind);
  node.up_ = index - parent;
  node.valueAt_ = valueAt;
  // Nodes are added in the order written, so a first child comes right after its parent.
  if (last == kNone) {
    nodes_[parent].hasChild_ = 1;
  } else {
    nodes_[last].next_ = index - last;
  }
  last = index;
  documentHasChild_ = true;
  return index;
}

// Comments, declarations, unknown markup and character data: nothing nests in them.
std::size_t CPDescriptionReader::ReadMarkup(MarkupKind kind, std::size_t p,
                                            std::string* declaredEncoding) {
  p = SkipSpace(p);
  Stamp(p);
  switch (kind) {
    case MarkupKind::Comment: {
      documentHasChild_ = true;
      p += 4;
      while (At(p) && !StartsWith(p, "-->")) ++p;
      return At(p) ? p + 3 : p;
    }
    case MarkupKind::Unknown: {
      documentHasChild_ = true;
      ++p;
      const void* close = p < length_ ? std::memchr(text_ + p, '>', length_ - p) : nullptr;
      if (!close) return std::max(p, length_);
      return static_cast<std::size_t>(static_cast<const char*>(close) - text_) + 1;
    }
    case MarkupKind::CharacterData: {
      p += 9;
      const std::size_t begin = std::min(p, length_);
      while (At(p) && !StartsWith(p, "]]>")) ++p;
      AddChild(CPDescriptionNode::Kind::Text, AddString(begin, std::min(p, length_)));
      if (At(p)) p += 3;
      return At(p) ? p : kNoPosition;
    }
    case MarkupKind::Declaration: {
      documentHasChild_ = true;
      p += 5;
      while (!Ends(p)) {
        if (At(p) == '>') return p + 1;
        p = SkipSpace(p);
        std::string value;
        std::size_t nameBegin = 0, nameEnd = 0;
        if (StartsWith(p, "version", true) || StartsWith(p, "standalone", true)) {
          p = ReadAttribute(p, false, false, value, nameBegin, nameEnd);
        } else if (StartsWith(p, "encoding", true)) {
          p = ReadAttribute(p, false, false, value, nameBegin, nameEnd);
          if (declaredEncoding) *declaredEncoding = value;
        } else {
          while (At(p) && At(p) != '>' && !IsDescriptionSpace(At(p))) ++p;
        }
      }
      return kNoPosition;
    }
    default:
      return kNoPosition;
  }
}

std::size_t CPDescriptionReader::ReadTextNode(std::size_t p) {
  Stamp(p);
  const std::size_t begin = strings_.size();
  std::size_t next = ReadText(p, strings_, true, '<');
  // Back to the '<' that ended the text.
  if (next != kNoPosition) --next;
  const bool blank =
      std::all_of(strings_.begin() + static_cast<std::ptrdiff_t>(begin), strings_.end(),
                  [](char c) { return IsDescriptionSpace(static_cast<unsigned char>(c)); });
  if (blank) {
    strings_.resize(begin);
  } else {
    strings_ += '\0';
    AddChild(CPDescriptionNode::Kind::Text, begin);
  }
  return next;
}

std::uint64_t CPDescriptionReader::NameHash(const char* name, std::size_t length) const {
  std::uint64_t hash = 0;
  for (std::size_t i = 0; i < length; ++i)
    hash = NameHashStep(hash, nameBase_, static_cast<unsigned char>(name[i]));
  return hash * nameSpread_;
}

bool CPDescriptionReader::SameName(std::size_t attribute, std::size_t other) const {
  const CPDescriptionAttribute& a = attributes_[attribute];
  const CPDescriptionAttribute& b = attributes_[other];
  return a.valueFromName_ == b.valueFromName_ &&
         std::memcmp(strings_.data() + a.nameAt_, strings_.data() + b.nameAt_, a.valueFromName_) ==
             0;
}

void CPDescriptionReader::AddNameSlot(std::uint32_t check, std::uint32_t attribute) {
  const std::size_t mask = names_.size() - 1;
  std::size_t slot = check >> (32 - nameBits_);
  while (names_[slot].attribute) slot = (slot + 1) & mask;
  names_[slot] = {check, attribute};
  ++namesKept_;
}

// The attribute just added, whose name begins at `before`: an element's first few names are
// compared one by one, later ones go through the hash table. True when a duplicate is reported.
bool CPDescriptionReader::AddName(std::size_t before) {
  constexpr std::size_t kListed = 16;
  constexpr std::size_t kBatch = 16;
  const std::size_t added = attributes_.size() - 1;
  const std::size_t count = added - elementAttributes_;
  if (count < kListed) {
    for (std::size_t i = elementAttributes_; i < added; ++i) {
      if (SameName(i, added)) {
        SetError(kErrorParsingElement, before);
        return true;
      }
    }
    return false;
  }
  if (count == kListed) {
    nameBits_ = 6;
    namesKept_ = 0;
    names_.assign(std::size_t{1} << nameBits_, NameSlot{0, 0});
    for (std::size_t i = elementAttributes_; i < added; ++i) {
      const CPDescriptionAttribute& kept = attributes_[i];
      const std::uint64_t hash =
          NameHash(strings_.data() + kept.nameAt_, kept.valueFromName_ - std::size_t{1});
      AddNameSlot(static_cast<std::uint32_t>(hash >> 32), static_cast<std::uint32_t>(i + 1));
    }
  }
  const CPDescriptionAttribute& name = attributes_[added];
  const std::uint64_t hash =
      NameHash(strings_.data() + name.nameAt_, name.valueFromName_ - std::size_t{1});
  // The row is where a duplicate would be reported: nothing stamps between the name and here.
  pendingNames_.push_back(
      {static_cast<std::uint32_t>(hash >> 32), static_cast<std::uint32_t>(added + 1), row_});
  return pendingNames_.size() == kBatch && CheckNames();
}

// Looks up the pending names in order, and reports the first that an earlier attribute of the
// element has, as TinyXML reports it before it reads on.
bool CPDescriptionReader::CheckNames() {
  if (pendingNames_.empty()) return false;
  while (2 * (namesKept_ + pendingNames_.size()) > names_.size()) {
    // Slots are picked by the hash's top bits, so the old table's order carries over and the
    // names are slotted anew front to back.
    std::vector<NameSlot> old;
    old.swap(names_);
    ++nameBits_;
    namesKept_ = 0;
    names_.assign(std::size_t{1} << nameBits_, NameSlot{0, 0});
    for (const NameSlot& slot : old)
      if (slot.attribute) AddNameSlot(slot.check, slot.attribute);
  }
  for (const PendingName& pending : pendingNames_)
    __builtin_prefetch(&names_[pending.check >> (32 - nameBits_)]);
  const std::size_t mask = names_.size() - 1;
  for (const PendingName& pending : pendingNames_) {
    for (std::size_t slot = pending.check >> (32 - nameBits_); names_[slot].attribute;
         slot = (slot + 1) & mask) {
      const NameSlot& kept = names_[slot];
      if (kept.check == pending.check &&
          SameName(kept.attribute - std::size_t{1}, pending.attribute - std::size_t{1})) {
        pendingNames_.clear();
        if (!errorCode_) {
          errorCode_ = kErrorParsingElement;
          errorRow_ = pending.row + 1;
        }
        return true;
      }
    }
    AddNameSlot(pending.check, pending.attribute);
  }
  pendingNames_.clear();
  return false;
}

// An error in a start tag comes after every attribute before it, so a duplicate name among them
// is reported first.
void CPDescriptionReader::ReportTagError(int code, std::size_t at) {
  CheckNames();
  SetError(code, at);
}

std::size_t CPDescriptionReader::ReadStartTag(std::size_t p, std::uint32_t node, bool& opened) {
  opened = false;
  p = SkipSpace(p);
  Stamp(p);
  p = SkipSpace(p + 1);
  const std::size_t nameAt = p;
  std::size_t nameEnd = p;
  if (!Ends(p) && IsNameStart(At(p)))
    while (At(nameEnd) && IsNameByte(At(nameEnd))) ++nameEnd;
  if (Ends(p) || nameEnd == p || !At(nameEnd)) {
    SetError(kErrorReadingElementName, nameAt);
    return kNoPosition;
  }
  nodes_[node].valueAt_ = AddString(nameAt, nameEnd);
  p = nameEnd;
  elementAttributes_ = attributes_.size();
  pendingNames_.clear();
  for (;;) {
    std::size_t before = p;
    p = SkipSpace(p);
    if (Ends(p)) {
      ReportTagError(kErrorReadingAttributes, before);
      return kNoPosition;
    }
    if (At(p) == '/') {
      ++p;
      if (At(p) != '>') {
        ReportTagError(kErrorEmptyTag, p);
        return kNoPosition;
      }
      return CheckNames() ? kNoPosition : p + 1;
    }
    if (At(p) == '>') {
      if (CheckNames()) return kNoPosition;
      open_.push_back({node, kNone, nameAt, nameEnd - nameAt});
      opened = true;
      return p + 1;
    }
    before = p;
    const std::size_t attributeAt = strings_.size();
    std::size_t nameBegin = 0, attributeNameEnd = 0;
    p = ReadAttribute(p, true, true, strings_, nameBegin, attributeNameEnd);
    if (Ends(p)) {
      ReportTagError(kErrorParsingElement, before);
      return kNoPosition;
    }
    strings_ += '\0';
    if (attributes_.size() == elementAttributes_) {
      nodes_[node].attributesAt_ = attributes_.size();
    } else {
      attributes_.back().last_ = false;
    }
    CPDescriptionAttribute& attribute = attributes_.emplace_back();
    attribute.nameAt_ = attributeAt;
    attribute.valueFromName_ = static_cast<std::uint32_t>(attributeNameEnd - nameBegin + 1);
    attribute.last_ = true;
    if (AddName(before)) return kNoPosition;
  }
}

std::size_t CPDescriptionReader::ReadEndTag(std::size_t p) {
  const OpenElement element = open_.back();
  open_.pop_back();
  if (Ends(p)) {
    SetError(kErrorReadingEndTag, p);
    return kNoPosition;
  }
  bool matches = At(p) == '<' && At(p + 1) == '/' && p + 2 + element.nameLength <= length_ &&
                 std::memcmp(text_ + p + 2, text_ + element.nameBegin, element.nameLength) == 0;
  if (matches) {
    p = SkipSpace(p + 2 + element.nameLength);
    if (!Ends(p) && At(p) == '>') return p + 1;
  }
  SetError(kErrorReadingEndTag, p);
  return kNoPosition;
}

// An element and everything in it, with the open elements on a stack of their own.
std::size_t CPDescriptionReader::ReadElementTree(std::size_t p) {
  const std::size_t base = open_.size();
  std::size_t result = kNoPosition;
  for (;;) {
    // p is at the '<' of a new element inside the innermost open one.
    const int depth = static_cast<int>(open_.size()) + 1;
    if (depth > CPDescriptionDocument::kMaxDepth) {
      tooDeep_ = true;
      return kNoPosition;
    }
    deepest_ = std::max(deepest_, depth);
    bool opened = false;
    result = ReadStartTag(p, AddChild(CPDescriptionNode::Kind::Element, 0), opened);
    // An empty element that was the tree's own ends it.
    if (!opened && open_.size() == base) return result;
    p = SkipSpace(result);
    // The content of the innermost open element, up to its end tag or a new element.
    bool child = false;
    for (;;) {
      while (!Ends(p)) {
        if (At(p) != '<') {
          p = ReadTextNode(p);
        } else if (At(p + 1) == '/') {
          break;
        } else {
          const MarkupKind kind = Identify(p);
          if (kind == MarkupKind::Element) {
            child = true;
            break;
          }
          p = ReadMarkup(kind, p, nullptr);
        }
        p = SkipSpace(p);
      }
      if (child) break;
      if (p == kNoPosition) SetError(kErrorReadingElementValue, kNoPosition);
      result = ReadEndTag(p);
      if (open_.size() == base) return result;
      p = SkipSpace(result);
    }
  }
}

CPDescriptionReader::Outcome CPDescriptionReader::Read() {
  // Room for the largest tree the text can make, so that a large text's tree is not moved while it
  // grows. An element or character data begins at a '<' and a text ends at one (or at the end). A
  // closed element takes at least 4 bytes, and a text 1 and the markup after it 2: at most 2 nodes
  // in 5 bytes, beside the elements left open. An attribute takes a '=' and at least 4 bytes, and
  // the zero bytes after values are paid for by the markup around them.
  std::size_t opens = 0, equals = 0;
  for (std::size_t at = 0; at < length_; ++at) {
    opens += text_[at] == '<';
    equals += text_[at] == '=';
  }
  constexpr std::size_t kSlack = CPDescriptionDocument::kMaxDepth + 8;
  nodes_.reserve(std::min(2 * opens, length_ / 5 * 2) + kSlack);
  attributes_.reserve(std::min(equals, length_ / 4 + kSlack));
  strings_.reserve(length_ + kSlack);
  open_.reserve(CPDescriptionDocument::kMaxDepth + 1);
  nodes_.emplace_back();  // the document
  strings_.assign(1, '\0');
  if (!At(0)) {
    SetError(kErrorDocumentEmpty, kNoPosition);
    return Outcome::NotXml;
  }
  if (At(0) == 0xEF && At(1) == 0xBB && At(2) == 0xBF) encoding_ = DescriptionEncoding::Utf8;
  std::size_t p = SkipSpace(0);
  while (!Ends(p)) {
    const MarkupKind kind = Identify(p);
    if (kind == MarkupKind::None) break;
    if (kind == MarkupKind::Element) {
      p = ReadElementTree(p);
      if (tooDeep_) return Outcome::TooDeep;
    } else {
      std::string declared;
      p = ReadMarkup(kind, p, &declared);
      if (kind == MarkupKind::Declaration && encoding_ == DescriptionEncoding::Unknown) {
        const auto starts = [&](const char* name) {
          for (std::size_t i = 0; name[i]; ++i)
            if (i >= declared.size() || !declared[i] ||
                AsciiLower(static_cast<unsigned char>(declared[i])) !=
                    AsciiLower(static_cast<unsigned char>(name[i])))
              return false;
          return true;
        };
        encoding_ = (declared.empty() || declared[0] == '\0' || starts("UTF-8") || starts("UTF8"))
                        ? DescriptionEncoding::Utf8
                        : DescriptionEncoding::Legacy;
      }
    }
    p = SkipSpace(p);
  }
  if (!documentHasChild_) SetError(kErrorDocumentEmpty, kNoPosition);
  if (errorCode_) return Outcome::NotXml;
  return nodes_[0].FirstChildElement() ? Outcome::Read : Outcome::NoElement;
}

// --- The document

void CPDescriptionDocument::Clear() {
  storage_.reset();
  name_.clear();
  errorText_.clear();
  errorRow_ = 0;
  depth_ = 0;
}

void CPDescriptionDocument::Link(Storage& storage) {
  const char* strings = storage.strings.c_str();
  for (CPDescriptionNode& node : storage.nodes) {
    const std::size_t attributes = node.attributesAt_;
    node.value_ = strings + node.valueAt_;
    node.attributes_ = attributes == CPDescriptionNode::kNoAttributes
                           ? nullptr
                           : storage.attributes.data() + attributes;
  }
  for (CPDescriptionAttribute& attribute : storage.attributes)
    attribute.name_ = strings + attribute.nameAt_;
}

CPDescriptionDocument::Outcome CPDescriptionDocument::Parse(std::string_view bytes,
                                                            std::string name) {
  Clear();
  name_ = std::move(name);
  if (bytes.size() > kMaxBytes) return Outcome::TooLarge;
  // A C string: nothing after a zero byte counts.
  const std::size_t length = std::min(bytes.find('\0'), bytes.size());
  // The only exception the engine meets: a failed allocation refuses the text, and everything
  // read of it goes with the storage.
  try {
    auto storage = std::make_unique<Storage>();
    CPDescriptionReader reader(bytes.data(), length, *storage);
    const Outcome outcome = reader.Read();
    if (outcome == Outcome::NotXml) {
      errorText_ = kDescriptionErrorTexts[reader.ErrorCode()];
      errorRow_ = reader.ErrorRow();
    }
    if (outcome != Outcome::Read) return outcome;
    Link(*storage);
    storage_ = std::move(storage);
    depth_ = reader.Depth();
    return outcome;
  } catch (const std::bad_alloc&) {
    errorText_.clear();
    errorRow_ = 0;
    return Outcome::NoMemory;
  }
}

const CPDescriptionNode* CPDescriptionDocument::Top() const {
  return storage_ ? &storage_->nodes.front() : nullptr;
}

const CPDescriptionNode* CPDescriptionDocument::RootElement() const {
  return storage_ ? storage_->nodes.front().FirstChildElement() : nullptr;
}

const CPDescriptionNode* CPDescriptionDocument::FirstChildElement(const char* name) const {
  return storage_ ? storage_->nodes.front().FirstChildElement(name) : nullptr;
}

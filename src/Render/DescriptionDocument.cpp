#include "Render/DescriptionDocument.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "Platform/Thread/StackThread.h"

namespace {

using Outcome = CPDescriptionDocument::Outcome;

// One parse and everything that may recurse as deep as the text nests: the parse itself, the
// depth count and the destruction of a refused tree all happen in Run, on one thread.
struct ParseJob {
  const char* text = nullptr;
  bool keep = true;
  std::unique_ptr<TiXmlDocument> document;
  Outcome outcome = Outcome::NoRoom;
  std::string errorText;
  int errorRow = 0;

  void Run() {
    auto parsed = std::make_unique<TiXmlDocument>();
    parsed->Parse(text);
    // A text that breaks off deep inside still leaves its elements up to there: too deep is
    // told before the break, as no parser could have read it.
    if (CPDescriptionDocument::DepthOf(*parsed) > CPDescriptionDocument::kMaxDepth) {
      outcome = Outcome::TooDeep;
    } else if (parsed->Error()) {
      outcome = Outcome::NotXml;
      errorText = parsed->ErrorDesc();
      errorRow = parsed->ErrorRow();
    } else if (!parsed->RootElement()) {
      outcome = Outcome::NoElement;
    } else {
      outcome = Outcome::Read;
      if (keep) document = std::move(parsed);
    }
  }
};

void RunJob(void* job) { static_cast<ParseJob*>(job)->Run(); }

// A stack for a parse that may nest as deep as the given count of elements.
std::size_t StackFor(std::size_t levels) {
  constexpr std::size_t kBase = std::size_t{1} << 20;
  constexpr std::size_t kPage = 4096;
  const std::size_t perLevel = CPDescriptionDocument::kStackPerLevel;
  if (levels >= (SIZE_MAX - kBase - kPage) / perLevel) return SIZE_MAX;
  return (kBase + (levels + 1) * perLevel + kPage - 1) / kPage * kPage;
}

}  // namespace

CPDescriptionDocument::CPDescriptionDocument(const CPDescriptionDocument& other) { *this = other; }

CPDescriptionDocument& CPDescriptionDocument::operator=(const CPDescriptionDocument& other) {
  if (this == &other) return *this;
  // A kept document is at most kMaxDepth deep, so TinyXML's recursive copy is safe here.
  document_ = other.document_ ? std::make_unique<TiXmlDocument>(*other.document_) : nullptr;
  name_ = other.name_;
  errorText_ = other.errorText_;
  errorRow_ = other.errorRow_;
  return *this;
}

void CPDescriptionDocument::Clear() {
  document_.reset();
  name_.clear();
  errorText_.clear();
  errorRow_ = 0;
}

CPDescriptionDocument::Outcome CPDescriptionDocument::Parse(std::string_view bytes,
                                                            std::string name) {
  Clear();
  name_ = std::move(name);
  // TinyXML reads a C string: the bytes need not end in a zero, and nothing after one counts.
  std::string text(bytes);
  const std::size_t length = std::strlen(text.c_str());
  // Every element starts at a '<' of its own: no parse nests deeper than their count.
  std::vector<std::size_t> opens;
  for (std::size_t at = 0; at < length; ++at)
    if (text[at] == '<') opens.push_back(at);

  ParseJob job;
  job.text = text.c_str();
  if (opens.size() <= static_cast<std::size_t>(kMaxDepth)) {
    job.Run();
  } else {
    // TinyXML spends time in the square of the depth it reaches (each new element looks up its
    // document through all its ancestors), so a deep text is caught on a prefix first: cut before
    // a '<', the prefix is read as the whole text is up to there, with the same elements under
    // the same parents, so a prefix too deep means the text is too deep. Each prefix holds at
    // most kProbeStep more '<' than the last one found shallow, which bounds the depth any one
    // parse can reach.
    std::size_t probe = static_cast<std::size_t>(kMaxDepth) + 1;
    std::size_t shallow = 0;  // '<' in the longest prefix found no deeper than kMaxDepth
    for (;;) {
      const bool whole = probe >= opens.size();
      const std::size_t count = whole ? opens.size() : probe;
      const std::size_t cut = whole ? length : opens[probe];
      const char saved = text[cut];
      text[cut] = '\0';
      job = ParseJob{};
      job.text = text.c_str();
      job.keep = whole;
      // The '<' after the shallow prefix can each nest one level deeper, no more.
      const std::size_t levels =
          std::min(count, static_cast<std::size_t>(kMaxDepth) + (count - shallow));
      const bool ran = platform::RunOnOwnStack(StackFor(levels), RunJob, &job);
      text[cut] = saved;
      if (!ran) return Outcome::NoRoom;
      if (whole || job.outcome == Outcome::TooDeep) break;
      shallow = probe;
      probe += std::min(probe, kProbeStep);
    }
  }
  document_ = std::move(job.document);
  errorText_ = std::move(job.errorText);
  errorRow_ = job.errorRow;
  return job.outcome;
}

int CPDescriptionDocument::DepthOf(const TiXmlNode& top) {
  int deepest = 0;
  std::vector<std::pair<const TiXmlNode*, int>> pending{{&top, 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, depth);
    for (const TiXmlElement* child = node->FirstChildElement(); child;
         child = child->NextSiblingElement())
      pending.emplace_back(child, depth + 1);
  }
  return deepest;
}

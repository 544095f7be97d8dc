#include "Input/ActionTable.h"

#include <climits>

#include "Core/Log.h"
#include "Core/TextReader.h"
#include "Input/KeyNames.h"

namespace {

// The reader drops a line holding "//", "/*" or "*/" anywhere, quotes included.
bool HoldsCommentMark(const std::string& field) {
  return field.find("//") != std::string::npos || field.find("/*") != std::string::npos ||
         field.find("*/") != std::string::npos;
}

// Quoted only when the reader would otherwise split, unquote, trim or drop the field (a name of
// one blank would read back empty), so ordinary files keep their bytes. Inside the quotes each "/"
// and "*" stands bare between a closing and an opening quote, so no comment mark reaches the line.
void AppendField(std::string& out, const std::string& field) {
  const bool trimmed = !field.empty() && (IsSpaceChar(field.front()) || IsSpaceChar(field.back()));
  if (!trimmed && field.find_first_of(";\"") == std::string::npos && !HoldsCommentMark(field)) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    if (c == '/' || c == '*') {
      out += '"';
      out += c;
      out += '"';
      continue;
    }
    out += c;
  }
  out += '"';
}

}  // namespace

SPKeyBinding::SPKeyBinding(std::string keyName, std::string secondText, bool isNumbered)
    : key(std::move(keyName)), text(std::move(secondText)), bound(true), numbered(isNumbered) {
  if (numbered) {
    code = static_cast<std::uint8_t>(ParseLeadingInteger(key) & 0xFF);
  } else {
    int found = FindKeyCode(key);
    code = static_cast<std::uint8_t>(found < 0 ? 0 : found);
  }
}

void SPKeyBinding::Set(std::string keyName, std::string secondText) {
  int found = FindKeyCode(keyName);
  code = static_cast<std::uint8_t>(found < 0 ? 0 : found);
  key = std::move(keyName);
  text = std::move(secondText);
  bound = true;
}

long ParseLeadingInteger(const std::string& text) {
  constexpr long kLimit = INT_MAX;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > kLimit) value = kLimit;
  }
  return negative ? -value : value;
}

void CNActionTable::Clear() {
  keys_.fill(SPKeyBinding{});
  actions_.Clear();
  names_.clear();
  refused_.clear();
}

void CNActionTable::Parse(std::string_view text, bool report) {
  Clear();
  const bool whole = ForEachActionLine(
      text, [this, report](const ActionFields& fields) { AddLine(fields, report); });
  if (!whole && report)
    CPLog::Instance().Print(0,
                            "Actions: a line \"[]\" ends the reading, the lines after it are "
                            "dropped\n");
}

bool CNActionTable::AddLine(const ActionFields& fields, bool report) {
  const auto& [action, displayText, key, flag] = fields;
  if (flag == "true") {
    long number = ParseLeadingInteger(key);
    // A number the 8-bit code cannot hold would alias another control.
    if (number < 0 || number > kMaxControlNumber) {
      refused_.push_back({names_.size(), fields});
      if (report)
        CPLog::Instance().Print(0,
                                "Actions: %s = control %s is out of range (0 to %ld), the line "
                                "is kept but binds nothing\n",
                                action.c_str(), key.c_str(), kMaxControlNumber);
      return false;
    }
    actions_[action] = SPKeyBinding(key, displayText, true);
    names_.push_back(action);
    return true;
  }
  int code = FindKeyCode(key);
  if (code >= 0) {
    SPKeyBinding& binding = keys_[static_cast<std::size_t>(code)];
    binding.Set(key, action);
    binding.numbered = false;
  } else if (report) {
    CPLog::Instance().Print(0, "Actions: %s = %s is not a key name, the action has no key\n",
                            action.c_str(), key.c_str());
  }
  actions_[action] = SPKeyBinding(key, displayText, false);
  names_.push_back(action);
  return true;
}

std::string CNActionTable::Serialize() const {
  std::string out;
  const SPKeyBinding none;
  auto nextRefused = refused_.begin();
  // A refused line goes back as it was read (only exactly "true" is refused), so it reads the same.
  auto writeRefusedUpTo = [&](std::size_t listed) {
    for (; nextRefused != refused_.end() && nextRefused->before <= listed; ++nextRefused) {
      const ActionFields& fields = nextRefused->fields;
      for (std::size_t i = 0; i < 3; ++i) {
        AppendField(out, fields[i]);
        out += ';';
      }
      out += "true\r\n";
    }
  };
  for (std::size_t listed = 0; listed < names_.size(); ++listed) {
    writeRefusedUpTo(listed);
    const std::string& name = names_[listed];
    const SPKeyBinding* found = actions_.Find(name);
    const SPKeyBinding& entry = found ? *found : none;
    AppendField(out, name);
    out += ';';
    AppendField(out, entry.text);
    out += ';';
    if (entry.numbered)
      out += std::to_string(entry.code);
    else
      AppendField(out, entry.key);
    out += ';';
    out += entry.numbered ? "true" : "false";
    out += "\r\n";
  }
  writeRefusedUpTo(names_.size());
  return out;
}

void CNActionTable::SetAction(const std::string& displayText, const std::string& keyName) {
  bool released = false;
  actions_.ForEach([&](const std::string&, SPKeyBinding& entry) {
    if (released || entry.key != keyName) return;
    released = true;
    entry.code = 0;
    entry.key = kUndefinedKeyName;
    entry.bound = true;
    entry.numbered = false;
  });

  SPKeyBinding* target = nullptr;
  actions_.ForEach([&](const std::string&, SPKeyBinding& entry) {
    if (!target && entry.text == displayText) target = &entry;
  });
  if (!target) return;
  int code = FindKeyCode(keyName);
  if (code < 0) return;
  // A numbered entry is saved as its code; a code past the control range would be refused by the
  // next load and the action lost with it.
  if (target->numbered && code > kMaxControlNumber) return;
  target->key = keyName;
  target->code = static_cast<std::uint8_t>(code);
}

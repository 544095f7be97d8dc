#pragma once
// The action table: which key triggers which action, which action has which display text and
// key, and the order of the actions. "Actions.cfg" holds one line per action:
//   action name;display text;key name (or the control's number);"true" for a numbered control

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "Core/HashMap.h"
#include "Input/ActionsText.h"
#include "Input/KeyBinding.h"

class CNActionTable {
 public:
  static constexpr std::size_t kKeyCount = 256;
  // Numbered controls outside this range are refused: such a line binds nothing, is logged, and
  // is written back as it was read, in its place.
  static constexpr long kMaxControlNumber = 127;

  CNActionTable() = default;
  CNActionTable(const CNActionTable&) = delete;
  CNActionTable& operator=(const CNActionTable&) = delete;

  // Every key unbound; no actions.
  void Clear();
  // Rebuilds the table from the text of an actions file. With `report`, the log tells of every
  // line that binds no key or is refused, and of lines a "[]" line keeps from being read.
  void Parse(std::string_view text, bool report = true);
  // One line's fields (missing ones empty). False when the line was refused.
  bool AddLine(const ActionFields& fields, bool report = false);
  // The file's text: one "\r\n"-ended line per entry of the action list. A field that holds ";",
  // a double quote or a comment mark ("//", "/*", "*/"), or begins or ends with a blank, is
  // written quoted so that it reads back as it was.
  std::string Serialize() const;

  // Moves the key to the action with that display text, first taking it from the action that has
  // it (which keeps its text and becomes "undefined key"). Only the action map changes.
  void SetAction(const std::string& displayText, const std::string& keyName);

  const SPKeyBinding& KeyBinding(std::size_t code) const { return keys_[code]; }
  const SPKeyBinding* FindAction(std::string_view name) const { return actions_.Find(name); }
  const CPHashMap<SPKeyBinding>& Actions() const { return actions_; }
  // Action names in file order, duplicates included.
  const std::vector<std::string>& ActionNames() const { return names_; }

 private:
  struct RefusedLine {
    std::size_t before;  // how many entries of the action list come first
    ActionFields fields;
  };

  std::array<SPKeyBinding, kKeyCount> keys_{};
  std::vector<RefusedLine> refused_;
  CPHashMap<SPKeyBinding> actions_;
  std::vector<std::string> names_;
};

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "Core/Log.h"
#include "Input/ActionTable.h"
#include "Input/Input.h"
#include "Input/KeyNames.h"
#include "Platform/FileSystem/FileSystem.h"
#include "Platform/FileSystem/TempDataTree.h"

namespace {

// A comment, a key bound twice, an action listed twice, a numbered control, an unknown key
// name, CRLF line ends and a display text in code page 1251 ("Карта").
const std::string kFixture =
    "// controls of the test car\r\n"
    "forward;Accelerate;Up;false\r\n"
    "brake;Brake;Down;false\r\n"
    "fire;Fire;Space;false\r\n"
    "nitro;Nitro;Space;false\r\n"
    "brake;Brake hard;S;false\r\n"
    "gear;Gear;3;true\r\n"
    "horn;Horn;Hooter;false\r\n"
    "map;\xCA\xE0\xF0\xF2\xE0;M;false\r\n";

const std::string kFixtureSaved =
    "forward;Accelerate;Up;false\r\n"
    "brake;Brake hard;S;false\r\n"
    "fire;Fire;Space;false\r\n"
    "nitro;Nitro;Space;false\r\n"
    "brake;Brake hard;S;false\r\n"
    "gear;Gear;3;true\r\n"
    "horn;Horn;Hooter;false\r\n"
    "map;\xCA\xE0\xF0\xF2\xE0;M;false\r\n";

std::string ActionAt(const CNActionTable& table, const char* keyName) {
  const SPKeyBinding& binding = table.KeyBinding(static_cast<std::size_t>(FindKeyCode(keyName)));
  return binding.bound ? binding.text : "<unbound>";
}

TEST(ActionTable, FixtureLoadsAndSavesBackByteForByte) {
  CNActionTable table;
  table.Parse(kFixture);

  EXPECT_EQ(table.ActionNames(), (std::vector<std::string>{"forward", "brake", "fire", "nitro",
                                                           "brake", "gear", "horn", "map"}));
  EXPECT_EQ(table.Actions().Size(), 7u);
  // The later line wins the key; both actions stay.
  EXPECT_EQ(ActionAt(table, "Space"), "nitro");
  ASSERT_TRUE(table.FindAction("fire"));
  EXPECT_EQ(table.FindAction("fire")->key, "Space");
  // The map keeps the later line of an action, while the keys of both lines trigger it.
  EXPECT_EQ(table.FindAction("brake")->text, "Brake hard");
  EXPECT_EQ(ActionAt(table, "S"), "brake");
  EXPECT_EQ(ActionAt(table, "Down"), "brake");
  // A numbered control triggers no key.
  const SPKeyBinding* gear = table.FindAction("gear");
  ASSERT_TRUE(gear);
  EXPECT_TRUE(gear->numbered);
  EXPECT_EQ(gear->code, 3);
  EXPECT_EQ(ActionAt(table, "2"), "<unbound>");  // the key with code 3
  // An unknown key name still makes the action, with no key behind it.
  ASSERT_TRUE(table.FindAction("horn"));
  EXPECT_EQ(table.FindAction("horn")->key, "Hooter");
  for (std::size_t code = 0; code < CNActionTable::kKeyCount; ++code) {
    if (table.KeyBinding(code).bound) {
      EXPECT_NE(table.KeyBinding(code).text, "horn");
    }
  }
  EXPECT_EQ(table.FindAction("map")->text, "\xCA\xE0\xF0\xF2\xE0");
  EXPECT_EQ(table.KeyBinding(200).code, 200);
  EXPECT_FALSE(table.KeyBinding(200).numbered);

  EXPECT_EQ(table.Serialize(), kFixtureSaved);
  CNActionTable again;
  again.Parse(table.Serialize());
  EXPECT_EQ(again.Serialize(), kFixtureSaved);
}

TEST(ActionTable, MissingFieldsReadEmptyAndBlankTextsClearTheTable) {
  CNActionTable table;
  table.Parse("look\n\n   \t\r\n");
  ASSERT_EQ(table.ActionNames().size(), 1u);
  EXPECT_EQ(table.FindAction("look")->key, "");
  EXPECT_EQ(table.Serialize(), "look;;;false\r\n");
  table.Parse("");
  EXPECT_TRUE(table.ActionNames().empty());
  EXPECT_EQ(table.Actions().Size(), 0u);
}

// Fields the reader would split or unquote go out quoted; the ";" key survives a save and reload.
TEST(ActionTable, SemicolonAndQuotesSurviveARoundTrip) {
  CNActionTable table;
  table.Parse("fire;Fire;Space;false\r\nsay;\"Say \"\"hi\"\"; now\";Y;false\r\n");
  EXPECT_EQ(table.FindAction("say")->text, "Say \"hi\"; now");
  table.SetAction("Fire", ";");
  std::string saved = table.Serialize();
  EXPECT_EQ(saved, "fire;Fire;\";\";false\r\nsay;\"Say \"\"hi\"\"; now\";Y;false\r\n");
  table.Parse(saved);
  EXPECT_EQ(ActionAt(table, ";"), "fire");
  EXPECT_EQ(table.FindAction("fire")->key, ";");
  EXPECT_EQ(table.FindAction("say")->text, "Say \"hi\"; now");
  EXPECT_EQ(table.Serialize(), saved);
}

// Every table that loads writes back and reloads to the same table: names of one blank, empty
// fields, quotes, separators, brackets, comment marks that only quotes kept apart, and code page
// 1251 bytes.
TEST(ActionTable, AwkwardFieldsSurviveASaveAndReload) {
  const std::string awkward =
      "\" \";Blank name;W;false\r\n"
      "blank text; ;A;false\r\n"
      "blank key;Key; ;false\r\n"
      ";Nameless;E;false\r\n"
      "lonely\r\n"
      "\"semi;colon\";\"say \"\"hi\"\"\";S;false\r\n"
      "[bracket;text];D;false\r\n"
      "slash/;*star;F;false\r\n"
      "\"*\"/\"comment\"/\"*\";Marks;G;false\r\n"
      "joy;Joystick 3;3;true\r\n"
      "\xCA\xE0\xF0\xF2\xE0;\xEA;M;false\r\n";
  CNActionTable loaded, reloaded;
  loaded.Parse(awkward);
  ASSERT_EQ(loaded.ActionNames().size(), 11u);
  EXPECT_EQ(loaded.ActionNames()[0], " ");
  EXPECT_EQ(loaded.ActionNames()[8], "*/comment/*");
  const std::string saved = loaded.Serialize();
  reloaded.Parse(saved);
  EXPECT_EQ(reloaded.ActionNames(), loaded.ActionNames());
  for (const std::string& name : loaded.ActionNames()) {
    SCOPED_TRACE(name);
    const SPKeyBinding* before = loaded.FindAction(name);
    const SPKeyBinding* after = reloaded.FindAction(name);
    ASSERT_TRUE(before && after);
    EXPECT_EQ(after->key, before->key);
    EXPECT_EQ(after->text, before->text);
    EXPECT_EQ(after->code, before->code);
    EXPECT_EQ(after->numbered, before->numbered);
  }
  for (std::size_t code = 0; code < CNActionTable::kKeyCount; ++code) {
    EXPECT_EQ(reloaded.KeyBinding(code).bound, loaded.KeyBinding(code).bound) << code;
    EXPECT_EQ(reloaded.KeyBinding(code).text, loaded.KeyBinding(code).text) << code;
  }
  EXPECT_EQ(reloaded.Serialize(), saved);
}

// Lines the table cannot use are told, each in a log line; a refused control is written back
// in its place, as it was read, so the file loses nothing.
TEST(ActionTable, NumberedControlsOutsideTheRangeAreRefusedLoggedAndKept) {
  const std::string text =
      "a;A;0;true\r\n"
      "b;B;127;true\r\n"
      "c;C;128;true\r\n"
      "d;D;300;true\r\n"
      "e;E;-1;true\r\n"
      "f;\"F;x\";99999999999999999999;true\r\n"
      "g;G;Q;false\r\n"
      "h;H;Hooter;false\r\n"
      "i;I;-7;true\r\n";
  std::string logged;
  CPLog::Instance().SetSink([&](int, const std::string& line) { logged += line; });
  CNActionTable table;
  table.Parse(text);
  EXPECT_EQ(logged,
            "Actions: c = control 128 is out of range (0 to 127), the line is kept but binds "
            "nothing\n"
            "Actions: d = control 300 is out of range (0 to 127), the line is kept but binds "
            "nothing\n"
            "Actions: e = control -1 is out of range (0 to 127), the line is kept but binds "
            "nothing\n"
            "Actions: f = control 99999999999999999999 is out of range (0 to 127), the line is "
            "kept but binds nothing\n"
            "Actions: h = Hooter is not a key name, the action has no key\n"
            "Actions: i = control -7 is out of range (0 to 127), the line is kept but binds "
            "nothing\n");
  EXPECT_EQ(table.ActionNames(), (std::vector<std::string>{"a", "b", "g", "h"}));
  EXPECT_EQ(table.FindAction("b")->code, 127);
  EXPECT_FALSE(table.FindAction("c"));
  for (std::size_t code = 0; code < CNActionTable::kKeyCount; ++code) {
    if (table.KeyBinding(code).bound) {
      EXPECT_EQ(table.KeyBinding(code).text, "g") << code;
    }
  }
  // Saved, the file has every line in its order; read again, the same lines are refused.
  const std::string saved = table.Serialize();
  EXPECT_EQ(saved, text);
  logged.clear();
  CNActionTable again;
  again.Parse(saved);
  EXPECT_EQ(again.ActionNames(), table.ActionNames());
  EXPECT_EQ(again.Serialize(), text);
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 6);
  // A rebuild that is no read of the file tells nothing again.
  logged.clear();
  again.Parse(saved, false);
  EXPECT_EQ(logged, "");
  CPLog::Instance().Reset();

  // Only exactly "true" makes a numbered line.
  table.Parse("g;G;Q;TRUE\r\n");
  EXPECT_FALSE(table.FindAction("g")->numbered);
  EXPECT_EQ(ActionAt(table, "Q"), "g");
}

// The reading stops at a "[]" line; what follows cannot be kept, and the log says so.
TEST(ActionTable, LinesAfterAnEmptyHeadingAreToldAsDropped) {
  std::string logged;
  CPLog::Instance().SetSink([&](int, const std::string& line) { logged += line; });
  CNActionTable table;
  table.Parse("fire;Fire;Space;false\r\n[]\r\nnitro;Nitro;N;false\r\n");
  EXPECT_EQ(table.ActionNames(), std::vector<std::string>{"fire"});
  EXPECT_EQ(logged, "Actions: a line \"[]\" ends the reading, the lines after it are dropped\n");
  logged.clear();
  table.Parse("fire;Fire;Space;false\r\n// the end\r\n\r\n");
  EXPECT_EQ(logged, "");
  CPLog::Instance().Reset();
}

TEST(ActionTable, SetActionCases) {
  const std::string text =
      "fire;Fire;Space;false\r\n"
      "jump;Jump;J;false\r\n"
      "gear;Gear;3;true\r\n";
  {
    // The key moves: the old holder keeps its text on "undefined key"; keys change only later.
    CNActionTable table;
    table.Parse(text);
    table.SetAction("Jump", "Space");
    EXPECT_EQ(table.FindAction("fire")->key, "undefined key");
    EXPECT_EQ(table.FindAction("fire")->text, "Fire");
    EXPECT_EQ(table.FindAction("jump")->key, "Space");
    EXPECT_EQ(table.FindAction("jump")->code, 57);
    EXPECT_EQ(ActionAt(table, "Space"), "fire");
    table.Parse(table.Serialize());
    EXPECT_EQ(ActionAt(table, "Space"), "jump");
    EXPECT_EQ(ActionAt(table, "J"), "<unbound>");
  }
  {
    // No action has the text: the key is still taken from its holder, and nothing gets it.
    CNActionTable table;
    table.Parse(text);
    table.SetAction("Dance", "Space");
    EXPECT_EQ(table.FindAction("fire")->key, "undefined key");
    EXPECT_EQ(table.FindAction("jump")->key, "J");
  }
  {
    // A key name that is not a key binds nothing.
    CNActionTable table;
    table.Parse(text);
    table.SetAction("Jump", "Hooter");
    EXPECT_EQ(table.FindAction("jump")->key, "J");
    EXPECT_EQ(table.FindAction("fire")->key, "Space");
  }
  {
    // A numbered entry keeps its flag when rebound to a key.
    CNActionTable table;
    table.Parse(text);
    table.SetAction("Gear", "G");
    EXPECT_EQ(table.FindAction("gear")->key, "G");
    EXPECT_TRUE(table.FindAction("gear")->numbered);
  }
  {
    // A numbered entry takes no key whose code a load would refuse as a control number: the
    // action survives the save and reload.
    CNActionTable table;
    table.Parse(text);
    table.SetAction("Gear", "Up");
    EXPECT_EQ(table.FindAction("gear")->key, "3");
    EXPECT_EQ(table.FindAction("gear")->code, 3);
    table.Parse(table.Serialize());
    EXPECT_EQ(table.ActionNames(), (std::vector<std::string>{"fire", "jump", "gear"}));
    ASSERT_TRUE(table.FindAction("gear"));
    EXPECT_EQ(table.FindAction("gear")->code, 3);
  }
}

class ActionsFileTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::ResetFileSystemForTests(); }
  platform::TempDataTree tree_;
};

TEST_F(ActionsFileTest, LoadSaveAndUpdateThroughTheFile) {
  ASSERT_TRUE(tree_.WriteFile("actions.cfg", kFixture));  // found whatever the case
  CNInput input;
  EXPECT_FALSE(input.ActionsLoaded());
  ASSERT_EQ(input.LoadActions(kActionsFileName), S_OK);
  ASSERT_EQ(input.SaveActions(), S_OK);
  EXPECT_EQ(tree_.ReadFile("actions.cfg"), kFixtureSaved);
  EXPECT_EQ(tree_.Names(), std::vector<std::string>{"actions.cfg"});

  // A missing file fails and leaves the table as it was.
  EXPECT_TRUE(FAILED(input.LoadActions("Data\\none.cfg")));
  EXPECT_EQ(input.Actions().ActionNames().size(), 8u);

  // Down triggers "brake" through the first brake line, but the map holds the later one (S): no
  // entry gives Down up, and after the update the keys follow the map alone.
  input.SetAction("Fire", "Down");
  EXPECT_EQ(input.Actions().KeyBinding(208).text, "brake");
  input.UpdateActions();
  EXPECT_EQ(input.Actions().KeyBinding(208).text, "fire");
  EXPECT_EQ(input.Actions().KeyBinding(31).text, "brake");
  std::string saved = *tree_.ReadFile("actions.cfg");
  EXPECT_NE(saved.find("fire;Fire;Down;false\r\n"), std::string::npos);
  EXPECT_NE(saved.find("brake;Brake hard;S;false\r\n"), std::string::npos);
  input.SetAction("Accelerate", "S");
  input.UpdateActions();
  EXPECT_NE(tree_.ReadFile("actions.cfg")->find("brake;Brake hard;undefined key;false\r\n"),
            std::string::npos);
  EXPECT_EQ(input.Actions().KeyBinding(31).text, "forward");
  EXPECT_FALSE(input.Actions().KeyBinding(200).bound);
}

TEST_F(ActionsFileTest, FailedSaveKeepsTheBindingsSetInMemory) {
  ASSERT_TRUE(tree_.WriteFile("Actions.cfg", kFixtureSaved));
  CNInput input;
  ASSERT_EQ(input.LoadActions(kActionsFileName), S_OK);
  input.SetAction("Fire", "Down");
  std::string logged;
  CPLog::Instance().SetSink([&](int, const std::string& text) { logged += text; });
  platform::InjectWriteFault(platform::WriteFault::RenameFails);
  input.UpdateActions();
  EXPECT_EQ(input.Actions().KeyBinding(208).text, "fire");
  EXPECT_EQ(input.Actions().FindAction("fire")->key, "Down");
  EXPECT_EQ(tree_.ReadFile("Actions.cfg"), kFixtureSaved);
  // Told: logged, and sent to the main script when there is one.
  EXPECT_EQ(logged, "Actions.cfg could not be written\n");
  platform::InjectWriteFault(platform::WriteFault::CreateFails);
  EXPECT_TRUE(FAILED(input.SaveActions()));
  CPLog::Instance().Reset();
}

// A control the table refuses survives the game: the file written at exit still has its line,
// in its place, and the table changed around it.
TEST_F(ActionsFileTest, ARefusedControlIsInTheFileWrittenAtExit) {
  ASSERT_TRUE(tree_.WriteFile("Actions.cfg",
                              "fire;Fire;Space;false\r\nstick;Stick;200;true\r\njump;Jump;J;"
                              "false\r\n"));
  CNInput input;
  ASSERT_EQ(input.LoadActions(kActionsFileName), S_OK);
  input.SetAction("Jump", "K");
  input.UpdateActions();
  input.SaveActionsAtExit();
  EXPECT_EQ(tree_.ReadFile("Actions.cfg"),
            "fire;Fire;Space;false\r\nstick;Stick;200;true\r\njump;Jump;K;false\r\n");
  EXPECT_EQ(input.Actions().ActionNames(), (std::vector<std::string>{"fire", "jump"}));
}

TEST_F(ActionsFileTest, ExitSaveOnlyAfterALoad) {
  {
    CNInput input;
    input.SaveActionsAtExit();
    EXPECT_FALSE(tree_.ReadFile("Actions.cfg"));
  }
  ASSERT_TRUE(tree_.WriteFile("Actions.cfg", "fire;Fire;Space;false\n"));
  CNInput input;
  ASSERT_EQ(input.LoadActions(kActionsFileName), S_OK);
  input.SaveActionsAtExit();
  EXPECT_EQ(tree_.ReadFile("Actions.cfg"), "fire;Fire;Space;false\r\n");
}

}  // namespace

namespace {

// The demo's bindings name real keys, and the save at exit writes the file back unchanged.
TEST(DemoActions, EveryKeyIsKnownAndTheFileSavesBackUnchanged) {
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  ASSERT_TRUE(source);
  std::vector<std::uint8_t> bytes;
  ASSERT_EQ(platform::ReadWholeFile(std::string(source) + "/demo/Actions.cfg", bytes),
            platform::ReadStatus::Ok);
  std::string text(bytes.begin(), bytes.end());
  CNActionTable table;
  table.Parse(text);
  EXPECT_FALSE(table.ActionNames().empty());
  for (const std::string& name : table.ActionNames()) {
    const SPKeyBinding* entry = table.FindAction(name);
    ASSERT_TRUE(entry);
    EXPECT_GT(FindKeyCode(entry->key), 0) << name;
  }
  EXPECT_EQ(table.Serialize(), text);
}

}  // namespace

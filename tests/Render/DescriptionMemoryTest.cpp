// A description read while memory runs out: whichever allocation of the reader fails, the text is
// refused with nothing kept and nothing lost, and the game object logs it and goes on. Operator
// new is replaced in this executable alone, so that a test can make an allocation fail.
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "Core/Log.h"
#include "Render/DescriptionDocument.h"
#include "Render/GameObjectTestUtil.h"

namespace {

// The allocation to fail, counted from when it is set (0: none), and the size from which every
// allocation fails (0: none).
thread_local long long g_allocationsToFail = 0;
thread_local std::size_t g_failFromBytes = 0;

// Fails one allocation (the nth from now), or every allocation of at least the given bytes.
struct FailingAllocations {
  static FailingAllocations Nth(long long nth) { return FailingAllocations(nth, 0); }
  static FailingAllocations FromBytes(std::size_t bytes) { return FailingAllocations(0, bytes); }
  ~FailingAllocations() {
    g_allocationsToFail = 0;
    g_failFromBytes = 0;
  }
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
  // Whether the nth allocation came while it lived.
  static bool Reached() { return g_allocationsToFail < 0; }

 private:
  FailingAllocations(long long nth, std::size_t bytes) {
    g_allocationsToFail = nth;
    g_failFromBytes = bytes;
  }
};

}  // namespace

// GCC takes free() in a replaced operator delete for a mismatch with operator new.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  const bool nth = g_allocationsToFail > 0 && --g_allocationsToFail == 0;
  if (nth) g_allocationsToFail = -1;
  if (nth || (g_failFromBytes && size >= g_failFromBytes)) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

using Outcome = CPDescriptionDocument::Outcome;

// Every kind of value the reader keeps, and an element with enough attributes that their names
// go through a hash table that grows three times.
std::string RichDescription() {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- a car -->\n<car name=\"a &amp; b\">\n"
      "  <physics mass=1200><![CDATA[ raw <text> ]]>spoke &#x43; rim</physics>\n  <wheels";
  for (int i = 0; i < 300; ++i) text += " w" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  return text + "/>\n  text\n</car>\n";
}

TEST(DescriptionMemoryTest, AFailedAllocationAnywhereRefusesTheTextAndKeepsNothing) {
  const std::string text = RichDescription();
  CPDescriptionDocument document;
  ASSERT_EQ(document.Parse(text), Outcome::Read);
  const int depth = document.Depth();
  int refused = 0;
  for (long long nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    Outcome outcome;
    bool reached = false;
    {
      const FailingAllocations failing = FailingAllocations::Nth(nth);
      outcome = document.Parse(text, "rich.xml");
      reached = FailingAllocations::Reached();
    }
    if (!reached) {
      // Past the reader's last allocation: read as without the failures.
      ASSERT_EQ(outcome, Outcome::Read);
      EXPECT_EQ(document.Depth(), depth);
      break;
    }
    ASSERT_EQ(outcome, Outcome::NoMemory);
    EXPECT_EQ(document.RootElement(), nullptr);
    EXPECT_EQ(document.Depth(), 0);
    EXPECT_EQ(document.ErrorText(), "");
    EXPECT_EQ(document.Name(), "rich.xml");
    ++refused;
  }
  // Storage, its three arrays, the stacks and the name table each allocate at least once.
  EXPECT_GE(refused, 8);
}

using DescriptionMemoryGameObjectTest = GameObjectFixture;

TEST_F(DescriptionMemoryGameObjectTest, ADescriptionThatDoesNotFitIsLoggedAndNoneIsUsed) {
  // The text's own buffer (64 KB) is read; the tree's nodes (about 10 bytes for each byte of this
  // text) find no room.
  std::string text = "<car>";
  while (text.size() < (64 << 10) - 6) text += "<b/>x";
  text += "</car>";
  ASSERT_TRUE(tree.WriteFile("Data/Descriptions/dense.xml", text));
  CPGameObject* object = Make("car");
  object->descriptionName = "dense.xml";
  std::vector<std::string> lines;
  CPLog::Instance().SetSink([&lines](int, const std::string& line) { lines.push_back(line); });
  bool loaded = true;
  {
    const FailingAllocations failing = FailingAllocations::FromBytes(text.size() + 1);
    loaded = object->LoadDescription();
  }
  CPLog::Instance().Reset();
  EXPECT_FALSE(loaded);
  EXPECT_EQ(object->GetDescription().RootElement(), nullptr);
  EXPECT_EQ(lines, std::vector<std::string>{
                       "description dense.xml does not fit in the memory left, none is used"});
  // With the memory back, the same description reads.
  EXPECT_TRUE(object->LoadDescription());
  EXPECT_NE(object->GetDescription().RootElement(), nullptr);

  // No room even for the file's own bytes: it reads as an unreadable file.
  lines.clear();
  CPLog::Instance().SetSink([&lines](int, const std::string& line) { lines.push_back(line); });
  {
    const FailingAllocations failing = FailingAllocations::FromBytes(text.size());
    loaded = object->LoadDescription();
  }
  CPLog::Instance().Reset();
  EXPECT_FALSE(loaded);
  EXPECT_EQ(lines, std::vector<std::string>{"description dense.xml cannot be read, none is used"});
}

}  // namespace

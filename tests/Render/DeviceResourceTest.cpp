#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Render/DeviceResource.h"

namespace {

// Writes "<name> lost" / "<name> reset" into a shared journal.
class Recorder : public CPDeviceResource {
 public:
  Recorder(std::string name, std::vector<std::string>& journal)
      : name_(std::move(name)), journal_(journal) {}
  void OnLostDevice() override { journal_.push_back(name_ + " lost"); }
  void OnResetDevice() override { journal_.push_back(name_ + " reset"); }

 private:
  std::string name_;
  std::vector<std::string>& journal_;
};

TEST(DeviceResource, BroadcastsDoNothingWithoutResources) {
  ASSERT_EQ(CPDeviceResource::Count(), 0u);
  CPDeviceResource::LostAll();
  CPDeviceResource::ResetAll();
  EXPECT_EQ(CPDeviceResource::Count(), 0u);
}

TEST(DeviceResource, BroadcastsReachLiveResourcesInConstructionOrder) {
  std::vector<std::string> journal;
  auto a = std::make_unique<Recorder>("a", journal);
  auto b = std::make_unique<Recorder>("b", journal);
  auto c = std::make_unique<Recorder>("c", journal);
  EXPECT_EQ(CPDeviceResource::Count(), 3u);

  CPDeviceResource::LostAll();
  // Destroyed between the two broadcasts: it gets no "reset", and the list stays whole around it.
  b.reset();
  CPDeviceResource::ResetAll();
  EXPECT_EQ(journal,
            (std::vector<std::string>{"a lost", "b lost", "c lost", "a reset", "c reset"}));

  // The first and the last leave too; a newcomer goes to the end.
  a.reset();
  auto d = std::make_unique<Recorder>("d", journal);
  c.reset();
  journal.clear();
  CPDeviceResource::LostAll();
  EXPECT_EQ(journal, (std::vector<std::string>{"d lost"}));
  d.reset();
  EXPECT_EQ(CPDeviceResource::Count(), 0u);
}

TEST(DeviceResource, AResourceMayDeleteItselfDuringABroadcast) {
  struct SelfDeleting : CPDeviceResource {
    void OnLostDevice() override { delete this; }
  };
  std::vector<std::string> journal;
  new SelfDeleting();
  Recorder after("after", journal);
  CPDeviceResource::LostAll();
  EXPECT_EQ(journal, (std::vector<std::string>{"after lost"}));
  EXPECT_EQ(CPDeviceResource::Count(), 1u);
}

}  // namespace

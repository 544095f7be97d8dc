/*
 * Fixes the unusual counting rules of CPRefObject and CPRefPtr: one Release sets the count to zero
 * however high it was, and reaching zero does not destroy the object. Deletion is a separate
 * matter, done by an explicit delete or by the keep-alive list, which the last tests cover. Probes
 * report destruction and the order of count calls.
 */
#include <gtest/gtest.h>

#include "Core/KeepAlive.h"
#include "Core/RefObject.h"

namespace {

struct RefProbe : CPRefObject {
  // A null flag is allowed; the destructor then reports nothing.
  explicit RefProbe(bool* destroyed = nullptr) : destroyed(destroyed) {}
  ~RefProbe() override {
    if (destroyed) *destroyed = true;
  }
  CP_OBJECT_SIZE(RefProbe)
  std::string TypeName() const override { return "Probe"; }
  bool* destroyed;
  int payload = 42;
};

// Records the order of the count operations a pointer performs.
struct OrderProbe : CPRefObject {
  OrderProbe(std::string name, std::vector<std::string>* log) : name(std::move(name)), log(log) {}
  // Each entry is written after the base class has changed the count, and the log must outlive the
  // probe.
  void AddRef() override {
    CPRefObject::AddRef();
    log->push_back("add " + name);
  }
  void Release() override {
    CPRefObject::Release();
    log->push_back("release " + name);
  }
  CP_OBJECT_SIZE(OrderProbe)
  std::string TypeName() const override { return "OrderProbe"; }
  std::string name;
  std::vector<std::string>* log;
};

TEST(RefObject, CountRisesAndReleaseZeroesWithoutDestroying) {
  bool destroyed = false;
  auto* object = new RefProbe(&destroyed);
  EXPECT_EQ(object->RefCount(), 0);
  object->AddRef();
  object->AddRef();
  object->AddRef();
  EXPECT_EQ(object->RefCount(), 3);
  object->Release();
  // One Release takes the count from 3 straight to 0, and a further one at 0 is harmless to the
  // object.
  EXPECT_EQ(object->RefCount(), 0);
  object->Release();
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(object->payload, 42);
  delete object;
  EXPECT_TRUE(destroyed);
}

TEST(RefObject, PointerDestructionNeverDeletes) {
  bool destroyed = false;
  // The object lives on the stack, so a pointer that deleted it would break the test outright.
  RefProbe object(&destroyed);
  for (int i = 0; i < 4; ++i) object.AddRef();
  {
    CPRefPtr<RefProbe> p(&object);
    EXPECT_EQ(object.RefCount(), 5);
  }
  // Four references plus the pointer's own make 5; its destruction leaves 0, not 4.
  EXPECT_EQ(object.RefCount(), 0);
  EXPECT_FALSE(destroyed);
}

TEST(RefObject, AssignmentReleasesThenStoresThenAdds) {
  std::vector<std::string> log;
  OrderProbe a("a", &log), b("b", &log);
  CPRefPtr<OrderProbe> p(&a);
  // Drops the "add a" entry written when the pointer was constructed.
  log.clear();
  p = &b;
  EXPECT_EQ(log, (std::vector<std::string>{"release a", "add b"}));
  EXPECT_EQ(p.Get(), &b);

  // Self-assignment: release first, so the count ends at 1.
  b.AddRef();
  b.AddRef();
  log.clear();
  // The count is 3 here, one from p and two added by hand. Release sets it to 0 and AddRef makes
  // it 1, so the extra references are lost.
  p = p;
  EXPECT_EQ(log, (std::vector<std::string>{"release b", "add b"}));
  EXPECT_EQ(b.RefCount(), 1);
  EXPECT_EQ(p.Get(), &b);

  p = nullptr;
  EXPECT_EQ(b.RefCount(), 0);
  EXPECT_FALSE(p);
}

TEST(RefObject, NullIsAcceptedEverywhere) {
  CPRefPtr<RefProbe> empty;
  CPRefPtr<RefProbe> copy(empty);
  copy = empty;
  // The cast selects assignment from a raw pointer that happens to be null.
  copy = static_cast<RefProbe*>(nullptr);
  EXPECT_EQ(copy.Get(), nullptr);
}

TEST(RefObject, ObjectSizeIsTheDefiningClass) {
  // Derived does not use CP_OBJECT_SIZE itself, so it inherits the size of RefProbe although its
  // four doubles make it larger.
  struct Derived : RefProbe {
    double extra[4] = {};
  };
  Derived d;
  EXPECT_EQ(d.ObjectSize(), sizeof(RefProbe));
}

TEST(KeepAlive, AnObjectKeptTwiceIsDeletedOnceInTheOrderOfItsFirstKeep) {
  std::vector<std::string> order;
  struct Named : CPRefObject {
    Named(std::string name, std::vector<std::string>* order)
        : name(std::move(name)), order(order) {}
    ~Named() override { order->push_back(name); }
    CP_OBJECT_SIZE(Named)
    std::string TypeName() const override { return "Named"; }
    std::string name;
    std::vector<std::string>* order;
  };
  auto* tree = new Named("tree", &order);
  auto* other = new Named("other", &order);
  KeepUntilExit(tree);
  KeepUntilExit(other);
  KeepUntilExit(tree);  // a loaded model its user keeps as well
  DeleteKeptObjects();
  // The second keep of "tree" neither adds an entry nor moves it behind "other".
  EXPECT_EQ(order, (std::vector<std::string>{"tree", "other"}));
}

}  // namespace

namespace {

// A loader and its caller may both keep an object: it is still deleted once.
struct Counted : CPRefObject {
  // Holds a reference to the caller's counter, which must therefore outlive the object.
  explicit Counted(int& counter) : count(counter) {}
  ~Counted() override { ++count; }
  CP_OBJECT_SIZE(Counted)
  std::string TypeName() const override { return "Counted"; }
  int& count;
};

TEST(KeepAlive, AnObjectKeptTwiceIsDeletedOnce) {
  int deleted = 0;
  auto* object = new Counted(deleted);
  KeepUntilExit(object);
  KeepUntilExit(object);
  DeleteKeptObjects();
  EXPECT_EQ(deleted, 1);
  // After the sweep the same object may be kept anew.
  auto* again = new Counted(deleted);
  // The allocator may hand out the first object's address again. A record left over from the sweep
  // would make this keep look like a duplicate, and the count would stay at 1.
  KeepUntilExit(again);
  DeleteKeptObjects();
  EXPECT_EQ(deleted, 2);
}

}  // namespace

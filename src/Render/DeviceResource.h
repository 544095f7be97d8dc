#pragma once
// Objects that hold device state which a lost device destroys. Every instance is linked into one
// program-wide list from construction to destruction; the renderer's reset tells all of them
// "lost" before the device is reset and "reset" after it came back, in construction order.

#include <cstddef>

class CPDeviceResource {
 public:
  CPDeviceResource();
  virtual ~CPDeviceResource();
  CPDeviceResource(const CPDeviceResource&) = delete;
  CPDeviceResource& operator=(const CPDeviceResource&) = delete;

  virtual void OnLostDevice() {}
  virtual void OnResetDevice() {}

  static void LostAll();
  static void ResetAll();
  // Number of live resources (diagnostics and tests).
  static std::size_t Count();

 private:
  struct List {
    CPDeviceResource* first = nullptr;
    CPDeviceResource* last = nullptr;
  };
  // Not owning; empty again once every resource is gone, so tests need no reset.
  static List All;

  template <typename Call>
  static void Broadcast(Call call);

  CPDeviceResource* previous_ = nullptr;
  CPDeviceResource* next_ = nullptr;
};

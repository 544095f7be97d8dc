/*
 * Keeps live device resources in a doubly linked list whose links sit inside the objects, so
 * joining and leaving take constant time and allocate nothing, and walks that list to pass on
 * device loss and reset.
 */
#include "Render/DeviceResource.h"

// Constant-initialised to two null pointers, so a resource with static storage can link itself in
// before other globals are constructed.
CPDeviceResource::List CPDeviceResource::All;

CPDeviceResource::CPDeviceResource() {
  previous_ = All.last;
  if (All.last)
    All.last->next_ = this;
  else
    All.first = this;
  All.last = this;
}

CPDeviceResource::~CPDeviceResource() {
  if (previous_)
    previous_->next_ = next_;
  else
    All.first = next_;
  if (next_)
    next_->previous_ = previous_;
  else
    All.last = previous_;
}

template <typename Call>
void CPDeviceResource::Broadcast(Call call) {
  // The successor is taken first, so a resource may delete itself from its own handler.
  for (CPDeviceResource* resource = All.first; resource;) {
    CPDeviceResource* next = resource->next_;
    call(*resource);
    resource = next;
  }
}

void CPDeviceResource::LostAll() {
  Broadcast([](CPDeviceResource& resource) { resource.OnLostDevice(); });
}

void CPDeviceResource::ResetAll() {
  Broadcast([](CPDeviceResource& resource) { resource.OnResetDevice(); });
}

std::size_t CPDeviceResource::Count() {
  std::size_t count = 0;
  for (const CPDeviceResource* resource = All.first; resource; resource = resource->next_) ++count;
  return count;
}

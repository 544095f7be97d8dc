/*
 * Steps through the entries matching pattern_, from a list that FindFirst takes once and FindNext
 * only walks.
 */
#include "Files/FileFinder.h"

HRESULT CPFileFinder::FindFirst() {
  entries_ = platform::FindEntries(pattern_);
  current_ = 0;
  name_.clear();
  if (entries_.empty()) return E_FAIL;
  name_ = entries_.front().name;
  return S_OK;
}

bool CPFileFinder::FindNext() {
  if (current_ >= entries_.size() || current_ + 1 >= entries_.size()) {
    // Parking current_ at the end keeps further calls false until FindFirst runs again.
    current_ = entries_.size();
    name_.clear();
    return false;
  }
  name_ = entries_[++current_].name;
  return true;
}

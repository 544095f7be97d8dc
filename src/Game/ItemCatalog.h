#pragma once
// The shop's item catalogues: one per item kind, each a name-keyed map of records and the ordered
// list the shop walks. Every record begins with the string-table key of its displayed name and its
// price and ends with the key of its description and the mission that unlocks it; between them
// each kind holds its own numbers, which Numbers() exposes in their stored order (the order the
// data file and the scripts use).

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "Core/HashMap.h"
#include "Core/Log.h"

struct CPWeaponInfo {
  std::string nameKey;
  std::int32_t price = 0;
  std::int32_t projectilesPerShot = 0;
  float number2 = 0.0f;
  std::int32_t number3 = 0;
  float damage = 0.0f;
  float number5 = 0.0f;
  std::int32_t shotsPerLoad = 0;
  float shotsPerSecond = 0.0f;
  float number8 = 0.0f;
  std::string textKey;
  std::int32_t unlockMission = 0;

  auto Numbers() {
    return std::tie(projectilesPerShot, number2, number3, damage, number5, shotsPerLoad,
                    shotsPerSecond, number8);
  }
  auto Numbers() const {
    return std::tie(projectilesPerShot, number2, number3, damage, number5, shotsPerLoad,
                    shotsPerSecond, number8);
  }
};

struct CPMineInfo {
  std::string nameKey;
  std::int32_t price = 0;
  std::int32_t number1 = 0;
  float number2 = 0.0f;
  float number3 = 0.0f;
  std::int32_t number4 = 0;
  float number5 = 0.0f;
  float number6 = 0.0f;
  float number7 = 0.0f;
  std::string textKey;
  std::int32_t unlockMission = 0;

  auto Numbers() { return std::tie(number1, number2, number3, number4, number5, number6, number7); }
  auto Numbers() const {
    return std::tie(number1, number2, number3, number4, number5, number6, number7);
  }
};

struct CPSuperWeaponInfo {
  std::string nameKey;
  std::int32_t price = 0;
  std::string textKey;
  std::int32_t unlockMission = 0;

  auto Numbers() { return std::tie(); }
  auto Numbers() const { return std::tie(); }
};

// Bumpers, equipment and armour hold one number each.
struct CPSingleValueInfo {
  std::string nameKey;
  std::int32_t price = 0;
  float value = 0.0f;
  std::string textKey;
  std::int32_t unlockMission = 0;

  auto Numbers() { return std::tie(value); }
  auto Numbers() const { return std::tie(value); }
};
struct CPBumperInfo : CPSingleValueInfo {};
struct CPEquipmentInfo : CPSingleValueInfo {};
struct CPArmorInfo : CPSingleValueInfo {};

struct CPEngineInfo {
  std::string nameKey;
  std::int32_t price = 0;
  float number1 = 0.0f;
  float number2 = 0.0f;
  float number3 = 0.0f;
  float heatingRate = 0.0f;  // engine heat gained per second at throttle
  float coolingRate = 0.0f;  // engine heat lost per second without
  std::string textKey;
  std::int32_t unlockMission = 0;

  auto Numbers() { return std::tie(number1, number2, number3, heatingRate, coolingRate); }
  auto Numbers() const { return std::tie(number1, number2, number3, heatingRate, coolingRate); }
};

template <typename Record>
struct CPShopEntry {
  std::string name;
  Record record;
};

template <typename Record>
class CPItemCatalog {
 public:
  // kind names the catalogue in log lines ("weapon").
  explicit CPItemCatalog(const char* kind) : kind_(kind) {}

  // Adds the item at the end of the shop list, or replaces the record of a name already there
  // (in the map and in place in the list).
  void Set(const std::string& name, const Record& record) {
    if (Record* stored = items.Find(name)) {
      *stored = record;
      for (CPShopEntry<Record>& entry : shopList)
        if (entry.name == name) entry.record = record;
      return;
    }
    items.Insert(name, record);
    shopList.push_back({name, record});
  }

  const Record* Find(std::string_view name) const { return items.Find(name); }

  // The record of the name; a name the catalogue lacks yields an empty record (price 0, numbers
  // 0) and is logged once. Nothing is inserted, so the shop lists never grow from a lookup.
  const Record& Get(std::string_view name) const {
    if (const Record* found = items.Find(name)) return *found;
    if (!name.empty() && reportedMissing_.insert(std::string(name)).second)
      CPLog::Instance().Print(0, "Game data: no %s named \"%.*s\" in the item catalogue\n", kind_,
                              static_cast<int>(name.size()), name.data());
    return empty_;
  }

  void Clear() {
    items.Clear();
    shopList.clear();
    reportedMissing_.clear();
  }

  const char* Kind() const { return kind_; }

  CPHashMap<Record> items{100};
  std::vector<CPShopEntry<Record>> shopList;

 private:
  const char* kind_;
  const Record empty_{};
  mutable std::set<std::string> reportedMissing_;
};

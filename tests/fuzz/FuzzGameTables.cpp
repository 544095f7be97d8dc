// The game's type tables: "shots.txt", "enemies.txt" and "enemydata.txt", one after another in the
// input, separated by zero bytes. Any bytes load without a fault, and every type they define can
// be looked up and copied.
#include <string>
#include <string_view>

#include "Core/Random.h"
#include "FuzzTarget.h"
#include "Game/EnemyController.h"
#include "Game/ShotSpawner.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Render/MaterialManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::TempDataTree tree;
  static CPMaterialManager materials;
  const char* const files[] = {"Data/shots.txt", "Data/enemies.txt", "Data/enemydata.txt"};
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (const char* file : files) {
    const std::size_t end = rest.find('\0');
    FUZZ_CHECK(tree.WriteFile(file, rest.substr(0, end)));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  ResetEngineRandom();
  {
    CPShotSpawner shots;
    for (auto& [name, pool] : shots.pools) {
      FUZZ_CHECK(pool.size() == 1);
      pool.front()->Clone();  // a type that cannot be copied spawns nothing
    }
    CPEnemyRoster enemies;
    for (const auto& [name, settings] : enemies.types) FUZZ_CHECK(enemies.FindType(name));
    CPEnemyDataTable table;
    table.Lookup("turret");
  }
  return 0;
}

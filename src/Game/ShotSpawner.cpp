/*
 * Turns a text list of shot types into prototype objects and recycles their copies. Loading fills
 * each type's pool with one template; spawning takes a spare from the pool or clones the template,
 * starts it and puts it on the active list, and the frame update sends finished shots back to
 * their pools. Shots are owned by one list that only grows, while pools and the active list hold
 * plain pointers into it, so a pointer stays valid as long as the spawner lives.
 */
#include "Game/ShotSpawner.h"

#include "Core/Log.h"
#include "Core/TextReader.h"
#include "Files/FileReader.h"
#include "Game/ShotLink.h"

namespace {

std::unique_ptr<CPShot> MakeTemplate(const std::string& typeName, const std::string& kind) {
  if (kind == "projectile") return std::make_unique<CPProjectile>(typeName);
  if (kind == "effect") return std::make_unique<CPEffectShot>(typeName);
  if (kind == "bonus") return std::make_unique<CPBonusShot>(typeName);
  if (kind == "ballistic") return std::make_unique<CPBallisticShot>(typeName);
  if (kind == "blast") return std::make_unique<CPBlastShot>(typeName);
  return nullptr;
}

const D3DXVECTOR3 kZero(0, 0, 0);

}  // namespace

CPShotSpawner::CPShotSpawner() : task_(this, kTaskPriority, "CPShotSpawnerTask") {
  LoadTypes("Data\\shots.txt");
}

CPShotSpawner::~CPShotSpawner() = default;

std::int32_t CPShotSpawner::LoadTypes(std::string_view path) {
  CPFileReader file(path);
  if (FAILED(file.Load())) return 0;
  CPTextReader reader(file.GetData(), file.GetSize());
  std::string line;
  std::int32_t added = 0;
  std::vector<std::string> fields;
  while (reader.ReadLine(line)) {
    fields.clear();
    CPTokenizer(line, " ", true).AppendTokens(fields);
    if (fields.size() < 3) {
      CPLog::Instance().Print(0, "shots: too few fields: %s\n", line.c_str());
      continue;
    }
    std::unique_ptr<CPShot> shot = MakeTemplate(fields[0], fields[1]);
    if (!shot) {
      CPLog::Instance().Print(0, "shots: unknown class \"%s\": %s\n", fields[1].c_str(),
                              line.c_str());
      continue;
    }
    std::vector<std::string> parameters(fields.begin() + 2, fields.end());
    // Projectiles read their first nine and ignore the rest; refuse extra fields too, as a sign of
    // a broken line.
    const bool projectile = fields[1] == "projectile" || fields[1] == "ballistic";
    // The count is checked before Init because Init on a projectile would accept a longer line;
    // for the other classes Init alone decides.
    bool countOk = !(projectile && parameters.size() != CPProjectile::kParameterCount);
    if (!countOk || !shot->Init(parameters)) {
      CPLog::Instance().Print(0, "shots: bad parameters for \"%s\": %s\n", fields[0].c_str(),
                              line.c_str());
      continue;
    }
    if (AddTemplate(std::move(shot))) {
      ++added;
    } else {
      CPLog::Instance().Print(0, "shots: \"%s\" is defined twice\n", fields[0].c_str());
    }
  }
  return added;
}

bool CPShotSpawner::AddTemplate(std::unique_ptr<CPShot> shot) {
  if (!shot) return false;
  // Indexing creates the pool if needed. A name that Spawn left behind with an empty pool can
  // therefore still get its template later.
  std::vector<CPShot*>& pool = pools[shot->GetTypeName()];
  if (!pool.empty()) return false;
  pool.push_back(shot.get());
  owned_.push_back(std::move(shot));
  return true;
}

void CPShotSpawner::Spawn(const std::string& typeName, const D3DXVECTOR3* position,
                          const D3DXVECTOR3* direction, float value, CPGameObject* owner,
                          const float* shooterSpeed) {
  // try_emplace leaves an empty pool under an unknown name, so the log line appears only at the
  // first request and later ones return silently.
  auto [found, inserted] = pools.try_emplace(typeName);
  std::vector<CPShot*>& pool = found->second;
  if (inserted) CPLog::Instance().Print(0, "shots: no type \"%s\"\n", typeName.c_str());
  CPShot* shot = nullptr;
  if (pool.empty()) return;
  // A pool of one holds just the template, which must stay at the front to be cloned again; spares
  // are taken from the back, so they never uncover it.
  if (pool.size() == 1) {
    std::unique_ptr<CPShot> copy = pool.front()->Clone();
    if (!copy) return;
    shot = copy.get();
    owned_.push_back(std::move(copy));
  } else {
    shot = pool.back();
    pool.pop_back();
  }
  shot->Start(position ? *position : kZero, direction ? *direction : kZero, value, owner,
              shooterSpeed);
  activeShots.push_back(shot);
}

void CPShotSpawner::Retire(CPShot* shot) { pools[shot->GetTypeName()].push_back(shot); }

void CPShotSpawner::Update() {
  CPShotLink& link = ShotLink();
  // Updating a shot may spawn others, which are appended and may reallocate the list, so the loop
  // uses indices and a count taken beforehand. With A, B, C active, if B ends and C's hit spawns
  // D, A and C are packed into slots 0 and 1, D moves to slot 2 and the list shrinks to three.
  std::size_t count = activeShots.size();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    CPShot* shot = activeShots[i];
    if (shot->Update()) {
      activeShots[kept++] = shot;
      link.DrawShot(*shot);
    } else {
      // The shot may be started again within this same loop; it then gets a new entry past count,
      // and its old slot is already behind the loop.
      Retire(shot);
    }
  }
  // Impacts spawned by this frame's hits start flying next frame.
  for (std::size_t i = count; i < activeShots.size(); ++i) activeShots[kept++] = activeShots[i];
  activeShots.resize(kept);
}

void CPShotSpawner::StartRace() { task_.Start(); }

void CPShotSpawner::StopRace() {
  task_.Stop();
  // Cut short without a last Update; the shots become spares for the next race.
  for (CPShot* shot : activeShots) Retire(shot);
  activeShots.clear();
}

CPShotSpawner* GetShotSpawner() { return CPShotSpawner::Instance(); }

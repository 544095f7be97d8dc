/*
 * Reads the particle, spot, emitter and flame tables from text files, then turns spawn requests
 * into live particles and keeps them going. Spawn looks up the type by name, adds a particle to it
 * and lists the type in active if it had none; Update walks active, advances each type, passes it
 * to the render block and unlists it once empty. The type objects belong to ownedTypes_, while
 * types and active only refer to them. Flames are prototype systems that CloneFlame copies. Spawn
 * ignores requests unless the task is running.
 */
#include "Render/ParticlesManager.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <locale.h>
#include <clocale>
#include <cstdlib>
#include <limits>

#include "Core/Random.h"
#include "Core/TextReader.h"
#include "Files/FileReader.h"
#include "Render/MaterialManager.h"
#include "Render/ParticleSystem.h"
#include "Render/Render.h"
#include "Render/RenderObjectHooks.h"

namespace {

const char* const kParticlesFile = "Data\\particles.dat";
const char* const kSpotsFile = "Data\\spots.dat";
const char* const kEmittersFile = "Data\\particlesystems.dat";
const char* const kFlamesFile = "Data\\flames.dat";

// Added to the layer offset in a type's line, so at equal offsets a spot lies two layers below a
// particle: an offset of 3 gives 23 and 25.
constexpr std::int32_t kParticleLayerBase = 22;
constexpr std::int32_t kSpotLayerBase = 20;
constexpr float kManagerDegreesToRadians = 0.017453292f;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r')))
    text.remove_prefix(1);
  return text;
}

// atoi's reading whatever the locale: blanks, a sign, leading digits; 0 without any. Saturates.
std::int32_t ReadInt(std::string_view text) {
  text = SkipBlanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // Capped after every digit, so a long number cannot overflow 64 bits. The cap is one above
    // INT_MAX so that "-2147483648" comes out exact; without the minus sign the final clamp brings
    // it down to INT_MAX.
    value = std::min<std::int64_t>(value * 10 + (c - '0'), std::int64_t{INT_MAX} + 1);
  }
  if (negative) value = -value;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

// atof's reading in the "C" locale whatever the process locale: the longest number at the start,
// 0 without one; beyond the float range ±infinity (what narrowing atof's double would give).
float ReadFloat(const std::string& text) {
  // Created on the first call and kept for the life of the process; should that fail, strtod reads
  // in the process locale instead.
  static const locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const double value =
      classic ? strtod_l(text.c_str(), nullptr, classic) : std::strtod(text.c_str(), nullptr);
  if (value > FLT_MAX) return kInfinity;
  if (value < -FLT_MAX) return -kInfinity;
  return static_cast<float>(value);
}

// The fields of a line; those missing at the end read as empty texts.
std::vector<std::string> SplitFields(const std::string& line, const char* separator,
                                     std::size_t count) {
  std::vector<std::string> fields;
  CPTokenizer tokenizer(line, separator, true);
  std::string token;
  while (fields.size() < count && tokenizer.NextToken(token)) fields.push_back(token);
  // Callers index up to count - 1 without checking, so a short line must be padded; fields beyond
  // count are ignored.
  fields.resize(count);
  return fields;
}

// Keys "alpha:red:green:blue:halfsize" joined by ",".
std::vector<CPGradientKey> ReadGradient(const std::string& field) {
  std::vector<CPGradientKey> keys;
  CPTokenizer keyTokens(field, ",", true);
  std::string keyText;
  while (keyTokens.NextToken(keyText)) {
    const std::vector<std::string> numbers = SplitFields(keyText, ":", 5);
    keys.push_back({ReadFloat(numbers[0]), ReadFloat(numbers[1]), ReadFloat(numbers[2]),
                    ReadFloat(numbers[3]), ReadFloat(numbers[4])});
  }
  return keys;
}

template <typename LineFn>
bool ReadLines(const char* path, LineFn&& onLine) {
  CPFileReader file(path);
  // Only a file that cannot be loaded counts as failure; odd content in a line does not stop the
  // reading.
  if (FAILED(file.Load())) return false;
  CPTextReader reader(file.GetData(), file.GetSize());
  std::string line;
  while (reader.ReadLine(line)) onLine(line);
  return true;
}

}  // namespace

CPParticlesManager* GetParticlesManager() { return CPParticlesManager::Instance; }

CPParticlesManager::CPParticlesManager() {
  types.reserve(100);
  emitters.reserve(100);
  Instance = this;
  SetFlameSource(&flameSource_);
  // The ".rdf" loader's "psystem" entries become systems of the named emitters.
  SetParticleSystemFactory([](CPGameObject* owner, const std::vector<std::string>& names,
                              float interval) -> CPGameObjectVisual* {
    auto* system = new CPParticleSystem(owner, names);
    system->SetEmitInterval(interval);
    return system;
  });
}

CPParticlesManager::~CPParticlesManager() {
  // A newer manager may have taken the hooks over already; only the current one lets go of them.
  if (GetFlameSource() == &flameSource_) SetFlameSource(nullptr);
  if (Instance == this) {
    Instance = nullptr;
    SetParticleSystemFactory({});
  }
  active.clear();
  types.clear();
  for (CPParticleObject* type : ownedTypes_) delete type;
  // References are let go of before the objects they point to are deleted.
  std::vector<CPParticleSystem*> prototypes;
  for (CPRefPtr<CPParticleSystem>& flame : flames) prototypes.push_back(flame.Get());
  flames.clear();
  for (CPParticleSystem* prototype : prototypes) delete prototype;
  emitters.clear();
}

void CPParticlesManager::SetParticleCap(std::int32_t cap) {
  // A cap of 0 becomes 1 and one of 20000 becomes 16383. Types added later get the same value in
  // AddType.
  particleCap_ = std::clamp(cap, 1, kMaxParticlesPerType);
  for (CPParticleObject* type : ownedTypes_) type->capacity = particleCap_;
}

void CPParticlesManager::AddType(const std::string& name, CPParticleObject* type) {
  type->capacity = particleCap_;
  // Listed here as well as in the map because a repeated name replaces the map entry; the earlier
  // object is then still found and deleted by the destructor.
  ownedTypes_.push_back(type);
  types[name] = type;
}

bool CPParticlesManager::ReadTypes(const char* path, bool spots) {
  return ReadLines(path, [&](const std::string& line) {
    const std::vector<std::string> fields = SplitFields(line, " ", 9);
    CPParticleObject* type = spots ? new CPSpotObject : new CPParticleObject;
    // Fields missing from the line read as 0, which leaves the atlas off.
    type->SetAtlas(ReadInt(fields[3]), ReadInt(fields[4]));
    if (CPMaterialManager* materials = CPMaterialManager::Instance()) {
      // The offset is a small number in practice; a bogus one must not overflow the sum.
      const std::int64_t layer =
          std::int64_t{ReadInt(fields[7])} + (spots ? kSpotLayerBase : kParticleLayerBase);
      type->SetMaterial(materials->GetMaterial(
          static_cast<std::int32_t>(std::clamp<std::int64_t>(layer, INT_MIN, INT_MAX)), fields[2],
          {fields[1]}));
    }
    if (!fields[8].empty()) {
      type->gradient = ReadGradient(fields[8]);
      type->hasGradient = !type->gradient.empty();
    }
    AddType(fields[0], type);
  });
}

bool CPParticlesManager::ReadEmitters() {
  return ReadLines(kEmittersFile, [&](const std::string& line) {
    const std::vector<std::string> f = SplitFields(line, " ", 17);
    CPEmitterDesc emitter;
    emitter.particleType = f[1];
    emitter.lifetime = ReadFloat(f[2]);
    emitter.startSize = ReadFloat(f[3]);
    emitter.sizeRate = ReadFloat(f[4]);
    emitter.fades = ReadInt(f[5]) != 0;
    emitter.speed = ReadFloat(f[6]);
    // Whole degrees only: "22.5" reads as 22, since ReadInt stops at the first character that is
    // not a digit.
    emitter.spread = ReadInt(f[7]);
    emitter.direction = {ReadFloat(f[8]), ReadFloat(f[9]), ReadFloat(f[10])};
    emitter.acceleration = {ReadFloat(f[11]), ReadFloat(f[12]), ReadFloat(f[13])};
    emitter.jitter = {ReadFloat(f[14]), ReadFloat(f[15]), ReadFloat(f[16])};
    emitters[f[0]] = emitter;
  });
}

bool CPParticlesManager::ReadFlames() {
  return ReadLines(kFlamesFile, [&](const std::string& line) {
    // Semicolons part the fields and commas the emitter names: "a,b;0.5;10;2" makes a system of
    // emitters a and b with interval 0.5, lifetime 10 and damage 2. A missing interval reads as 0,
    // and such a system never emits.
    const std::vector<std::string> fields = SplitFields(line, ";", 4);
    std::vector<std::string> names;
    CPTokenizer(fields[0], ",", true).AppendTokens(names);
    auto* flame = new CPParticleSystem(nullptr, names);
    flame->interval = ReadFloat(fields[1]);
    flame->lifetime = ReadFloat(fields[2]);
    flame->damagePerEmission = ReadFloat(fields[3]);
    flames.push_back(flame);
  });
}

bool CPParticlesManager::Start() {
  if (!ReadTypes(kParticlesFile, false)) return false;
  if (!ReadTypes(kSpotsFile, true)) return false;
  // Must come before ReadFlames: each flame's constructor copies its emitters from this table and
  // skips names it does not find. The types have no such tie, as Spawn looks them up only when a
  // particle is due.
  if (!ReadEmitters()) return false;
  if (!ReadFlames()) return false;
  return CPKernelTask::Start();
}

void CPParticlesManager::Update() {
  CPRender* render = CPRender::Instance;
  CPRefPtr<CPRenderBlock> block = render ? render->GetRenderBlock() : nullptr;
  // Types made active by chained spawns during the walk are appended and reached in this pass.
  for (auto it = active.begin(); it != active.end();) {
    CPParticleObject* type = it->Get();
    // Runs before hasParticles is tested, so a type whose last particle has just died is unlisted
    // without being drawn. Without a render block the particles still age.
    type->Update();
    if (type->hasParticles) {
      if (block) block->AddRenderable(CPRefPtr<CPRenderable>(type));
      ++it;
    } else {
      it = active.erase(it);
    }
  }
}

void CPParticlesManager::Spawn(const CPParticleSpawnDesc& request) {
  // Without a running manager nothing would age or draw the particle.
  if (!running) return;
  auto found = types.find(request.typeName);
  // Debris pieces tumble: a whole-degree turn of their own (the draw is made either way, so the
  // generator's sequence does not depend on which types exist).
  const float rotation = request.typeName == "derbis"
                             ? static_cast<float>(EngineRand() % 360) * kManagerDegreesToRadians
                             : 0.0f;
  if (found == types.end() || !found->second) return;

  CPParticle particle;
  particle.position = request.position;
  particle.velocity = request.velocity;
  particle.acceleration = request.acceleration;
  particle.sizeRate = request.sizeRate;
  particle.lifetime = request.lifetime;
  particle.fades = request.fades;
  particle.streak = request.streak;
  particle.callback = request.callback;
  particle.size = request.startSize;
  particle.rotation = rotation;
  particle.callbackContext = request.callbackContext;
  // The copy carries no callbacks or contexts, so only the particle made directly from the request
  // calls back. It also leaves the caller free to destroy the request straight after this call.
  particle.next = CPParticleSpawnDesc::CopyChain(request.next);

  CPParticleObject* type = found->second.Get();
  // Read before the add, because only a type that was empty needs a new entry in active; a second
  // entry would make Update advance the type twice in one pass.
  const bool wasActive = type->hasParticles;
  if (type->AddParticle(particle) && !wasActive) active.push_back(type);
}

void CPParticlesManager::Clear() {
  // Each type's own Clear has to reset hasParticles. If it stayed true, the next Spawn would take
  // the type for listed and Update would never reach it.
  for (auto& [name, type] : types)
    if (type) type->Clear();
  active.clear();
}

CPRefPtr<CPParticleSystem> CPParticlesManager::CloneFlame(std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= flames.size() || !flames[index]) return {};
  // The copy takes over the prototype's owner, which is null for flames built by ReadFlames, so it
  // damages nothing until an owner is set.
  CPRefPtr<CPKernelTask> copy = flames[static_cast<std::size_t>(index)]->CloneTask();
  return static_cast<CPParticleSystem*>(copy.Get());
}

CPGameObjectVisual* CPParticlesManager::FlameSource::CloneFlame(std::int32_t index) {
  return manager_.CloneFlame(index).Get();
}

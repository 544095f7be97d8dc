// Every name the engine and the demo's scripts ask the demo tree for resolves there, through the
// engine's own readers: the particle types the vehicles spawn, the shot types the weapons,
// enemies, pickups and script functions set off, the sounds they play and the textures, effects
// and models code loads by file name; and every name one demo file hands on to another (a shot's
// particle type, texture, effect, impact and sound; a particle type's texture and effect; an
// emitter's particle type; a flame's and a model's emitters; an enemy's hit effect and sounds).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Core/KeepAlive.h"
#include "Game/Shot.h"
#include "Game/ShotSpawner.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Platform/Graphics/ImageCodec.h"
#include "Platform/Sound/HeadlessSoundDevice.h"
#include "Render/ParticleSystem.h"
#include "Render/ParticlesManager.h"
#include "Sound/Audio.h"
#include "Sound/SoundCache.h"

namespace {

namespace fs = std::filesystem;

// Collects the names that engine code, the demo's Lua scripts and the demo's data files use for
// one another, and checks that each leads to something in the demo tree. Every name is held with a
// kind and a note of its origin, and the kind picks the lookup: an engine object's table, a sound
// load, an image decode or a plain file check. The fixture copies the demo data to a temporary
// tree and starts the engine objects on it, while the scans of scripts and data files read the
// source tree directly. Two of the tests first gather a list and check it at the end, so a fatal
// assertion during gathering leaves that list unchecked.
enum class NameKind {
  Particle,
  Emitter,
  Shot,
  Sound,
  SoundFile,
  Texture,
  Effect,
  Model,
  Music,
  Video,
  Interface
};

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// at a kind added without a text. The final return serves only a value outside the enumerators.
const char* NameKindText(NameKind kind) {
  switch (kind) {
    case NameKind::Particle:
      return "particle type";
    case NameKind::Emitter:
      return "emitter";
    case NameKind::Shot:
      return "shot type";
    case NameKind::Sound:
      return "sound";
    case NameKind::SoundFile:
      return "sound file";
    case NameKind::Texture:
      return "texture";
    case NameKind::Effect:
      return "effect";
    case NameKind::Model:
      return "model";
    case NameKind::Music:
      return "music";
    case NameKind::Video:
      return "video";
    case NameKind::Interface:
      return "interface";
  }
  return "?";
}

// One name to look up. The kind decides how it is resolved, and the origin text appears only in
// the failure message.
struct NamedInDemo {
  NameKind kind;
  std::string name;
  std::string where;
};

// The names the engine's code asks for by name.
const NamedInDemo kNamedByCode[] = {
    {NameKind::Particle, "firethrower", "the flamethrower's flames"},
    {NameKind::Particle, "pil_", "wheel and debris dust"},
    {NameKind::Particle, "gilze", "spent cartridge cases"},
    {NameKind::Particle, "smoke3car", "a badly damaged car's smoke"},
    {NameKind::Particle, "iskra3blue", "sparks of a car body scraping the road"},
    {NameKind::Particle, "derbis", "debris of a hit"},
    {NameKind::Particle, "wall", "the halo's repelling flash"},
    {NameKind::Shot, "trasser11", "the light gun"},
    {NameKind::Shot, "trasser12", "the heavy machine gun"},
    {NameKind::Shot, "trasser13", "the shotgun's pellets"},
    {NameKind::Shot, "srocket1", "the straight rocket launcher"},
    {NameKind::Shot, "rocket1", "the rocket launcher's lob"},
    {NameKind::Shot, "plazma", "the plasma gun"},
    {NameKind::Shot, "gauss1", "the gauss gun"},
    {NameKind::Shot, "rocket_exp2", "an enemy's blow, a mine going off"},
    {NameKind::Shot, "trasser21", "an enemy's machine gun"},
    {NameKind::Shot, "trasser22", "an enemy's heavy machine gun"},
    {NameKind::Shot, "trasser23", "an enemy's shotgun"},
    {NameKind::Shot, "srocket2", "an enemy's rockets"},
    {NameKind::Shot, "plazma_shot2", "an enemy's plasma"},
    {NameKind::Shot, "gib1", "an enemy bursting"},
    {NameKind::Shot, "gib2", "an enemy bursting"},
    {NameKind::Shot, "oil1", "an enemy's hit effect when its type names none"},
    {NameKind::Shot, "sparks4_remont", "the repair pickup"},
    {NameKind::Shot, "sparks4", "the speed and ability pickups"},
    {NameKind::Shot, "sparks4red", "the slow-down and ability-loss pickups"},
    {NameKind::Shot, "sparks4_gloom", "the gloom portal"},
    {NameKind::Shot, "super", "the super weapon without a shot type of its own"},
    {NameKind::Shot, "sparks", "the lightning's impact"},
    {NameKind::Sound, "chik", "the repair pickup"},
    {NameKind::Sound, "bonus_fast", "the speed pickup"},
    {NameKind::Sound, "bonus_slow", "the slow-down pickup"},
    {NameKind::Sound, "bonus_minus", "the ability-loss pickup"},
    {NameKind::Sound, "bonus_plus", "the ability pickup"},
    {NameKind::Sound, "enter_sumrak", "the gloom portal"},
    {NameKind::Sound, "fast", "the nitro"},
    {NameKind::Sound, "change_weapon", "a weapon changed"},
    {NameKind::Sound, "undo_weapon", "the same weapon kept"},
    {NameKind::SoundFile, "slam.wav", "a car's crash"},
    {NameKind::SoundFile, "main.wav", "a car's engine"},
    {NameKind::SoundFile, "vizg.wav", "a car's skid"},
    {NameKind::SoundFile, "stop.wav", "a car's brakes"},
    {NameKind::SoundFile, "mordek.wav", "the lightning's sound"},
    {NameKind::Texture, "error.tga", "the stand-in for a texture that does not load"},
    {NameKind::Texture, "mapblur.tga", "the minimap's mask"},
    {NameKind::Texture, "mapblur2.tga", "the minimap's second mask"},
    {NameKind::Texture, "razlom.dds", "the lightning's band"},
    {NameKind::Effect, "simple.fx", "the stand-in for a missing effect file"},
    {NameKind::Effect, "error.fx", "the stand-in for an effect that does not load"},
    {NameKind::Effect, "shad2.fx", "the renderer's shadows"},
    {NameKind::Effect, "holey_shadow.fx", "shadows of see-through materials"},
    {NameKind::Effect, "interface.fx", "the interface and its fonts"},
    {NameKind::Effect, "interface2.fx", "smoothed interface pictures"},
    {NameKind::Effect, "interface3.fx", "the minimap"},
    {NameKind::Effect, "test.fx", "track spline lines"},
    {NameKind::Effect, "terrain2.fx", "the terrain"},
    {NameKind::Effect, "shadow.fx", "a car's blob shadow"},
    {NameKind::Effect, "light_nofog.fx", "the lightning's band"},
    {NameKind::Model, "wrong.rdf", "the stand-in for a model that does not load"},
    {NameKind::Model, "shadow.rdf", "a car's blob shadow"},
    {NameKind::Model, "mine.rdf", "a dropped mine"},
    {NameKind::Model, "land.rdf", "the terrain"},
    {NameKind::Model, "minimap_obj.rdf", "the minimap's symbols"},
    {NameKind::Model, "arrow.rdf", "the checkpoint arrow"},
    {NameKind::Model, "checkpoint.rdf", "a checkpoint arch"},
};

// Script functions whose first argument names something, and what.
struct NamingFunction {
  // Spliced unescaped into a regular expression, so it has to stay free of characters that have a
  // meaning there.
  const char* function;
  NameKind kind;
  const char* suffix;  // appended to the argument (a player name is a model's)
  const char* script;  // only in this script, or in all when empty
};
// The scan requires an opening parenthesis straight after the function name, so PlayVideo does not
// also match calls of PlayVideoNoSound. With the suffixes, NewPlayer("x") asks for the model
// x.rdf, and show("x") in main.lua asks for the interface file x1024.int.
const NamingFunction kNamingFunctions[] = {
    {"PlaySpecialSound", NameKind::Sound, "", ""},
    {"StopSpecialSound", NameKind::Sound, "", ""},
    {"PlayMusic", NameKind::Music, "", ""},
    {"PlayVideo", NameKind::Video, "", ""},
    {"PlayVideoNoSound", NameKind::Video, "", ""},
    {"Shot", NameKind::Shot, "", ""},
    {"Explosion", NameKind::Shot, "", ""},
    {"DirectionalExplosion", NameKind::Shot, "", ""},
    {"SetPlayerName", NameKind::Model, ".rdf", ""},
    {"NewPlayer", NameKind::Model, ".rdf", ""},
    // main.lua's own helpers, which hand their argument to CreateInterface (the 1024-wide
    // layout is the one the demo ships).
    {"screen", NameKind::Interface, "1024.int", "main.lua"},
    {"show", NameKind::Interface, "1024.int", "main.lua"},
    {"go", NameKind::Interface, "1024.int", "main.lua"},
};

// Falls back to the working directory when the variable is unset, so the tests then have to be run
// from the directory that holds demo.
fs::path NamesSourceDir() {
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  return source ? source : ".";
}

// Binary mode keeps the bytes as they are, which the image decoding relies on and which leaves
// carriage returns in text files. A file that cannot be opened gives an empty string, not an
// error.
std::string NamesReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The fields of the data lines of a text file (comments and blank lines skipped).
std::vector<std::vector<std::string>> DemoDataLines(const fs::path& path, char separator) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream text(NamesReadText(path));
  for (std::string line; std::getline(text, line);) {
    // The text was read in binary, so a CRLF file leaves a carriage return here. It goes before
    // the empty test, because a blank CRLF line would otherwise count as data, and the last field
    // would carry the stray character.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Comment markers count only at the very start of a line; one further along stays part of the
    // data.
    if (line.empty() || line.rfind("//", 0) == 0 || line.rfind("#", 0) == 0) continue;
    std::vector<std::string> fields;
    std::istringstream split(line);
    // Two separators in a row give an empty field between them, while a separator at the end of
    // the line adds none: with a semicolon, "a;;b;" splits into "a", "" and "b".
    for (std::string field; std::getline(split, field, separator);) fields.push_back(field);
    lines.push_back(fields);
  }
  return lines;
}

// A copy of the demo tree's data read by the engine's particles manager, shot spawner and audio
// (on the headless sound device).
class DemoNamesTest : public ::testing::Test {
 protected:
  // Googletest's fatal assertions cannot be used in a constructor, so a failed step here is
  // recorded and the setup goes on. The tree has to be filled before the engine objects read it.
  DemoNamesTest() {
    std::error_code error;
    fs::copy(NamesSourceDir() / "demo/Data", fs::path(tree.Root()) / "Data",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    EXPECT_FALSE(error) << error.message();
    // The device goes in before the audio object is made and initialised, and the destructor takes
    // them down in the opposite order.
    platform::InstallSoundDevice(std::make_unique<platform::HeadlessSoundDevice>());
    audio = std::make_unique<CNAudio>();
    EXPECT_TRUE(SUCCEEDED(audio->Init(nullptr)));
    EXPECT_TRUE(particles.Start());
    shots = std::make_unique<CPShotSpawner>();
  }
  // Shots go first, then the audio, then the device beneath it, and the kept objects last. The
  // particles manager and the tree are members, so they are still alive throughout this body and
  // are destroyed after it.
  ~DemoNamesTest() override {
    shots.reset();
    audio.reset();
    platform::ShutdownSoundDevice();
    DeleteKeptObjects();
  }

  // Asks for a regular file, not mere existence, so an empty name, which leaves just the folder's
  // path, does not resolve.
  bool InData(const std::string& relative) const {
    return fs::is_regular_file(fs::path(tree.Root()) / "Data" / relative);
  }
  // Particle types, emitters, shots and sounds are looked up in what the engine objects have
  // loaded, and sound files and textures must really load or decode. For effects, models, music,
  // videos and interfaces only the file's presence is checked, not its contents.
  bool Resolves(NameKind kind, const std::string& name) {
    switch (kind) {
      case NameKind::Particle:
        return particles.types.count(name) > 0;
      case NameKind::Emitter:
        return particles.emitters.count(name) > 0;
      case NameKind::Shot: {
        auto found = shots->pools.find(name);
        // A type can be listed with an empty pool, and that does not count as resolved, since
        // there is no shot in it to use.
        return found != shots->pools.end() && !found->second.empty();
      }
      case NameKind::Sound:
        return audio->GetSound(name) != nullptr;
      case NameKind::SoundFile:
        // Takes a file name, unlike the case above, which takes a name from the sound table.
        // Without a cache instance the name counts as unresolved.
        return CNSoundCache::Instance() && CNSoundCache::Instance()->Load(name, true, false);
      case NameKind::Texture: {
        const std::string bytes = NamesReadText(fs::path(tree.Root()) / "Data/Textures" / name);
        platform::gfx::DecodedImage image;
        return platform::gfx::DecodeImageFile(bytes.data(), bytes.size(), image);
      }
      case NameKind::Effect:
        return InData("Effects/" + name);
      case NameKind::Model:
        return InData("Meshes/" + name);
      case NameKind::Music:
        return InData("Music/" + name);
      case NameKind::Video:
        return InData("Video/" + name);
      case NameKind::Interface:
        return InData("Interface/" + name);
    }
    return false;
  }
  // Uses a non-fatal expectation, so one run reports each name that does not resolve and not just
  // the first.
  void Expect(const NamedInDemo& named) {
    EXPECT_TRUE(Resolves(named.kind, named.name))
        << NameKindText(named.kind) << " \"" << named.name << "\" (" << named.where
        << ") does not resolve in the demo tree";
  }

  // Declared first so that it is destroyed last, after the engine objects that were filled from
  // it.
  platform::TempDataTree tree;
  std::unique_ptr<CNAudio> audio;
  CPParticlesManager particles;
  std::unique_ptr<CPShotSpawner> shots;
};

TEST_F(DemoNamesTest, EveryNameTheEngineAsksForResolves) {
  for (const NamedInDemo& named : kNamedByCode) Expect(named);
}

TEST_F(DemoNamesTest, EveryNameTheDemoScriptsPassResolves) {
  std::vector<NamedInDemo> named;
  for (const auto& entry : fs::directory_iterator(NamesSourceDir() / "demo/Data/Scripts")) {
    // The directory iterator does not descend, so only scripts directly in the Scripts folder are
    // scanned.
    if (entry.path().extension() != ".lua") continue;
    const std::string text = NamesReadText(entry.path());
    for (const NamingFunction& f : kNamingFunctions) {
      if (*f.script && entry.path().filename() != f.script) continue;
      // Captures the first argument only when it is a double-quoted literal. Spaces after the
      // parenthesis are allowed, and a call that passes a variable or a single-quoted string is
      // passed over. The word boundary keeps a longer identifier that ends in the function's name
      // from matching.
      const std::regex call(std::string("\\b") + f.function + "\\(\\s*\"([^\"]*)\"");
      // The iterator refers to the text and the expression without copying them, so both are
      // locals that outlive the loop.
      for (auto it = std::sregex_iterator(text.begin(), text.end(), call);
           it != std::sregex_iterator(); ++it)
        named.push_back({f.kind, (*it)[1].str() + f.suffix,
                         entry.path().filename().string() + " " + f.function});
    }
  }
  // The demo scripts do name things this way: an empty list would mean the scan went wrong.
  EXPECT_FALSE(named.empty());
  for (const NamedInDemo& n : named) Expect(n);
}

TEST_F(DemoNamesTest, EveryNameOneDemoFileGivesAnotherResolves) {
  std::vector<NamedInDemo> named;
  // Shot types, as the spawner read them.
  for (const auto& [type, pool] : shots->pools) {
    // The first shot of a pool stands for its type, and taking the front of an empty pool would be
    // undefined.
    if (pool.empty()) continue;
    const CPShot* shot = pool.front();
    const std::string where = "shots.txt " + type;
    // The casts are separate tests, not a chain: a shot contributes the names of each class it
    // belongs to, and none for a class it does not.
    if (const auto* projectile = dynamic_cast<const CPProjectile*>(shot)) {
      named.push_back({NameKind::Texture, projectile->textureName, where});
      named.push_back({NameKind::Effect, projectile->effectName, where});
      named.push_back({NameKind::Shot, projectile->impactType, where});
    }
    if (const auto* effect = dynamic_cast<const CPEffectShot*>(shot))
      named.push_back({NameKind::Particle, effect->particleType, where});
    if (const auto* bonus = dynamic_cast<const CPBonusShot*>(shot))
      named.push_back({NameKind::Model, bonus->modelName, where});
    // An empty sound name or the word "none" is taken as a shot without a sound, so neither is
    // looked up.
    if (!shot->soundName.empty() && shot->soundName != "none")
      named.push_back({NameKind::SoundFile, shot->soundName, where});
  }
  // Particle and spot types: their texture and effect.
  for (const char* file : {"particles.dat", "spots.dat"}) {
    for (const auto& fields : DemoDataLines(NamesSourceDir() / "demo/Data" / file, ' ')) {
      // Guards the field accesses below. Being fatal, it ends the whole test, so the names
      // gathered so far are then not checked.
      ASSERT_GE(fields.size(), 8u) << file;
      named.push_back({NameKind::Texture, fields[1], std::string(file) + " " + fields[0]});
      named.push_back({NameKind::Effect, fields[2], std::string(file) + " " + fields[0]});
    }
  }
  for (const auto& [name, emitter] : particles.emitters)
    named.push_back({NameKind::Particle, emitter.particleType, "particlesystems.dat " + name});
  for (std::size_t i = 0; i < particles.flames.size(); ++i)
    for (const std::string& emitter : particles.flames[i]->names)
      named.push_back({NameKind::Emitter, emitter, "flames.dat line " + std::to_string(i + 1)});
  // Models' particle systems: the emitters after the first six fields of a "psystem" line.
  for (const auto& entry : fs::directory_iterator(NamesSourceDir() / "demo/Data/Meshes")) {
    if (entry.path().extension() != ".rdf") continue;
    std::istringstream text(NamesReadText(entry.path()));
    for (std::string line; std::getline(text, line);) {
      if (line.rfind("psystem=", 0) != 0) continue;
      // Skips the eight characters of "psystem=".
      std::istringstream split(line.substr(8));
      std::string field;
      // Fields count from zero, so in "psystem=a,b,c,d,e,f,g,h" the first six are passed over and
      // g and h are taken as emitters.
      for (int i = 0; std::getline(split, field, ','); ++i)
        if (i >= 6) named.push_back({NameKind::Emitter, field, entry.path().filename().string()});
    }
  }
  // Enemy types: the hit effect, and the sounds of their blows, which the game plays by the keys
  // "hit1" and "hit2".
  std::map<std::string, std::set<std::string>> soundKeys;
  // The section being read: its bracketed header applies to the lines that follow until the next
  // header.
  std::string type;
  for (const auto& fields : DemoDataLines(NamesSourceDir() / "demo/Data/enemies.txt", ' ')) {
    // A header is a single field starting with a bracket and holding more than two characters, so
    // an empty "[]" does not open a section.
    if (fields.size() == 1 && fields[0].size() > 2 && fields[0].front() == '[') {
      type = fields[0];
      // The bare index creates an empty set on purpose: an enemy without a single sound line still
      // gets an entry, and so fails the check for its two keys below.
      soundKeys[type];
    }
    if (fields.size() >= 2 && fields[0] == "hit_effect")
      named.push_back({NameKind::Shot, fields[1], "enemies.txt " + type + " hit_effect"});
    // The second field is the key the sound is filed under and the third is the sound's name, so
    // both are needed.
    if (fields.size() >= 3 && fields[0] == "sound") {
      named.push_back({NameKind::Sound, fields[2], "enemies.txt " + type + " sound " + fields[1]});
      soundKeys[type].insert(fields[1]);
    }
  }
  // With no section recognised, the loop below would pass without checking anything.
  EXPECT_FALSE(soundKeys.empty());
  for (const auto& [enemy, keys] : soundKeys)
    for (const char* key : {"hit1", "hit2"})
      EXPECT_TRUE(keys.count(key)) << "enemies.txt " << enemy << " has no sound " << key;
  for (const auto& fields : DemoDataLines(NamesSourceDir() / "demo/Data/enemydata.txt", ';')) {
    // The shot type and the model are the last two of exactly six fields. An empty last field
    // would be dropped by the splitting and leave five, which stops the test here.
    ASSERT_EQ(fields.size(), 6u);
    named.push_back({NameKind::Shot, fields[4], "enemydata.txt " + fields[0]});
    named.push_back({NameKind::Model, fields[5], "enemydata.txt " + fields[0]});
  }
  // The sound list's files: a line whose file does not load leaves its name silent.
  for (const auto& fields : DemoDataLines(NamesSourceDir() / "demo/Data/Sounds/Sounds.dat", ';'))
    named.push_back({NameKind::Sound, fields[0], "Sounds.dat"});
  for (const NamedInDemo& n : named) Expect(n);
}

}  // namespace

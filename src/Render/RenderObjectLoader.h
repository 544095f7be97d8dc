#pragma once
// Turns a render-object description (a ".rdf" text in "Data\Meshes") and the mesh files it names
// into a new tree of game objects: meshes, vertex-animated meshes, sprites, lights, particle
// systems, levels of detail, physics descriptions and the surface of every part. Every Load reads
// the files again; effects, textures, materials, meshes and vertex animations are shared through
// their own caches. A description that cannot be used is replaced by "wrong.rdf".
//
// Ownership: every object a load creates is kept until exit (game objects before their visuals
// and physics descriptions, so each dies before what it refers to).

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "Core/Singleton.h"
#include "Files/FileReader.h"
#include "Render/GameObject.h"

// Section name -> key -> value, all lower-case.
using CPRdfSection = std::unordered_map<std::string, std::string>;
using CPRdfSections = std::unordered_map<std::string, CPRdfSection>;

class CPRenderObjectLoader : public CPSingleton<CPRenderObjectLoader> {
 public:
  static constexpr const char* kFallback = "wrong.rdf";
  // Levels of detail naming each other stop here.
  static constexpr std::int32_t kMaxLoadDepth = 8;
  // Descriptions one tree may load in all: several levels of detail on every level would
  // otherwise multiply to millions of loads within the depth limit.
  static constexpr std::int32_t kMaxLoadsPerTree = 64;
  static constexpr std::int32_t kMaxNodeDepth = 64;

  CPRenderObjectLoader() = default;
  virtual ~CPRenderObjectLoader() = default;

  // The root of a new tree, "wrong.rdf"'s tree when the description or its geometry cannot be
  // used, or null when that cannot be used either.
  CPRefPtr<CPGameObject> Load(const std::string& name, std::int32_t layerOffset);

  // Mesh nodes at the reader's cursor; null when the file is broken.
  CPRefPtr<CPGameObject> ReadPlainNode(CPFileReader& reader, const CPRdfSections& sections,
                                       std::int32_t layerOffset, std::int32_t depth = 0);
  CPRefPtr<CPGameObject> ReadPhysicsNode(CPFileReader& reader, const CPRdfSections& sections,
                                         std::int32_t layerOffset, std::int32_t depth = 0);
  CPRefPtr<CPGameObject> ReadAnimatedNode(CPFileReader& reader, const CPRdfSections& sections,
                                          std::int32_t layerOffset,
                                          const std::string& animationName, std::int32_t depth = 0);
  // A further animated file's frames, the root's name already skipped. Nodes the tree lacks are
  // read and discarded; false when the file is broken.
  bool AddAnimatedNodeFrames(CPGameObject* object, CPFileReader& reader,
                             const CPRdfSections& sections, std::int32_t layerOffset,
                             const std::string& animationName, std::int32_t depth = 0);
  // The surface section of a part: material, flags, fire, script, vertex effects, part animations.
  void ApplySurface(CPGameObject& object, const CPRdfSection& section, std::int32_t layerOffset);

  D3DCOLOR defaultVertexColour = 0xFFFFFFFF;
  std::string meshFileName;
  std::string shadowTextureDir;
  std::string shadowTextureSuffix;
  std::string shadowEffectSuffix;
  bool shadowTexturesOn = false;

  // The animated mesh file being read; its vertex animations are cached under "node&file".
  static inline std::string currentAnimationFile;

 private:
  struct Description;
  CPRefPtr<CPGameObject> LoadDescription(const std::string& name, std::int32_t layerOffset);
  CPRefPtr<CPGameObject> BuildMesh(Description& description, std::int32_t layerOffset);
  CPRefPtr<CPGameObject> BuildAnimated(Description& description, std::int32_t layerOffset);
  void AddSprites(Description& description, CPGameObject* root, std::int32_t layerOffset,
                  bool tenFields, bool withBox, bool dynamic, bool orphanWhenLost);
  void AddLights(Description& description, CPGameObject* root);
  void AddParticleSystems(Description& description, CPGameObject* root);
  void AddLevelsOfDetail(Description& description, CPGameObject* root, std::int32_t layerOffset);
  CPRefPtr<CPGameObject> ReadNodeFile(CPFileReader& reader, const std::string& name,
                                      Description& description, std::int32_t layerOffset);

  // Each unusable description is reported once, however often it is asked for.
  std::unordered_set<std::string> reportedFallbacks_;
  std::int32_t loadDepth_ = 0;
  std::int32_t treeLoads_ = 0;
};

CPRenderObjectLoader* GetRenderObjectLoader();
// The loader's default vertex colour, opaque white without a loader.
D3DCOLOR DefaultVertexColour();

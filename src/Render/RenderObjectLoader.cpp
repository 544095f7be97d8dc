/*
 * Builds a tree of game objects from a text description, and holds the two hooks that supply
 * physics descriptions and particle systems. Load limits nesting and substitutes the fallback,
 * LoadDescription sorts the lines into a Description, and BuildMesh or BuildAnimated reads the
 * geometry and hangs the listed extras on the root. Levels of detail go back through Load, so one
 * loader instance is re-entered while an outer tree is still being built. The mesh file name,
 * animation file name and shadow-texture settings travel as shared state instead of arguments.
 * They have to be set before nodes are read, because ApplySurface consults them, and a nested load
 * overwrites them.
 */
#include "Render/RenderObjectLoader.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Core/KeepAlive.h"
#include "Core/Log.h"
#include "Core/Settings.h"
#include "Core/TextReader.h"
#include "Files/FileFinder.h"
#include "Render/Animation.h"
#include "Render/MaterialManager.h"
#include "Render/MeshRead.h"
#include "Render/PartAnimation.h"
#include "Render/Render.h"
#include "Render/RenderObject.h"
#include "Render/RenderObjectHooks.h"
#include "Render/Sprite.h"
#include "Script/ScriptManager.h"

namespace {

// The hook lives inside the function so that it is constructed on first use; a setter that runs
// during another file's static initialisation still finds a valid object.
CPPhysicDataFactory& PhysicFactory() {
  static CPPhysicDataFactory factory;
  return factory;
}
CPParticleSystemFactory& ParticleFactory() {
  static CPParticleSystemFactory factory;
  return factory;
}

std::vector<std::string> SplitFields(const std::string& text, const char* separator) {
  std::vector<std::string> fields;
  CPTokenizer(text, separator, true).AppendTokens(fields);
  return fields;
}

// Missing trailing fields read as empty strings.
const std::string& Field(const std::vector<std::string>& fields, std::size_t index) {
  // Static, so that the returned reference stays valid. For an index in range the reference points
  // into the vector, so a caller that splits a temporary must copy or use the field within the
  // same expression.
  static const std::string empty;
  return index < fields.size() ? fields[index] : empty;
}
float FloatField(const std::vector<std::string>& fields, std::size_t index) {
  // atof gives 0 for text that is not a number, so a missing or malformed field counts as 0.
  return static_cast<float>(std::atof(Field(fields, index).c_str()));
}
std::string Lower(std::string text) { return MakeLower(text); }

bool LooseFileExists(const std::string& path) { return SUCCEEDED(CPFileFinder(path).FindFirst()); }

// A name without a section gives a shared empty one, so callers can run ApplySurface regardless
// and get its defaults.
const CPRdfSection& LoaderSectionOf(const CPRdfSections& sections, const std::string& name) {
  static const CPRdfSection empty;
  auto found = sections.find(name);
  return found == sections.end() ? empty : found->second;
}

// Null tells an absent key from one present with an empty value. ApplySurface relies on this to
// leave an object's flags alone when the description says nothing about them.
const std::string* Value(const CPRdfSection& section, const char* key) {
  auto found = section.find(key);
  return found == section.end() ? nullptr : &found->second;
}

// Counts the nested loads, so levels of detail that name each other end.
struct DepthGuard {
  // Holds the counter by reference and undoes the increment in the destructor, so the depth is
  // right again on every way out of the scope.
  explicit DepthGuard(std::int32_t& depth_) : depth(depth_) { ++depth; }
  ~DepthGuard() { --depth; }
  std::int32_t& depth;
};

}  // namespace

void SetPhysicDataFactory(CPPhysicDataFactory factory) { PhysicFactory() = std::move(factory); }
// Replaces the stored function for later loads; particle visuals already made are not touched.
void SetParticleSystemFactory(CPParticleSystemFactory factory) {
  ParticleFactory() = std::move(factory);
}
const CPPhysicDataFactory& GetPhysicDataFactory() { return PhysicFactory(); }
const CPParticleSystemFactory& GetParticleSystemFactory() { return ParticleFactory(); }

CPRenderObjectLoader* GetRenderObjectLoader() { return CPRenderObjectLoader::Instance(); }

D3DCOLOR DefaultVertexColour() {
  const CPRenderObjectLoader* loader = CPRenderObjectLoader::Instance();
  return loader ? loader->defaultVertexColour : 0xFFFFFFFF;
}

// The lines of one description.
struct CPRenderObjectLoader::Description {
  std::string name;
  // The text after "=" on the first line, with its case kept: "empty", "anim;" followed by
  // animation entries, or the name of a mesh file.
  std::string geometry;
  // Filled under lower-case names; parts find their surface here by object name.
  CPRdfSections sections;
  // These keys may occur many times; the entries keep the order of the text and are split at
  // commas only when used.
  std::vector<std::string> sprites, lods, lights, lineKeyPoints, particleSystems;
  // For these keys a later line replaces an earlier one.
  std::string lineColour, descriptionName, shadowTextures;
};

// Nested calls come from AddLevelsOfDetail while the guard below is held, so they see a depth
// above 0 and share the outer call's budget. Both limits return null without trying the fallback,
// which would only load more.
CPRefPtr<CPGameObject> CPRenderObjectLoader::Load(const std::string& name,
                                                  std::int32_t layerOffset) {
  // Depths 0 to 7 pass; a call made with eight loads already open is refused.
  if (loadDepth_ >= kMaxLoadDepth) {
    CPLog::Instance().Print(0, "render object %s: levels of detail nested too deep", name.c_str());
    return {};
  }
  // Only an outermost call starts a new budget. From there 64 descriptions may be loaded and the
  // 65th is refused, substitutes included.
  if (loadDepth_ == 0) treeLoads_ = 0;
  if (treeLoads_ >= kMaxLoadsPerTree) {
    CPLog::Instance().Print(0, "render object %s: too many levels of detail", name.c_str());
    return {};
  }
  ++treeLoads_;
  CPRefPtr<CPGameObject> root;
  {
    // The scope closes before the fallback is tried, so the substitute loads at the depth of the
    // description it replaces.
    DepthGuard guard(loadDepth_);
    root = LoadDescription(name, layerOffset);
  }
  // Cleared after each load, successful or not, so that a description without a "shadowtextures"
  // line does not pick up the previous one's.
  shadowTexturesOn = false;
  if (root) return root;
  // The substitute failing too yields nothing rather than asking for itself again.
  if (Lower(name) == kFallback) return {};
  // insert reports true for a new name only; lower-casing makes differently spelled requests count
  // as one.
  if (reportedFallbacks_.insert(Lower(name)).second)
    CPLog::Instance().Print(0, "render object %s cannot be used, %s stands in", name.c_str(),
                            kFallback);
  // This recurses once at most, as a failing fallback has already returned above.
  return Load(kFallback, layerOffset);
}

// Null means the text or its geometry could not be used, which Load answers with the fallback. The
// steps are ordered: parse everything, publish the shadow settings, then build, because surfaces
// are applied during the build.
CPRefPtr<CPGameObject> CPRenderObjectLoader::LoadDescription(const std::string& name,
                                                             std::int32_t layerOffset) {
  CPFileReader file("Data\\Meshes\\" + name);
  if (FAILED(file.Load())) return {};

  Description description;
  description.name = name;
  CPTextReader text(file.GetData(), file.GetSize());
  std::string line;
  bool first = true;
  // Points into the section map. Later insertions do not move an unordered_map's elements, so it
  // stays valid until the next header replaces it.
  CPRdfSection* current = nullptr;
  const std::pair<const char*, std::vector<std::string>*> lists[] = {
      {"sprite", &description.sprites},
      {"lod", &description.lods},
      {"light", &description.lights},
      {"linekeypoint", &description.lineKeyPoints},
      {"psystem", &description.particleSystems}};
  const std::pair<const char*, std::string*> singles[] = {
      {"linecolor", &description.lineColour},
      {"description", &description.descriptionName},
      {"shadowtextures", &description.shadowTextures}};
  while (text.ReadLine(line)) {
    if (first) {
      first = false;
      // For "object=car.p3d" this stores "car.p3d". The line is not lower-cased, so the words
      // "anim" and "empty" are matched by exact case further down.
      description.geometry = Field(SplitFields(line, "="), 1);
      continue;
    }
    if (!text.IsPlainLine()) {
      // A section name that comes up again continues the existing section, and a header with no
      // keys after it still creates an empty one.
      current = &description.sections[Lower(line)];
      continue;
    }
    const std::vector<std::string> parts = SplitFields(line, "=");
    const std::string key = Lower(Field(parts, 0));
    const std::string value = Lower(Field(parts, 1));
    // Object-wide keys are recognised in whatever section they stand and are then kept out of it.
    // Other keys ahead of the first header have no section and are dropped.
    bool objectKey = false;
    for (const auto& [listKey, list] : lists)
      if (key == listKey) list->push_back(value), objectKey = true;
    for (const auto& [singleKey, single] : singles)
      if (key == singleKey) *single = value, objectKey = true;
    if (!objectKey && current) (*current)[key] = value;
  }

  // Three fields: texture directory, texture suffix and effect suffix. They must be in place
  // before the build, as ApplySurface forms file names from them while nodes are being read.
  if (!description.shadowTextures.empty()) {
    const std::vector<std::string> fields = SplitFields(description.shadowTextures, ",");
    shadowTextureDir = Field(fields, 0);
    shadowTextureSuffix = Field(fields, 1);
    shadowEffectSuffix = Field(fields, 2);
    shadowTexturesOn = true;
  }

  CPRefPtr<CPGameObject> root;
  if (Field(SplitFields(description.geometry, ";"), 0) == "anim") {
    root = BuildAnimated(description, layerOffset);
  } else if (description.geometry == "empty") {
    // The empty root takes sprites only; the other lists of the description are not applied in
    // this branch. A sprite with an unknown parent ends up on the root itself.
    root = new CPGameObject("empty");
    KeepWithCurrentOwner(root.Get());
    AddSprites(description, root.Get(), layerOffset, true, true, false, false);
  } else {
    root = BuildMesh(description, layerOffset);
  }
  if (root && !description.descriptionName.empty()) {
    // The name has to be stored first, since the call below takes no argument.
    root->descriptionName = description.descriptionName;
    root->LoadDescription();
  }
  return root;
}

CPRefPtr<CPGameObject> CPRenderObjectLoader::BuildMesh(Description& description,
                                                       std::int32_t layerOffset) {
  // Set before any node is read: ReadNodeFile picks the node format from its ending, and
  // ApplySurface puts it in front of the part name to form the instancing key.
  meshFileName = Lower(description.geometry);
  CPFileReader reader("Data\\Meshes\\" + description.geometry);
  if (FAILED(reader.Load())) return {};
  CPRefPtr<CPGameObject> root = ReadNodeFile(reader, description.name, description, layerOffset);
  if (!root) return {};

  // Missing coordinates become 0, so "1,2" gives the point (1, 2, 0).
  for (const std::string& point : description.lineKeyPoints) {
    const std::vector<std::string> fields = SplitFields(point, ",");
    root->lineKeyPoints.emplace_back(FloatField(fields, 0), FloatField(fields, 1),
                                     FloatField(fields, 2));
  }
  if (!description.lineColour.empty()) {
    // The text is read as hexadecimal, so "ff00ff00" becomes 0xFF00FF00. Text that does not parse
    // leaves the root's line colour as it was.
    unsigned int colour = 0;
    if (std::sscanf(description.lineColour.c_str(), "%x", &colour) == 1) root->lineColour = colour;
  }
  // Sprites come before the levels of detail because a nested load switches the shadow textures
  // off and may replace meshFileName, both of which ApplySurface still needs for this description.
  AddSprites(description, root.Get(), layerOffset, true, false, true, false);
  AddLights(description, root.Get());
  // The root is entered as its own first level, with 0, ahead of the levels the description lists.
  root->AddLOD(root, 0);
  AddLevelsOfDetail(description, root.Get(), layerOffset);
  AddParticleSystems(description, root.Get());
  return root;
}

CPRefPtr<CPGameObject> CPRenderObjectLoader::ReadNodeFile(CPFileReader& reader,
                                                          const std::string& name,
                                                          Description& description,
                                                          std::int32_t layerOffset) {
  // The length test comes first because size() - 3 would wrap around for a shorter name. The name
  // is already lower-case, so "CAR.P3D" counts too.
  const bool physics =
      meshFileName.size() >= 3 && meshFileName.compare(meshFileName.size() - 3, 3, "p3d") == 0;
  std::int32_t count = 0;
  // The header, then the root count; a node record is at least 280 bytes.
  if (reader.GetRemaining() < 4) return {};
  reader.ReadInt();
  if (!meshread::ReadCount(reader, count, 280)) return {};
  // Both readers consume the node from the shared cursor, so nodes have to be read strictly one
  // after another.
  auto readNode = [&]() {
    return physics ? ReadPhysicsNode(reader, description.sections, layerOffset)
                   : ReadPlainNode(reader, description.sections, layerOffset);
  };
  CPRefPtr<CPGameObject> root;
  // A single root node becomes the tree's root under its own name. With any other count a holder
  // named after the description takes the nodes as children.
  if (count == 1) {
    root = readNode();
    if (!root) return {};
  } else {
    root = new CPGameObject(name);
    KeepWithCurrentOwner(root.Get());
    for (std::int32_t i = 0; i < count; ++i) {
      CPRefPtr<CPGameObject> node = readNode();
      // One broken node gives up the whole file, since the cursor no longer stands at the start of
      // the next node.
      if (!node) return {};
      root->AddChild(node);
    }
  }
  root->sourceDescription = name;
  // The trailing table of named matrices changes nothing; a broken one is simply left.
  std::int32_t entries = 0;
  // The loop also stops once the reader has run past its end, so a wrong entry count cannot keep
  // it going.
  if (reader.GetRemaining() > 0 && meshread::ReadCount(reader, entries, 52))
    for (std::int32_t i = 0; i < entries && !reader.HasReadPastEnd(); ++i) {
      reader.ReadString();
      meshread::Skip(reader, 48);
    }
  // Runs once the whole hierarchy is attached.
  root->UpdateTransform();
  return root;
}

// The geometry has the form "anim;walk,a.dat;run,b.dat". The first file that loads builds the tree
// under animation "walk"; the next adds its frames to the same nodes as "run". Line key points,
// lights and particle systems are not applied to animated trees.
CPRefPtr<CPGameObject> CPRenderObjectLoader::BuildAnimated(Description& description,
                                                           std::int32_t layerOffset) {
  const std::vector<std::string> entries = SplitFields(description.geometry, ";");
  CPRefPtr<CPGameObject> root;
  // Entry 0 is the word "anim" itself.
  for (std::size_t i = 1; i < entries.size(); ++i) {
    const std::vector<std::string> fields = SplitFields(entries[i], ",");
    const std::string animationName = Field(fields, 0);
    // Must name the file before its nodes are read, because cached vertex animations are keyed by
    // it.
    currentAnimationFile = Field(fields, 1);
    CPFileReader reader("Data\\Meshes\\" + currentAnimationFile);
    // A file that cannot be opened is passed over, and the next one may then build the tree. A
    // file that opens but proves broken fails the whole description.
    if (FAILED(reader.Load())) continue;
    if (!meshread::Skip(reader, 8)) return {};
    if (!root) {
      root = ReadAnimatedNode(reader, description.sections, layerOffset, animationName);
      if (!root) return {};
      root->sourceDescription = description.name;
    } else if (!meshread::Skip(reader, meshread::kNameBytes) ||
               !AddAnimatedNodeFrames(root.Get(), reader, description.sections, layerOffset,
                                      animationName)) {
      return {};
    }
    root->UpdateTransform();
  }
  // Reached with no root when the list was empty or none of its files could be loaded.
  if (!root) return {};
  root->AddLOD(root, 0);
  AddLevelsOfDetail(description, root.Get(), layerOffset);
  // Here sprites take no axis or cone, and one whose named parent is missing stays unattached
  // instead of moving to the root.
  AddSprites(description, root.Get(), layerOffset, false, true, true, true);
  return root;
}

// An entry is "file,number". The file name "null" registers an empty level, as does a load refused
// by the depth or count limit; a merely unusable file brings in the fallback's tree.
void CPRenderObjectLoader::AddLevelsOfDetail(Description& description, CPGameObject* root,
                                             std::int32_t layerOffset) {
  for (const std::string& entry : description.lods) {
    const std::vector<std::string> fields = SplitFields(entry, ",");
    CPRefPtr<CPGameObject> version;
    if (Field(fields, 0) != "null") version = Load(Field(fields, 0), layerOffset);
    root->AddLOD(version, std::atoi(Field(fields, 1).c_str()));
  }
}

// Fields are name, x, y, z, size and parent, then optionally the axis x, y, z and the cone. The
// flags are the differences between the three kinds of root: whether the optional fields are read,
// whether a box is set, whether the object is made non-static, and whether a lost parent leaves
// the sprite unattached.
void CPRenderObjectLoader::AddSprites(Description& description, CPGameObject* root,
                                      std::int32_t layerOffset, bool tenFields, bool withBox,
                                      bool dynamic, bool orphanWhenLost) {
  for (const std::string& entry : description.sprites) {
    const std::vector<std::string> f = SplitFields(entry, ",");
    auto* object = new CPGameObject(Field(f, 0));
    // Kept ahead of its sprite; the order of release at exit depends on it.
    KeepWithCurrentOwner(object);
    const float size = FloatField(f, 4);
    auto* sprite = new CPSprite(size);
    KeepWithCurrentOwner(sprite);
    sprite->AttachObject(object);
    // Must precede ApplySurface, which finds the sprite through the object's visual and its kind.
    object->SetVisual(sprite, VISUAL_SPRITE);
    // Also set before ApplySurface, so that no shadow pass material is chosen for the sprite.
    object->castsShadow = false;
    if (dynamic) object->SetStatic(false);
    // The tenth field decides for all four: without it the sprite keeps the axis and cone it was
    // constructed with.
    if (tenFields && !Field(f, 9).empty()) {
      sprite->axis = D3DXVECTOR3(FloatField(f, 6), FloatField(f, 7), FloatField(f, 8));
      sprite->cone = FloatField(f, 9);
    }
    if (withBox) object->SetBox(CPBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(size, size, size)));
    object->SetPosition(D3DXVECTOR3(FloatField(f, 1), FloatField(f, 2), FloatField(f, 3)));
    // The parser lower-cased both the sprite entry and the section names, so the two match
    // whatever the spelling in the text.
    ApplySurface(*object, LoaderSectionOf(description.sections, object->name), layerOffset);

    if (!root) continue;
    const std::string& parent = Field(f, 5);
    CPRefPtr<CPGameObject> target;
    if (parent.empty() || parent == root->name)
      target = root;
    else
      target = root->FindObject(parent);
    // The root takes in a sprite whose parent was not found, unless the caller asked for it to
    // stay loose.
    if (!target && !orphanWhenLost) target = root;
    if (target) target->AddChild(object);
  }
}

// Fields are name, parent, one that is not read, position x, y, z, colour red, green, blue, linear
// attenuation and range. A light whose parent is not found stays unattached; unlike a sprite it
// does not move to the root.
void CPRenderObjectLoader::AddLights(Description& description, CPGameObject* root) {
  for (const std::string& entry : description.lights) {
    const std::vector<std::string> f = SplitFields(entry, ",");
    auto* object = new CPGameObject(Field(f, 0));
    KeepWithCurrentOwner(object);
    auto* light = new CPLight();
    KeepWithCurrentOwner(light);
    light->owner = object;
    object->SetVisual(light, VISUAL_LIGHT);
    object->castsShadow = false;
    // A reference, so the values go straight into the light; members not assigned here keep what
    // CPLight gave them.
    D3DLIGHT9& record = light->lightRecord;
    record.Type = D3DLIGHT_POINT;
    const D3DCOLORVALUE colour{FloatField(f, 6), FloatField(f, 7), FloatField(f, 8), 0.0f};
    record.Diffuse = record.Specular = record.Ambient = colour;
    // Direct3D divides the light by a0 + a1*d + a2*d*d at distance d; this is a1.
    record.Attenuation1 = FloatField(f, 9);
    record.Range = FloatField(f, 10);
    object->SetBox(
        CPBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(record.Range, record.Range, record.Range)));
    object->SetPosition(D3DXVECTOR3(FloatField(f, 3), FloatField(f, 4), FloatField(f, 5)));
    const std::string& parent = Field(f, 1);
    CPRefPtr<CPGameObject> target =
        parent == root->name ? CPRefPtr<CPGameObject>(root) : root->FindObject(parent);
    if (target) target->AddChild(object);
  }
}

// Fields are name, parent, position x, y, z, emit interval, and from the seventh on the particle
// type names.
void CPRenderObjectLoader::AddParticleSystems(Description& description, CPGameObject* root) {
  for (const std::string& entry : description.particleSystems) {
    const std::vector<std::string> f = SplitFields(entry, ",");
    const std::string& name = Field(f, 0);
    if (SettingWeather == 0 && (name == "snow" || name == "snow2" || name == "snow3")) continue;
    auto* object = new CPGameObject(name);
    KeepWithCurrentOwner(object);
    // With eight fields the types are fields 6 and 7. The size test keeps begin() + 6 from passing
    // the end when there are fewer.
    const std::vector<std::string> types(f.size() > 6 ? f.begin() + 6 : f.end(), f.end());
    // With the hook unfilled, or when it returns null, the object still joins the tree, just
    // without a visual.
    if (const CPParticleSystemFactory& factory = ParticleFactory())
      if (CPGameObjectVisual* system = factory(object, types, FloatField(f, 5))) {
        KeepWithCurrentOwner(system->VisualObject());
        object->SetVisual(system, VISUAL_PARTICLE_SYSTEM);
      }
    object->castsShadow = false;
    object->SetBox(CPBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0.5f, 0.5f, 0.5f)));
    object->SetPosition(D3DXVECTOR3(FloatField(f, 2), FloatField(f, 3), FloatField(f, 4)));
    const std::string& parent = Field(f, 1);
    CPRefPtr<CPGameObject> target;
    if (parent == root->name) {
      // Parents other than the root are looked up in the root's own child table, not with the
      // FindObject search used for sprites and lights.
      target = root;
    } else if (CPRefPtr<CPGameObject>* child = root->childrenByName.Find(parent)) {
      target = *child;
    }
    if (target) target->AddChild(object);
  }
}

// The object must already have its visual and its initial castsShadow, since both steer the
// choices below. An absent key reads as empty text, or as 0 where a number is wanted.
void CPRenderObjectLoader::ApplySurface(CPGameObject& object, const CPRdfSection& section,
                                        std::int32_t layerOffset) {
  auto text = [&section](const char* key) {
    const std::string* value = Value(section, key);
    return value ? *value : std::string();
  };
  std::string effect = text("effectfile");
  // The first slot is filled even without a key, so front() below is valid. The other three are
  // added only when present and close up: with files 1, 2 and 4, the last becomes the third
  // texture.
  std::vector<std::string> textures{text("texturefile1")};
  for (const char* key : {"texturefile2", "texturefile3", "texturefile4"})
    if (const std::string* value = Value(section, key)) textures.push_back(*value);

  // With directory "dark", suffixes "_s.tga" and "_s.fx", object "body" and effect "car.fx", this
  // looks for "dark\body_s.tga" and "car_s.fx". Texture and effect are switched together only if
  // both files exist, so the effect does not run without its extra texture. The length test covers
  // the three characters cut off the effect name.
  if (shadowTexturesOn && effect.size() >= 3) {
    const std::string shadowTexture = shadowTextureDir + "\\" + object.name + shadowTextureSuffix;
    if (LooseFileExists("Data\\Textures\\" + shadowTexture)) {
      const std::string shadowEffect = effect.substr(0, effect.size() - 3) + shadowEffectSuffix;
      if (LooseFileExists("Data\\Effects\\" + shadowEffect)) {
        textures.push_back(shadowTexture);
        effect = shadowEffect;
      }
    }
  }

  CPMaterialManager* materials = CPMaterialManager::Instance();
  CPRefPtr<CPMaterial> material;
  if (materials)
    material =
        materials->GetMaterial(std::atoi(text("type").c_str()) + layerOffset, effect, textures);
  if (object.castsShadow) {
    // This effect gets a shadow material carrying its own textures; the others share the
    // renderer's single shadow material. The comparison sees the effect name after any switch
    // above.
    if (effect == "holey.fx")
      object.shadowPassMaterial =
          materials ? materials->GetMaterial(CPRender::kShadowLayer, "holey_shadow.fx", textures)
                    : CPRefPtr<CPMaterial>();
    else
      object.shadowPassMaterial =
          CPRender::Instance ? CPRender::Instance->shadowMaterial : CPRefPtr<CPMaterial>();
  }

  // Testing the kind before the cast leaves at most one of the three pointers set; with another
  // kind of visual, or none, the material is not assigned.
  CPGameObjectVisual* visual = object.visual.Get();
  auto* renderObject =
      object.visualKind == VISUAL_RENDER_OBJECT ? dynamic_cast<CPRenderObject*>(visual) : nullptr;
  auto* animated = object.visualKind == VISUAL_ANIMATED_OBJECT
                       ? dynamic_cast<CPAnimatedObject*>(visual)
                       : nullptr;
  auto* sprite = object.visualKind == VISUAL_SPRITE ? dynamic_cast<CPSprite*>(visual) : nullptr;
  if (renderObject) renderObject->SetMaterial(material);
  if (animated) animated->SetMaterial(material);
  if (sprite) sprite->SetMaterial(material);

  auto flag = [&text](const char* key) { return std::atoi(text(key).c_str()) != 0; };
  // Each value is changed only when its key is present, so what was set up earlier otherwise
  // stands. Flags are numeric: "1" is on, while "yes" reads as 0 and is off.
  if (Value(section, "visible")) object.isVisible = flag("visible");
  if (Value(section, "shadow")) object.castsShadow = flag("shadow");
  if (Value(section, "param")) object.paramText = text("param");
  if (Value(section, "collision")) object.collides = flag("collision");
  if (Value(section, "flametype")) object.flameType = std::atoi(text("flametype").c_str());

  const std::string& first = textures.front();
  // "hood.tga" leads to "hood_fire.tga"; the name is cut at its first dot. The fire material is
  // made only if that file exists.
  const std::string fire = first.substr(0, first.find('.')) + "_fire.tga";
  if (LooseFileExists("Data\\Textures\\" + fire) && materials)
    object.fireMaterial = materials->GetMaterial(20, "holey.fx", {fire});

  if (const std::string* script = Value(section, "script"))
    if (CPScriptManager* scripts = GetScriptManager())
      object.SetScript(scripts->GetScript(*script));

  // "wave 1,2;bend 3" is split at semicolons, then at spaces, then at commas, giving "wave" with
  // two arguments and "bend" with one.
  if (const std::string* effects = Value(section, "vertexeffect")) {
    for (const std::string& entry : SplitFields(*effects, ";")) {
      const std::vector<std::string> words = SplitFields(entry, " ");
      std::unique_ptr<CPVertexEffect> made =
          CreateVertexEffect(Field(words, 0), SplitFields(Field(words, 1), ","));
      if (!made) continue;
      if (renderObject) {
        renderObject->AddEffect(std::move(made));
        // A mesh whose vertices an effect changes no longer counts as static.
        object.isStatic = false;
      } else if (animated) {
        animated->AddEffect(std::move(made));
        object.isStatic = false;
      } else if (sprite) {
        sprite->AddEffect(std::move(made));
      }
    }
  } else if (renderObject && !renderObject->IsInstanced()) {
    // Only a mesh with no "vertexeffect" key is instanced. File name plus part name is the key, so
    // equal part names in different files stay apart.
    renderObject->MakeInstanced(meshFileName + object.name);
  }

  if (const std::string* animations = Value(section, "animation")) {
    // Gathered once for all entries, before any animation file is read.
    std::vector<CPRefPtr<CPGameObject>> parts;
    object.CollectObjects(parts);
    for (const std::string& entry : SplitFields(*animations, ";")) {
      const std::vector<std::string> fields = SplitFields(entry, ",");
      // A fresh table for each entry, so that one file's part names do not carry over to the next.
      CPHashMap<CPPartAnimation*> byPart(100);
      ReadPartAnimations(Field(fields, 1), byPart);
      for (const CPRefPtr<CPGameObject>& part : parts)
        if (CPPartAnimation** animation = byPart.Find(part->name)) {
          (*animation)->target = part.Get();
          part->AddAnimation(Field(fields, 0), *animation);
        }
    }
  }
}

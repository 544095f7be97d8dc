#include "Game/Level.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numbers>
#include <utility>

#include "Core/Geometry/GeometryFunctions.h"
#include "Core/KeepAlive.h"
#include "Core/Log.h"
#include "Core/Random.h"
#include "Core/Settings.h"
#include "Core/TextReader.h"
#include "Files/FileReader.h"
#include "Game/AITask.h"
#include "Game/CarPhysics.h"
#include "Game/EnemyController.h"
#include "Game/LevelFile.h"
#include "Game/LevelRenderLink.h"
#include "Game/NumberText.h"
#include "Game/Spline.h"
#include "Platform/Clock/Clock.h"
#include "Platform/FileSystem/FileSystem.h"
#include "Render/MaterialManager.h"
#include "Script/PlayerNotice.h"

namespace {

constexpr float kCameraPitch = -1.5707964f;
constexpr float kTerrainHeight = -0.6f;
constexpr float kDetailRepeat = 0.2f;
constexpr float kCheckpointBonusTime = 15.0f;
constexpr D3DCOLOR kAmbientColour = 0xFF7F7F7F;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::uint32_t MillisecondClock() { return platform::Clock().Milliseconds(); }

// The heading of a rotation's forward axis (0, -1, 0): acos(f.x), negated when f.y < 0.
float HeadingOf(const D3DXQUATERNION& rotation) {
  D3DXMATRIX turn;
  D3DXMatrixRotationQuaternion(&turn, &rotation);
  D3DXVECTOR3 axis(0, -1, 0);
  D3DXVECTOR3 forward;
  D3DXVec3TransformNormal(&forward, &axis, &turn);
  float heading = ClampedAcos(forward.x);
  return forward.y < 0 ? -heading : heading;
}

const CPDescriptionElement* DescriptionElement(const CPGameObject* object, const char* name) {
  if (!object) return nullptr;
  const CPDescriptionElement* root = object->description.RootElement();
  return root ? root->FirstChildElement(name) : nullptr;
}

// What the chase camera can use of each camera value of a description. A value outside its range
// leaves the camera with no view (the race showed a white screen), so the preset keeps its value.
// The far plane meant is the second sub-camera's fixed one; the first's is a setting.
struct CameraValueRange {
  const char* name;
  double lowest;
  double highest;
  // Away from 0 by this much, or 0 itself where 0 leaves a divisor's term out.
  double leastSize;
  const char* why;
  // The one element whose value this is, or every element.
  const char* element = nullptr;
};

constexpr double kFloatLargest = std::numeric_limits<float>::max();
constexpr double kFarPlane = CPCamera::kSecondFarPlane;

const CameraValueRange kCameraValueRanges[] = {
    // The third preset's is no chase distance but where its view stands: the target that far along
    // the car's forward line, the eye one unit further on, looking back. 0 or a little below puts
    // the eye inside the car's body, still a view; beyond the far plane either way nothing the car
    // drives through is.
    {"distance", -kFarPlane, kFarPlane, 0.0,
     "the view stands that far ahead of the car, which the far plane (2000) must still hold",
     "camera3"},
    // At 0 the eye sits on the car with no look direction; from 0.1 the rolling side view, which
    // backs off by the speed over it (a car goes below 200 a second), stays inside the far plane.
    {"distance", 0.1, kFarPlane, 0.0,
     "the eye sits that far behind the car, which the far plane (2000) must still hold"},
    // The look is level: from farther above or below than the far plane no road is in view.
    {"height", -kFarPlane, kFarPlane, 0.0,
     "the eye looks level from that high over the car, within the far plane (2000)"},
    // A pitch in radians (degrees at load): every angle is one.
    {"angle", -kFloatLargest, kFloatLargest, 0.0, "every angle is a pitch"},
    // The crash shake (up to a car's speed, below 200) over it tilts the view: closer to 0 it
    // turns the view by thousands of radians a second, and near 1e-37 past a float.
    {"angle_div", -kFloatLargest, kFloatLargest, 0.1,
     "the crash shake over it tilts the view (0 leaves that out)"},
    // The eye closes in by the speed over it: from 0.1 a car at 200 a second moves it no farther
    // than the far plane.
    {"distance_div", -kFloatLargest, kFloatLargest, 0.1,
     "the eye closes in by the car's speed over it (0 leaves that out)"},
    // Half screen heights below the middle: at a thousand every blur line already runs
    // straight down, and far enough out the squared pixel offsets overflow a float.
    {"blur", -1000.0, 1000.0, 0.0, "the motion blur centres that many half screens down"},
    // The projection scales by cot(fov / 2): infinite at 0, 0 at 180, and past a hundredfold
    // within a degree of them.
    {"fov", 1.0, 179.0, 0.0, "the projection scales the picture by cot(fov / 2)"},
};

const CameraValueRange* CameraValueRangeOf(const char* element, const char* name) {
  for (const CameraValueRange& range : kCameraValueRanges)
    if (std::strcmp(range.name, name) == 0 &&
        (!range.element || std::strcmp(range.element, element) == 0))
      return &range;
  return nullptr;
}

bool InCameraValueRange(const CameraValueRange& range, double number) {
  return number >= range.lowest && number <= range.highest &&
         (number == 0.0 || std::fabs(number) >= range.leastSize);
}

std::string UsableRangeText(const CameraValueRange& range) {
  char text[96];
  if (range.leastSize > 0.0)
    std::snprintf(text, sizeof text, "0 or at least %g in size", range.leastSize);
  else
    std::snprintf(text, sizeof text, "%g..%g", range.lowest, range.highest);
  return text;
}

// A camera value of the object's description, stored when the element has the attribute as a
// number the chase camera can use; whether it did. Any other value (nan, inf, 1e999, or one
// outside the value's range) would leave the camera no view: the preset keeps its value and the
// log says so.
bool ReadAttribute(const CPGameObject* object, const CPDescriptionElement* element,
                   const char* name, float& value) {
  const char* text = element ? element->Attribute(name) : nullptr;
  double number = 0;
  if (!text || !TextToDouble(text, number)) return false;
  // Written so that a NaN fails it too.
  if (!(number >= -kFloatLargest && number <= kFloatLargest)) {
    CPLog::Instance().Print(
        0, "description %s: \"%s\" of <%s> is no usable number (%s), the camera keeps %g",
        object->description.Name().c_str(), name, element->Value(), text,
        static_cast<double>(value));
    return false;
  }
  const CameraValueRange* range = CameraValueRangeOf(element->Value(), name);
  if (range && !InCameraValueRange(*range, number)) {
    CPLog::Instance().Print(0,
                            "description %s: \"%s\" of <%s> is no usable value (%s): it must be "
                            "%s, as %s; the camera keeps %g",
                            object->description.Name().c_str(), name, element->Value(), text,
                            UsableRangeText(*range).c_str(), range->why,
                            static_cast<double>(value));
    return false;
  }
  value = static_cast<float>(number);
  return true;
}

void ReadAttribute(const CPDescriptionElement* element, const char* name, std::int32_t& value) {
  const char* text = element ? element->Attribute(name) : nullptr;
  double number = 0;
  // A number no s32 holds (or not a number) is left out rather than converted.
  if (text && TextToDouble(text, number) && number >= -2147483648.0 && number <= 2147483647.0)
    value = static_cast<std::int32_t>(number);
}

CPLine* FirstLineOf(const CPRefPtr<CPSpline>& path) {
  return path && path->RingSize() > 0 ? path->FirstLine() : nullptr;
}

// Each level-of-detail version after the first that is not the object itself.
template <typename Fn>
void ForEachLodVersion(CPGameObject* object, Fn&& fn) {
  for (std::size_t i = 1; i < object->lodList.size(); ++i) {
    CPGameObject* version = object->lodList[i].object.Get();
    if (version && version != object) fn(version);
  }
}

// Pre-order over a tree without recursion on the call stack.
template <typename Fn>
void ForEachInTree(CPGameObject* root, Fn&& fn) {
  std::vector<CPGameObject*> pending{root};
  while (!pending.empty()) {
    CPGameObject* object = pending.back();
    pending.pop_back();
    fn(object);
    for (auto it = object->children.rbegin(); it != object->children.rend(); ++it)
      if (*it) pending.push_back(it->Get());
  }
}

}  // namespace

void BakeObjectTransform(CPGameObject* object, const D3DXMATRIX& matrix) {
  if (!object) return;
  CPLevelRenderLink& link = LevelRenderLink();
  ForEachInTree(object, [&](CPGameObject* node) {
    if (!node->VisualOfKind(VISUAL_RENDER_OBJECT)) return;
    link.TransformVertices(node, matrix);
    ForEachLodVersion(node, [&](CPGameObject* version) {
      if (version->VisualOfKind(VISUAL_RENDER_OBJECT)) link.TransformVertices(version, matrix);
    });
  });
}

void SetObjectShadow(CPGameObject* object, bool flag) {
  if (!object) return;
  ForEachInTree(object, [&](CPGameObject* node) {
    node->castsShadow = flag;
    ForEachLodVersion(node, [&](CPGameObject* version) { version->castsShadow = flag; });
  });
}

// --- Level object

CPLevel::CPLevel() {
  Instance = this;
  frameStamp = MillisecondClock();
  nextCheckMarker = checkMarkers.end();
}

CPLevel::~CPLevel() {
  // The world, the drivers, the enemies and the shots let go of the level's objects; a level
  // loaded but never started holds them as much as a running one.
  if (!raceStopped) StopRace();
  if (raceUpdater) raceUpdater->Stop();
  LevelRenderLink().ClearLevelView();
  // The game data outlives the level: its bonus list lets go of the level's objects.
  if (CPGameData* data = GetGameData()) {
    std::vector<CPRefObject*> leaving;
    for (const CPBonusEntry& entry : data->bonusList)
      if (ownedObjects_.Holds(entry.object)) leaving.push_back(entry.object);
    for (CPRefObject* object : leaving) data->EraseBonus(object);
  }
  ClearInstance();
  // ownedObjects_ goes last of all the members.
}

CPLevel* GetLevel() { return CPLevel::Instance; }

std::int32_t CPLevel::LevelNumberOf(const std::string& name) {
  for (std::int32_t n = 1; n <= 12; ++n)
    if (name == "level" + std::to_string(n)) return n;
  return 0;
}

namespace {

// Half the distance between the edges beside the race path's first line; 0 when a path is
// missing or empty.
float RoadHalfWidthOf(const CPSpline* race, const CPSpline* left, const CPSpline* right) {
  if (!race || !left || !right || race->RingSize() == 0 || left->RingSize() == 0 ||
      right->RingSize() == 0)
    return 0.0f;
  const D3DXVECTOR3 at = race->FirstLine()->from;
  return 0.5f * (left->DistanceTo(at) + right->DistanceTo(at));
}

}  // namespace

float CPLevel::ExtentOf(std::int32_t number) {
  static constexpr float kExtents[4] = {1000.0f, 1150.0f, 1200.0f, 3800.0f};
  if (number < 1 || number > 12) return 1000.0f;
  return kExtents[(number - 1) % 4];
}

std::string CPLevel::BaseModelOf(std::int32_t number) {
  static const char* const kModels[4] = {"subaru", "celica", "lister", "viper"};
  if (number < 1 || number > 12) return std::string();
  return kModels[(number - 1) / 3];
}

void CPLevel::SetCameraMode(std::int32_t mode) {
  cameraMode = mode;
  if (mode < 0 || mode > 2) return;
  viewVehicle = playerVehicle.Get();
  float blurCentre = 0.0f;
  float volumeFactor = 0.0f;
  if (mode == 1) {
    currentCameraHeight = camera2Height;
    currentCameraDistance = camera2Distance;
    currentAngleDiv = camera2AngleDiv;
    currentDistanceDiv = camera2DistanceDiv;
    currentCameraAngle = camera2Angle;
    blurCentre = camera2Blur;
    volumeFactor = 0.35f;
  } else {
    // The side view of mode 2 keeps the "camera" values; only its blur is its own.
    currentCameraHeight = cameraHeight;
    currentCameraDistance = cameraDistance;
    currentAngleDiv = cameraAngleDiv;
    currentDistanceDiv = cameraDistanceDiv;
    currentCameraAngle = cameraAngle;
    blurCentre = mode == 2 ? camera3Blur : cameraBlur;
    volumeFactor = mode == 2 ? 0.4f : 0.3f;
  }
  if (chaseCamera) chaseCamera->fixedView = mode == 2;
  if (SettingBlur != 0) LevelRenderLink().SetBlurCenter(blurCentre);
  if (!playerVehicle) return;
  if (mode != 2 && chaseCamera) chaseCamera->SetHeading(HeadingOf(playerVehicle->rotation));
  playerVehicle->SetEngineVolume(SettingSoundVolume * volumeFactor);
}

void CPLevel::AddSunLight() {
  CPLevelRenderLink& link = LevelRenderLink();
  if (link.LightCount() < kMaxLights) link.AppendLight(sunLight);
}

void CPLevel::CollectObjectsInSphere(const D3DXVECTOR3& centre, float radius,
                                     std::vector<CPRefPtr<CPGameObject>>& result) {
  if (SettingQuadLevels == 0 && levelTree) levelTree->CollectInSphere(centre, radius, result);
  if (!playerVehicle) return;
  if (playerVehicle->collisionBounds.IntersectSphere(centre, radius))
    result.push_back(CPRefPtr<CPGameObject>(playerVehicle.Get()));
  const D3DXVECTOR3& player = playerVehicle->position;
  if (std::abs(player.x - centre.x) < radius + 10 && std::abs(player.y - centre.y) < radius + 10)
    for (const auto& object : placedObjects)
      if (object->collisionBounds.IntersectSphere(centre, radius)) result.push_back(object);
}

void CPLevel::AddCheckMarker(const std::string& prefix, const D3DXVECTOR3& position,
                             const D3DXQUATERNION& rotation) {
  std::size_t end = 3;
  while (end < prefix.size() && ((prefix[end] >= '0' && prefix[end] <= '9') || prefix[end] == '-'))
    ++end;
  // No separator after the number, or nothing after it: no model to load.
  if (end >= prefix.size() || end + 1 >= prefix.size()) return;
  std::string numberText = prefix.size() > 3 ? prefix.substr(3, end - 3) : std::string();
  std::string model = prefix.substr(end + 1);
  CPRefPtr<CPGameObject> marker = LoadLevelObject(model + ".rdf", kObjectLayer);
  if (!marker) return;
  marker->SetVisible(false);
  marker->SetPosition(position);
  D3DXQUATERNION conjugate;
  D3DXQuaternionConjugate(&conjugate, &rotation);
  marker->SetOrientation(conjugate);
  marker->UpdateTransform();
  checkMarkers.push_back(
      {numberText, static_cast<std::int32_t>(std::atof(numberText.c_str())), marker});
}

// --- Loading

bool CPLevel::Load(const std::string& name, bool single, bool time) {
  // What the loaders make from here on is the level's.
  CPKeepScope owner(ownedObjects_);
  // Nothing writes to the data tree during a load: each folder is listed once for all its names.
  platform::FolderListingScope listings;
  CPGameData* gameData = GetGameData();
  CPLevelRenderLink& link = LevelRenderLink();
  raceClock = sampleTime = respawnClock = 0.0f;
  ghostIndex = 0;
  timeMode = time;
  singleMode = single;
  transportCount = gameData ? gameData->transportCount : 0;
  if (AI_Task* ai = GetAITask()) {
    ai->transportCount = transportCount;
    ai->ClearDrivers();
    ai->FillDrivers();
  }
  EngineSrand(MillisecondClock());
  levelNumber = LevelNumberOf(name);
  if (timeMode && levelNumber >= 1 && levelNumber <= 12 && gameData &&
      !gameData->levelBests[static_cast<std::size_t>(levelNumber - 1)].name.empty())
    ghost = LoadLevelObject(
        gameData->levelBests[static_cast<std::size_t>(levelNumber - 1)].name + "_.rdf",
        kObjectLayer);
  link.LoadSky(levelNumber, 0);
  rollingMode = SettingRolling != 0;
  EngineSrand(MillisecondClock());
  levelFailedSent = false;

  CPFileReader reader("Data\\Levels\\" + name + ".lvl");
  bool whole = false;
  if (reader.Load() >= 0) {
    sourcePositions.Clear();
    link.SetDefaultVertexColour(0xFFFFFFFF);
    auto* camera = new CPCamera();
    KeepWithCurrentOwner(camera);
    chaseCamera = camera;
    chaseCamera->SetDistance(kCameraStartDistance);
    sunLight.Type = D3DLIGHT_DIRECTIONAL;
    sunLight.Ambient = {0, 0, 0, 0};
    sunLight.Range = 10000.0f;
    mapWidth = mapHeight = ExtentOf(levelNumber);
    auto* map = new CPMiniMap();
    KeepWithCurrentOwner(map);
    miniMap = map;
    miniMap->Load(name, mapWidth, mapHeight);
    SetUpLight();

    CPLevelFileContents contents;
    whole = ReadLevelFile(reader, contents);
    for (const CPLevelObjectRecord& record : contents.objects) ApplyObjectRecord(record);
    for (const auto& path : contents.paths) AdoptPath(path);

    // A broken file keeps what was whole and goes straight to the closing steps.
    if (whole) {
      levelModel = LoadLevelObject(name + ".rdf", 0);
      if (SettingQuadLevels == 0) levelTree = std::make_unique<CPLevelBranch>();
      if (SettingPlane != 0.0f) LoadTerrain(name);
      LoadRoadMesh();
      LoadVehicles();
      LoadPlayer();
    }
  }
  RunTail();
  if (CPEnemyRoster* enemies = CPEnemyRoster::Instance()) enemies->AttachToLevel(*this);
  link.RegisterLevelView(
      {chaseCamera.Get(), &sunLight, [this] { AddSunLight(); }, &finished,
       [this] { return viewVehicle ? viewVehicle->GetOrientation() : D3DXVECTOR4(0, 0, 0, 0); }});
  return whole;
}

void CPLevel::SetUpLight() {
  sunLight.Diffuse = {0.99609375f, 0.99609375f, 0.99609375f, 0.0f};
  sunLight.Specular = sunLight.Diffuse;
  sunLight.Direction = {0.0f, 0.0f, -1.0f};
  CPLevelRenderLink& link = LevelRenderLink();
  link.SetAmbient(kAmbientColour, D3DXVECTOR4(0.5f, 0.5f, 0.5f, 1.0f));
  link.SetDefaultStates();
  D3DXVECTOR4 light(sunLight.Direction.x, sunLight.Direction.y, sunLight.Direction.z, 0.0f);
  D3DXPLANE ground(0.0f, 0.0f, -1.0f, 0.5f);
  D3DXMatrixShadow(&ShadowMatrix(), &light, &ground);
}

void CPLevel::ApplyObjectRecord(const CPLevelObjectRecord& record) {
  std::string prefix = LevelNamePrefix(record.name);
  if (prefix == "player") {
    playerStartPosition = record.position;
    playerStartRotation = record.rotation;
    return;
  }
  if (StartsWith(prefix, "enemy")) {
    if (!timeMode) opponentStarts.push_back({record.position, record.rotation, prefix});
    return;
  }
  if (StartsWith(prefix, "che")) {
    if (singleMode) return;
    CPTokenizer tokens(record.name, ",", true);
    std::string first;
    tokens.NextToken(first);
    prefix = LevelNamePrefix(first);
  }
  if (StartsWith(prefix, "chk")) {
    AddCheckMarker(prefix, record.position, record.rotation);
    return;
  }
  if (StartsWith(prefix, "src")) {
    sourcePositions[prefix.size() > 4 ? prefix.substr(4) : std::string()] = {
        record.position.x, record.position.y, record.position.z};
    return;
  }
  const std::string model = prefix + ".rdf";
  if (model == "stolb_start_left.rdf") {
    leftStartPost = record.position;
    return;
  }
  if (model == "stolb_start_right.rdf") {
    rightStartPost = record.position;
    return;
  }
  PlaceObject(prefix, record);
}

void CPLevel::PlaceObject(const std::string& prefix, const CPLevelObjectRecord& record) {
  const std::string model = prefix + ".rdf";
  CPRefPtr<CPGameObject> object = LoadLevelObject(model, kObjectLayer);
  if (!object) return;
  SetObjectShadow(object.Get(), false);
  if (!object->physicData) {
    D3DXMATRIX scaling;
    D3DXMatrixScaling(&scaling, record.scale.x, record.scale.y, record.scale.z);
    BakeObjectTransform(object.Get(), scaling);
  }
  object->SetPosition(record.position);
  D3DXQUATERNION conjugate;
  D3DXQuaternionConjugate(&conjugate, &record.rotation);
  object->SetOrientation(conjugate);
  object->UpdateTransform();
  object->SetStatic(true);
  if (object->physicData && object->VisualOfKind(VISUAL_ANIMATED_OBJECT)) {
    float r1 = static_cast<float>(EngineRand()) / kEngineRandMax;
    float r2 = static_cast<float>(EngineRand()) / kEngineRandMax;
    CPAnimationRequest idle;
    idle.name = "idle";
    idle.speed = 1.0f + 0.4f * r2 - 0.2f;
    idle.timeOffset = r1;
    object->PlayAnimation(idle, true);
  }
  object->Activate(kObjectPriority);
  object->collides = true;
  placedObjects.push_back(object);
  if (model == "checkpoint.rdf" || model == "checkpoint_a.rdf") {
    CPTokenizer tokens(record.name, ",", true);
    std::string token;
    tokens.NextToken(token);
    float time = tokens.NextToken(token) ? static_cast<float>(std::atof(token.c_str())) : 0.0f;
    checkpoints.push_back({object, time + kCheckpointBonusTime});
  }
  checkpointTimer = 0.0f;
  lastCheckpoint = -1;
  checkpointsPassed = 0;
}

void CPLevel::AdoptPath(const CPRefPtr<CPSpline>& path) {
  const std::string& pathName = path->GetName();
  if (pathName == "c_path") {
    racePath = path;
  } else if (pathName == "left") {
    leftPath = path;
  } else if (pathName == "right") {
    rightPath = path;
  }
}

void CPLevel::LoadTerrain(const std::string& name) {
  terrain = LoadLevelObject("land.rdf", kTerrainLayer);
  if (!terrain) return;
  CPLevelRenderLink& link = LevelRenderLink();
  CPRefPtr<CPMaterial> material;
  if (CPMaterialManager* manager = CPMaterialManager::Instance())
    material = manager->GetMaterial(kTerrainLayer, "terrain2.fx",
                                    {name + "\\color.dds", name + "\\detail1.dds"});
  link.SetMaterial(terrain.Get(), material);
  terrain->physicData = nullptr;
  terrain->SetVisible(true);
  terrain->SetScript(nullptr);
  terrain->SetStatic(true);
  const float x = mapWidth / 2;
  const float y = mapHeight / 2;
  const float u = kDetailRepeat * mapWidth;
  const float v = kDetailRepeat * mapHeight;
  CPLevelVertex quad[4];
  const D3DXVECTOR3 corners[4] = {{-x, -y, kTerrainHeight},
                                  {x, -y, kTerrainHeight},
                                  {x, y, kTerrainHeight},
                                  {-x, y, kTerrainHeight}};
  const float uv0[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const float uv1[4][2] = {{0, 0}, {u, 0}, {u, v}, {0, v}};
  for (int i = 0; i < 4; ++i) {
    quad[i].position = corners[i];
    quad[i].normal = D3DXVECTOR3(0, 0, 1);
    quad[i].uv0[0] = uv0[i][0];
    quad[i].uv0[1] = uv0[i][1];
    quad[i].uv1[0] = uv1[i][0];
    quad[i].uv1[1] = uv1[i][1];
  }
  const std::uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  // The quad is the object's own geometry: drawn as an instance of land.rdf's shared mesh, the
  // ground showed the file's mesh instead and the level had no ground.
  link.SetInstanced(terrain.Get(), false);
  link.SetGeometry(terrain.Get(), quad, 4, indices, 6);
  if (CPPhysics* physics = GetPhysics()) physics->HoldRenderObject(terrain->visual.Get());
}

void CPLevel::LoadRoadMesh() {
  char name[32];
  std::snprintf(name, sizeof name, "road_phys%d.rdf", static_cast<int>(levelNumber));
  roadMesh = LoadLevelObject(name, kRoadLayer);
  if (roadMesh) {
    SetObjectShadow(roadMesh.Get(), false);
    if (!roadMesh->physicData) {
      D3DXMATRIX identity;
      D3DXMatrixScaling(&identity, 1, 1, 1);
      BakeObjectTransform(roadMesh.Get(), identity);
      roadMesh->SetPosition(D3DXVECTOR3(0, 0, 0));
      roadMesh->SetOrientation(D3DXQUATERNION(0, 0, 0, 1));
      roadMesh->UpdateTransform();
      roadMesh->physicData = nullptr;
      roadMesh->SetVisible(true);
      roadMesh->SetScript(nullptr);
      roadMesh->SetStatic(true);
    }
  }
  // Without a road mesh the world still exists, over an empty ground grid.
  if (CPPhysics* physics = GetPhysics()) {
    physics->BuildGroundGrid(roadMesh ? roadMesh->visual.Get() : nullptr);
    physics->CreateWorld(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(100, 100, 100), 500, 500, 500);
  }
}

void CPLevel::SetDriverPaths(std::int32_t index) {
  AI_Task* ai = GetAITask();
  if (!ai) return;
  if (CPLine* line = FirstLineOf(racePath)) ai->SetDriverPath(index, 0, line);
  if (CPLine* line = FirstLineOf(leftPath)) ai->SetDriverPath(index, 2, line);
  if (CPLine* line = FirstLineOf(rightPath)) ai->SetDriverPath(index, 1, line);
}

void CPLevel::LoadVehicles() {
  CPGameData* gameData = GetGameData();
  if (gameData) SetPlayerModel(gameData->playerName);
  CPLevelRenderLink& link = LevelRenderLink();
  CPPhysics* physics = GetPhysics();
  for (std::size_t i = 0; i < opponentStarts.size(); ++i) {
    const CPOpponentStart& start = opponentStarts[i];
    std::string base = singleMode ? playerModel : BaseModelOf(levelNumber);
    std::string vehicleName = base + std::to_string(i + 1);
    vehicleNames.push_back(vehicleName);
    CPRefPtr<CPGameObject> model = LoadLevelObject(vehicleName + "_enemy.rdf", kObjectLayer);
    auto* vehicle = new CPVehicle();
    KeepWithCurrentOwner(vehicle);
    vehicle->CopyFrom(model);
    vehicle->SetModelName(vehicleName);
    vehicle->SetPosition(start.position + D3DXVECTOR3(0, 0, kOpponentLift));
    vehicle->SetOrientation(start.rotation);
    vehicle->UpdateTransform();
    vehicle->Activate(kObjectPriority);
    if (physics) {
      physics->AddObject(vehicle);
      physics->CreateObjectBody(vehicle, true, 1);
      physics->CreateCar(vehicle, false);
    }
    link.SetInstanced(vehicle, false);
    vehicle->LoadShadow();
    vehicles.push_back(CPRefPtr<CPVehicle>(vehicle));
    const CPDescriptionElement* camera = DescriptionElement(vehicle, "camera");
    ReadAttribute(vehicle, camera, "distance", camera2Distance);
    ReadAttribute(vehicle, camera, "height", camera2Height);
    ReadAttribute(vehicle, camera, "angle", camera2Angle);
    ReadAttribute(camera, "min", vehicle->descriptionMin);
    ReadAttribute(camera, "max", vehicle->descriptionMax);
    // An opponent's side comes from its description: without one no side rule (the traps, the
    // nearest-car searches of either side) ever finds it.
    std::int32_t side = 0;
    ReadAttribute(DescriptionElement(vehicle, "side"), "value", side);
    vehicle->SetFlags(static_cast<std::uint32_t>(side) & (VEHICLE_SORNATH | VEHICLE_VEYRAL));
    // Driver 11 is kept for the player's car after the finish.
    if (i != 11) SetDriverPaths(static_cast<std::int32_t>(i));
  }
}

void CPLevel::LoadPlayer() {
  carModel = playerModel;
  CPRefPtr<CPGameObject> model =
      LoadLevelObject(playerModel + (rollingMode ? "_enemy.rdf" : ".rdf"), kObjectLayer);
  if (model) {
    auto hide = [&model](const char* part) {
      if (CPRefPtr<CPGameObject> found = model->FindObject(part)) found->SetVisible(false);
    };
    if (playerModel == "uaz") hide("light");
    if (playerModel == "volswagen_toureg") {
      hide("halo");
      hide("halo_blend");
    }
  }
  auto* player = new CPVehicle();
  KeepWithCurrentOwner(player);
  playerVehicle = player;
  player->CopyFrom(model);
  player->SetModelName(playerModel);
  player->Activate(kObjectPriority);
  player->SetPosition(playerStartPosition);
  player->SetOrientation(playerStartRotation);
  player->UpdateTransform();
  LevelRenderLink().SetInstanced(player, false);
  if (rollingMode) {
    vehicleNames.push_back(playerModel);
    vehicles.push_back(playerVehicle);
    // The player's car drives itself among the opponents: its driver needs the paths too.
    SetDriverPaths(static_cast<std::int32_t>(vehicles.size() - 1));
  }
  chaseCamera->SetPitch(kCameraPitch);
  ReadPlayerPresets();
  chaseCamera->SetHeading(HeadingOf(player->rotation));
  if (CPPhysics* physics = GetPhysics()) {
    physics->AddObject(player);
    physics->CreateObjectBody(player, true, 1);
    physics->CreateCar(player, true);
  }
  if (const CPGameData* gameData = GetGameData())
    player->ApplyCarSetup(gameData->realCarSetup, *gameData);
  SetCameraMode(0);
  chaseCamera->SetDistance(currentCameraDistance);
  player->LoadShadow();
}

void CPLevel::ReadPlayerPresets() {
  constexpr float kRadiansPerDegree = std::numbers::pi_v<float> / 180.0f;
  const CPGameObject* player = playerVehicle.Get();
  // The presets' values in the car's description, in the order they are read; the third preset
  // has no angle and no field of view. A preset's angle read turns the camera to it.
  struct CameraPreset {
    const char* element;
    float CPLevel::*angle;
    std::array<std::pair<const char*, float CPLevel::*>, 7> values;
  };
  static const CameraPreset kPresets[] = {
      {"camera",
       &CPLevel::cameraAngle,
       {{{"distance", &CPLevel::cameraDistance},
         {"height", &CPLevel::cameraHeight},
         {"angle", &CPLevel::cameraAngle},
         {"angle_div", &CPLevel::cameraAngleDiv},
         {"distance_div", &CPLevel::cameraDistanceDiv},
         {"blur", &CPLevel::cameraBlur},
         {"fov", &CPLevel::cameraFov}}}},
      {"camera2",
       &CPLevel::camera2Angle,
       {{{"distance", &CPLevel::camera2Distance},
         {"height", &CPLevel::camera2Height},
         {"angle", &CPLevel::camera2Angle},
         {"angle_div", &CPLevel::camera2AngleDiv},
         {"distance_div", &CPLevel::camera2DistanceDiv},
         {"blur", &CPLevel::camera2Blur},
         {"fov", &CPLevel::camera2Fov}}}},
      {"camera3",
       nullptr,
       {{{"distance", &CPLevel::camera3Distance},
         {"height", &CPLevel::camera3Height},
         {"blur", &CPLevel::camera3Blur}}}},
  };
  for (const CameraPreset& preset : kPresets) {
    const CPDescriptionElement* camera = DescriptionElement(player, preset.element);
    if (!camera) continue;
    for (const auto& [attribute, member] : preset.values)
      if (attribute && ReadAttribute(player, camera, attribute, this->*member) &&
          member == preset.angle)
        chaseCamera->SetPitch(this->*member * kRadiansPerDegree);
  }
}

void CPLevel::RunTail() {
  CPGameData* gameData = GetGameData();
  CPLevelRenderLink& link = LevelRenderLink();
  if (playerVehicle) {
    viewVehicle = playerVehicle.Get();
    viewVehicle->SetFlags(gameData ? static_cast<std::uint32_t>(gameData->playerType) : 0);
  }
  if (gameData) {
    CPRoundState& round = gameData->playerRound;
    if (round.round >= 1 && static_cast<std::size_t>(round.round) <= round.roundTimes.size())
      round.roundTimes[static_cast<std::size_t>(round.round - 1)] = 0.0f;
    round.round = 1;
  }
  pathCursor = FirstLineOf(racePath);
  finishLine = leftStartPost - rightStartPost;
  finishPoint = (leftStartPost + rightStartPost) * 0.5f;
  link.SetMotionBlur(0.0f);
  link.SetBlurAlpha(255);
  for (const CPRefPtr<CPSpline>* path : {&racePath, &leftPath, &rightPath})
    if (*path) (*path)->FitToGround();
  roadHalfWidth = RoadHalfWidthOf(racePath.Get(), leftPath.Get(), rightPath.Get());
  if (SettingStatic != 0) link.BeginStatic();
  if (SettingQuadLevels != 0) {
    float half = 0.5f * std::max(mapWidth, mapHeight);
    link.BuildQuadTree(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(half, half, 100.0f), placedObjects);
  } else if (levelTree) {
    levelTree->SetObjects(placedObjects);
    levelTree->Build();
  }
  if (SettingStatic != 0) link.EndStatic();
  if (playerVehicle) playerVehicle->playerDriven = true;
  SetDriverPaths(11);
}

// --- Script-facing creation and deletion

CPLevel* InitLevel(const std::string& name, bool single, bool time) {
  DeleteLevel();
  auto* level = new CPLevel();
  // The level stays current either way (scripts go on calling it); the player hears of it.
  if (!level->Load(name, single, time)) TellPlayerLevelNotLoaded(name);
  return level;
}

void DeleteLevel() {
  CPLevel* level = CPLevel::Instance;
  if (!level) return;
  delete level;
}

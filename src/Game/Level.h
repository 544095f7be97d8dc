#pragma once
// The current race level: the track's objects, paths, terrain and road meshes, the vehicles, the
// chase camera and its presets, the sun light and the running state of the race. Exactly one
// exists at a time, reached through CPLevel::Instance; InitLevel creates and loads it,
// DeleteLevel deletes it. The race, the vehicles, the script functions and the sky read and
// write its members directly.
//
// Objects made while the level loads (placed objects, vehicles and their cars, paths, camera,
// minimap, the models behind them) belong to the level and are deleted with it, after the race is
// taken down so that no kernel, physics world, driver or script still holds them. What scripts
// load or clone stays until exit; the level tree is the level's own.

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Core/Geometry/Bounds.h"
#include "Core/KeepAlive.h"
#include "Core/KernelTask.h"
#include "Core/RefObject.h"
#include "Game/ChaseCamera.h"
#include "Game/GameData.h"
#include "Game/LevelBranch.h"
#include "Game/Shot.h"
#include "Game/Spline.h"
#include "Game/Vehicle.h"
#include "Platform/Graphics/D3D9Types.h"
#include "Platform/Math/D3DMath.h"

struct CPLevelObjectRecord;
struct CPHitQuery;

struct CPCheckMarker {
  std::string numberText;
  std::int32_t number = 0;
  CPRefPtr<CPGameObject> object;
};

struct CPCheckpointRecord {
  // Its bounds are the trigger box.
  CPRefPtr<CPGameObject> object;
  float time = 0.0f;
};

// One opponent start of the level file.
struct CPOpponentStart {
  D3DXVECTOR3 position;
  D3DXQUATERNION rotation;
  std::string recordName;
};

class CPLevel {
 private:
  // First member, so it is destroyed last: every pointer member lets go before its object goes.
  CPKeepList ownedObjects_;

 public:
  static constexpr std::int32_t kMaxLights = 30;
  static constexpr float kOpponentLift = 2.0f;
  static constexpr float kCameraStartDistance = 7.0f;
  static constexpr std::int32_t kObjectLayer = 20;
  static constexpr std::int32_t kTerrainLayer = 17;
  static constexpr std::int32_t kRoadLayer = 19;
  static constexpr std::int32_t kObjectPriority = 200;

  // Becomes the current level.
  CPLevel();
  // Takes down a race not yet stopped (started or not), clears the renderer's level view and the
  // current level, then deletes what the level made.
  virtual ~CPLevel();
  virtual std::string TypeName() const { return "CPLevel"; }

  static inline CPLevel* Instance = nullptr;
  static void ClearInstance() { Instance = nullptr; }
  // The planar-shadow matrix every load rewrites (zero before the first).
  static D3DXMATRIX& ShadowMatrix() { return LevelShadowMatrix; }

  // Builds the level from "Data\Levels\<name>.lvl" and sets up the race on it. True when the file
  // was read whole; a missing file or a broken record still runs the closing steps.
  bool Load(const std::string& name, bool single, bool time);
  // Puts the AI task (100), the car physics (400) and the race updater (500) into the kernel,
  // hands the cameras and the shadow layer to the renderer, activates the player, tells
  // "gamemenu" the money and builds the route. Nothing on a running or stopped race, or without
  // a race path.
  void StartRace();
  // Takes the race down: the level's objects, vehicles, drivers, paths, tree, minimap and ghost
  // are let go, the race tasks asked to stop and every sound stopped. The level can only be
  // deleted afterwards.
  void StopRace();
  // One race frame: places, checkpoints and clocks, laps, vehicles, camera, listener, minimap and
  // the visible objects.
  void UpdateRace();
  // The route from the race path, in race order, and the nearest waypoints of the cars.
  void BuildRoute();
  // Progress, laps and places of the player and of the opponents.
  void UpdateLaps();
  // Vehicles from the sixth on come back at height 3 and are driven again.
  void ReleaseExtraVehicles();
  void FreezeExtraVehicles() { extraVehiclesActive = false; }
  std::int32_t GetLevelNumber() const { return levelNumber; }
  // Whether the followed vehicle points more than about a quarter turn off the race direction.
  bool IsPlayerMovingBackwards() const;

  // The nearest waypoint to the position in x and y within sqrt(100000) units (later index wins
  // ties), or -1.
  std::int32_t NearestWaypoint(const D3DXVECTOR3& position) const;
  // Waypoints advanced from a to b, wrapped over the start of the route.
  std::int32_t WrappedAdvance(std::int32_t from, std::int32_t to) const;
  // A finisher takes the first free slot, once.
  void TakePlaceSlot(std::int32_t value);

  // --- Ray queries
  // The level tree, then (near the player) the placed objects; the query ends at the nearest hit.
  bool CrossPlayerRay(CPHitQuery& query);
  // The same, testing the player's vehicle too.
  bool CrossInterfaceRay(CPHitQuery& query);
  // True at the first opponent hit; otherwise whether the player's vehicle is hit.
  bool HitVehicles(CPHitQuery& query);
  // The player's vehicle fires toward the point.
  void FireAtPoint(const D3DXVECTOR3& point, CPRefPtr<CPGameObject> target);
  // Copies of the collision boxes of the level tree's colliding objects ("quadlevels" 0 only).
  void CollectCollisionBoxes(std::vector<CPBox>& boxes) const;

  CPRefPtr<CPCamera> GetCamera() const { return chaseCamera; }
  CPRefPtr<CPSpline> GetPathSpline() const { return racePath; }
  CPRefPtr<CPSpline> GetLeftPath() const { return leftPath; }
  CPRefPtr<CPSpline> GetRightPath() const { return rightPath; }
  // 0 "camera", 1 "camera2", 2 "camera3" (which follows the "camera" values in a side view);
  // other values are only stored.
  void SetCameraMode(std::int32_t mode);
  void SetPlayerModel(const std::string& text) { playerModel = text; }
  // A copy of the sun light into the renderer's light table while it holds fewer than 30.
  void AddSunLight();
  // Objects whose collision bounds meet the sphere, appended; an object may be listed twice.
  void CollectObjectsInSphere(const D3DXVECTOR3& centre, float radius,
                              std::vector<CPRefPtr<CPGameObject>>& result);
  void PushPlacedObject(const CPRefPtr<CPGameObject>& object) { placedObjects.push_back(object); }
  // A "chk" record: "chk3_arrow" loads "arrow.rdf" as the hidden marker number 3. A name without
  // a separator after the number, or without a model name, makes no marker.
  void AddCheckMarker(const std::string& prefix, const D3DXVECTOR3& position,
                      const D3DXQUATERNION& rotation);

  // Shows the marker at nextCheckMarker, tells the "main" scripts ("say_show") and points the
  // minimap at it; at the list's end nothing is shown and the minimap's indicator is cleared.
  // nextCheckMarker is left where it is, so every call shows the same marker.
  void ShowCheckMarker();

  // 1 to 12 for "level1" to "level12", else 0.
  static std::int32_t LevelNumberOf(const std::string& name);
  static float ExtentOf(std::int32_t number);
  static std::string BaseModelOf(std::int32_t number);

  float raceClock = 0.0f;
  float sampleTime = 0.0f;
  std::uint32_t ghostIndex = 0;
  std::int32_t transportCount = 0;
  std::int32_t cameraMode = 0;
  float camera2Angle = 0.0f;
  float cameraAngle = 0.0f;
  float currentCameraAngle = 0.0f;
  float rollingSide = 1.0f;
  bool rollingMode = true;
  std::string playerModel = "zil_130_";
  std::vector<std::string> vehicleNames;
  std::uint32_t frameStamp = 0;
  CPRefPtr<CPSpline> racePath;
  CPRefPtr<CPSpline> leftPath;
  CPRefPtr<CPSpline> rightPath;
  bool levelFailedSent = false;
  CPSourcePositions sourcePositions{100};
  std::list<CPCheckMarker> checkMarkers;
  std::list<CPCheckMarker>::iterator nextCheckMarker;
  CPRefPtr<CPGameObject> shownCheckMarker;
  CPRefPtr<CPKernelTask> raceUpdater;
  CPRefPtr<CPGameObject> levelModel;
  CPRefPtr<CPGameObject> roadMesh;
  CPRefPtr<CPGameObject> terrain;
  std::unique_ptr<CPLevelBranch> levelTree;
  std::vector<CPRefPtr<CPGameObject>> placedObjects;
  CPRefPtr<CPCamera> chaseCamera;
  D3DLIGHT9 sunLight;
  float mapWidth = 10.0f;
  // Half the distance between the edge paths, from the race path's first line; 0 without edges.
  float roadHalfWidth = 0.0f;
  float mapHeight = 10.0f;
  float levelTime = 0.0f;
  float playerSpeed = 0.0f;
  float currentCameraDistance = 7.0f;
  float currentCameraHeight = 2.0f;
  // Presets nobody sets keep distance 7, height 2, angle 0, angle divisors 1, distance divisors
  // 100, blur 0, fov 50. The eye closes in by the car's speed over the distance divisor: over 1,
  // a car at 30 a second took it under the road.
  float camera2Distance = 7.0f, camera2Height = 2.0f;
  float cameraDistance = 7.0f, cameraHeight = 2.0f;
  float camera3Distance = 7.0f, camera3Height = 2.0f;
  float camera2Blur = 0.0f, cameraBlur = 0.0f, camera3Blur = 0.0f;
  float currentAngleDiv = 1.0f, currentDistanceDiv = 100.0f;
  float camera2AngleDiv = 1.0f, camera2DistanceDiv = 100.0f;
  float cameraAngleDiv = 1.0f, cameraDistanceDiv = 100.0f;
  std::int32_t levelNumber = 0;
  CPRefPtr<CPVehicle> playerVehicle;
  CPVehicle* viewVehicle = nullptr;
  std::vector<CPRefPtr<CPVehicle>> vehicles;
  float followHeading = 0.0f;
  D3DXVECTOR3 followForward;
  std::int32_t rollingView = 0;
  float rollingTimer = 0.0f;
  CPLine* pathCursor = nullptr;
  bool extraVehiclesActive = true;
  std::vector<CPLine*> waypoints;
  std::array<std::int32_t, 20> opponentWaypoints{};
  std::array<std::int32_t, 20> opponentProgress{};
  bool updateTime = false;
  std::int32_t playerWaypoint = 0, playerProgress = 0, finishWaypoint = 0;
  D3DXVECTOR3 finishLine;
  D3DXVECTOR3 finishPoint;
  std::array<std::int32_t, 3> placeSlots{-1, -1, -1};
  bool raceOver = false;
  float nitroSoundDelay = 0.0f;
  CPRefPtr<CPGameObject> ghost;
  CPRefPtr<CPMiniMap> miniMap;
  bool timeMode = false;
  std::string carModel;
  std::vector<CPRunSample> runSamples;
  bool singleMode = false;
  float realTimer = 0.0f;
  bool finished = false;
  float trackAngle = 0.0f;
  bool reversed = false;
  std::list<CPRefPtr<CPGameObject>> nitroZones;
  std::int32_t placeToFinish = 0;
  std::vector<CPCheckpointRecord> checkpoints;
  float checkpointTimer = 0.0f;
  std::int32_t lastCheckpoint = -1;
  std::int32_t checkpointsPassed = 0;
  float cameraFov = 50.0f;
  float camera2Fov = 50.0f;
  bool raceStopped = false;
  float respawnClock = 0.0f;
  float playerStepTime = 0.0f;
  // The lightning the scripts start and fly themselves; they go with the level.
  std::vector<std::unique_ptr<CPProjectile>> scriptProjectiles;
  // Mines the cars dropped. Each blows up under the first car whose box comes within its reach;
  // the car that dropped it only once it is armed.
  struct CPMine {
    CPRefPtr<CPGameObject> model;
    D3DXVECTOR3 position;
    float damage = 0.0f;
    float reach = 0.0f;
    float armTime = 0.0f;
    const CPVehicle* layer = nullptr;  // compared, never followed
  };
  static constexpr float kMineArmSeconds = 1.5f;
  static constexpr float kMineMinReach = 1.0f;
  std::vector<CPMine> mines;
  void DropMine(const CPVehicle& layer, const D3DXVECTOR3& at, float damage, float reach);
  // Arms the mines and blows up those a car drives over.
  void UpdateMines(float dt);

  // From the level file: the player's start, the opponents' starts and the two start posts.
  D3DXVECTOR3 playerStartPosition{100, 100, 1};
  D3DXQUATERNION playerStartRotation{0, 0, 0, 1};
  std::vector<CPOpponentStart> opponentStarts;
  D3DXVECTOR3 leftStartPost;
  D3DXVECTOR3 rightStartPost;

  // The objects the level owns: those made while it loaded, and the bonuses dropped on it.
  CPKeepList& OwnedObjects() { return ownedObjects_; }

 private:
  void ApplyObjectRecord(const CPLevelObjectRecord& record);
  void PlaceObject(const std::string& prefix, const CPLevelObjectRecord& record);
  void AdoptPath(const CPRefPtr<CPSpline>& path);
  void SetUpLight();
  void LoadTerrain(const std::string& name);
  void LoadRoadMesh();
  void LoadVehicles();
  void LoadPlayer();
  void ReadPlayerPresets();
  void RunTail();
  void SetDriverPaths(std::int32_t index);
  bool CastRay(CPHitQuery& query, bool testPlayer);
  void ApplyPlaceRules();
  void RunCheckpointTimer(float dt);
  void UpdateClocks(float dt);
  void UpdateVehicles(float dt);
  void UpdateListener();
  void UpdateNitroZones(float dt);
  void UpdateCheckpoints();
  void DrawFrame();
  // The chase camera's inputs from the followed vehicle: pitch, target and distance, speed.
  void FeedCamera();
  // Its heading inputs, after the checkpoints.
  void FeedCameraHeading();
  // Every 1.5 s of the rolling mode one random change of view or preset.
  void SwitchRollingCamera(float dt);
  // Time attack: a sample of the player's run every 0.05 s of race time, then the ghost moved
  // along the level's best run and drawn.
  void RecordRunSample();
  void PlayGhost();
  void SendGameOver(const char* message);
  // Calls fn(k, j, vehicle) for the opponents among the first 11 vehicles: index k in `vehicles`,
  // slot j counting only opponents (the player's and traffic vehicles are skipped).
  template <typename Fn>
  void ForEachOpponentSlot(Fn&& fn);
};

CPLevel* GetLevel();
// The script functions' level calls. InitLevel over a live level deletes it first; DeleteLevel
// does nothing without a level.
CPLevel* InitLevel(const std::string& name, bool single, bool time = false);
void DeleteLevel();

// The scale or transform built into the vertices of the object's render objects (and their
// level-of-detail versions after the first), then of every descendant.
void BakeObjectTransform(CPGameObject* object, const D3DXMATRIX& matrix);
// The planar-shadow flag of the object, its descendants and their level-of-detail versions.
void SetObjectShadow(CPGameObject* object, bool flag);

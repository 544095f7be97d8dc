#pragma once
// The renderer: the last kernel task of every pass. It owns the device and its default states,
// the render block every part of the program fills, the layered render queue, the light list,
// the fade, the sky and the post passes, and it recovers a lost device.
//
// A frame: the block's chunks are queued on their materials, which file themselves in the queue
// (layer -> effect -> texture block -> material); the queue is walked in ascending layer order,
// motion blur and bloom spliced in by layer number, then the fade, Present, and the chunks are
// emptied. Queue entries persist across frames and are dropped after 10 idle frames.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/KernelTask.h"
#include "Platform/Graphics/D3DX9.h"
#include "Core/TaskPriorities.h"
#include "Render/Bloom.h"
#include "Render/Camera.h"
#include "Render/Material.h"
#include "Render/RenderBlock.h"
#include "Render/RenderLevelView.h"
#include "DynamicSky/VertexObject.h"

class SkyDome;
class SkyFrameServices;

// A mesh shared by name between instanced render objects; the CPU copies outlive the device
// buffers, so a record released by ReleaseMeshes can still be drawn by an object that holds it.
struct CPSharedMesh {
  IDirect3DVertexBuffer9* vertexBuffer = nullptr;
  IDirect3DIndexBuffer9* indexBuffer = nullptr;
  std::int32_t vertexCount = 0;
  std::int32_t primitiveCount = 0;
  std::vector<CPVertex> vertices;
  std::vector<std::uint16_t> indices;
};

// The three kinds of render-queue entry share their idle bookkeeping.
struct CPRenderQueueEntry {
  std::int32_t lastFrame = -1;
  std::int32_t entryCount = 0;
};

struct CPRenderLayerTextures : CPRenderQueueEntry {
  CPRefPtr<CPTextureBlock> textureBlock;
  CPRefPtr<CPMaterial> material;
};

struct CPRenderLayerEffect : CPRenderQueueEntry {
  // The handles of the matrices the frame sets, looked up once per D3DX effect.
  struct Handles {
    ID3DXEffect* of = nullptr;
    D3DXHANDLE viewProjection = nullptr;
    D3DXHANDLE view = nullptr;
    D3DXHANDLE worldViewProjection = nullptr;
    D3DXHANDLE worldView = nullptr;
    D3DXHANDLE world = nullptr;
  };
  const Handles& HandlesOf(ID3DXEffect* d3dxEffect);

  CPRefPtr<CPEffect> effect;
  Handles handles;
  // In filing order.
  std::vector<std::unique_ptr<CPRenderLayerTextures>> textureBlocks;
};

struct CPRenderLayer : CPRenderQueueEntry {
  std::int32_t number = 0;
  CPRefPtr<CPBaseCamera> camera;
  bool hasMatrix = false;
  D3DXMATRIX matrix;
  // In filing order.
  std::vector<std::unique_ptr<CPRenderLayerEffect>> effects;
};

class CPRender : public CPKernelTask {
 public:
  static constexpr std::int32_t kPriority = taskpriority::kRenderer;
  static constexpr std::int32_t kFadeMaximum = 256;
  static constexpr std::int32_t kShadowLayer = 16;
  static constexpr std::int32_t kInterfaceLayer = 195;
  static constexpr std::int32_t kMotionBlurLayer = 120;
  static constexpr std::int32_t kLineLayer = 20;
  static constexpr std::int32_t kIdleFrames = 10;
  static constexpr int kBlurGridCells = 4;

  CPRender();
  ~CPRender() override;
  CP_OBJECT_SIZE(CPRender)
  std::string TypeName() const override { return "CPRender"; }
  CPTaskType GetTaskType() const override { return TASK_SYSTEM; }

  // --- Task and device
  bool Start() override;
  void Stop() override;
  void Update() override;
  // Recovers a lost device; the window calls it when the application becomes active again.
  void ResetDevice();
  void DrawLoadingScreen(std::int32_t percent);
  CPRefPtr<CPRenderBlock> GetRenderBlock() const { return renderBlock.get(); }
  // The block of baked static geometry, made on first use; nothing is drawn from it.
  CPRefPtr<CPRenderBlock> GetStaticBlock();
  // Null until a static fill made it.
  CPRenderBlock* ExistingStaticBlock() const { return staticBlock_.get(); }
  void SetDefaultStates();
  HRESULT CreateDevice();
  void SetTextureFilters();
  void LogVideoModes();

  // --- Render queue
  static void QueueMaterial(CPMaterial& material);
  void FileMaterial(CPMaterial& material);
  void SetLayerCamera(std::int32_t layer, const CPRefPtr<CPBaseCamera>& camera);
  // Every layer drawn through the camera goes on without one (the camera is being destroyed).
  void ForgetLayerCamera(const CPBaseCamera* camera);
  void SetLayerTransform(std::int32_t layer, const D3DXMATRIX& matrix);
  void RegisterBlock(CPRenderBlock* block);

  // --- Services
  // Copies a light into the frame's list; a light beyond the 30th is dropped.
  void AddLight(const D3DLIGHT9& light);
  // Queues the level's sun light (the sky calls it before ApplyLights); nothing without a level.
  void AddSunLight();
  void ApplyLights();
  HRESULT SetAmbient(D3DCOLOR colour, float red, float green, float blue);
  // 1 shows the picture, 0 covers it in black; clamped, NaN counts as 0.
  void SetFade(float value);
  // A segment drawn over this frame's layers (before the fade), then forgotten.
  void AddLine(D3DCOLOR colour, const D3DXVECTOR3& from, const D3DXVECTOR3& to);
  D3DXVECTOR3 WorldToScreen(const D3DXVECTOR3& point) const;
  // The record of the lower-case name; the first registration wins. Null when its buffers
  // cannot be made. Objects drawing from a record hold it.
  std::shared_ptr<CPSharedMesh> GetMesh(const std::string& name, const CPVertex* vertices,
                                        const std::uint16_t* indices, std::int32_t vertexCount,
                                        std::int32_t indexCount);
  // Forgets the names and the buffers; records no object holds any more are deleted.
  void ReleaseMeshes();
  void LoadSky(std::int32_t number);
  // Rebuilds the shadow geometry of `shadowObject` from the ground triangles under the footprint.
  // Vertex records start with x, y, z floats; triangle records with three 32-bit vertex indices.
  // The strides let the physics world's own tables be read in place.
  struct GroundSource {
    const void* vertices = nullptr;
    std::int32_t vertexCount = 0;
    const void* triangleVertexIndices = nullptr;
    std::int32_t triangleCount = 0;
    const std::int32_t* listedTriangles = nullptr;
    std::int32_t listedCount = 0;
    std::size_t vertexStride = sizeof(D3DXVECTOR3);
    std::size_t triangleStride = 3 * sizeof(std::int32_t);
  };
  struct ShadowTarget {
    std::vector<CPVertex>* sourceVertices = nullptr;
    std::vector<CPVertex>* worldVertices = nullptr;
    std::vector<std::uint16_t>* indices = nullptr;
    D3DXVECTOR3 halfExtents;
  };
  void ProjectShadow(ShadowTarget& shadow, const D3DXMATRIX& world, const GroundSource& ground);
  void SetBlurCenter(float y);
  void SetMotionBlur(float amount) { motionBlurAmount = amount; }
  void SetBlurAlpha(std::uint8_t alpha) { blurAlpha = alpha; }
  void SetRadialBlur(float amount) { radialBlurAmount = amount; }
  // The running level's view; null when there is none.
  void SetLevelView(CPRenderLevelView* view) { levelView = view; }
  SkyDome* Sky() const { return sky.get(); }
  // The renderables of the chunks the queue handed out for drawing in the frame being drawn, in
  // drawing order: a capture at Present reads the frame's; empty between frames, when the
  // chunks have let their renderables go.
  const std::vector<const CPRenderable*>& FrameRenderables() const { return frameRenderables_; }
  // The point lights of game objects that the last frame handed to the device.
  std::int32_t FramePointLights() const { return framePointLights_; }

  static inline CPRender* Instance = nullptr;
  // The device the sky's vertex objects create their resources on: the very pointer they read.
  static inline IDirect3DDevice9*& SharedDevice = VertexObject::Device;

  // --- Fields
  std::unordered_map<std::string, std::shared_ptr<CPSharedMesh>> meshes;
  CPBloom postProcess;
  std::vector<CPVertex> lineVertices;
  // The ground triangles one shadow projection has copied, kept between calls for its room.
  std::vector<std::array<std::int32_t, 3>> shadowTrianglesSeen;
  // Queue entries of materials and effects that went idle, kept for the next ones filed so that a
  // material coming back into view does not allocate.
  std::vector<std::unique_ptr<CPRenderLayerEffect>> spareEffects_;
  std::vector<std::unique_ptr<CPRenderLayerTextures>> spareTextures_;
  bool linesQueued = false;
  std::vector<CPRenderBlock*> submittedBlocks;
  CPRefPtr<CPMaterial> shadowMaterial;
  D3DLIGHT9 lights[kMaxFrameLights];
  std::int32_t lightCount = 0;
  IDirect3DVertexBuffer9* currentVertexBuffer = nullptr;
  IDirect3DIndexBuffer9* currentIndexBuffer = nullptr;
  D3DPRESENT_PARAMETERS presentParameters;
  IDirect3D9* direct3D = nullptr;
  IDirect3DDevice9* device = nullptr;
  struct VideoMode {
    UINT width = 0;
    UINT height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    bool operator==(const VideoMode&) const = default;
  };
  std::vector<VideoMode> videoModes;
  D3DFORMAT format16 = D3DFMT_UNKNOWN;
  D3DFORMAT format32 = D3DFMT_UNKNOWN;
  DWORD behaviourFlags = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  std::map<std::int32_t, CPRenderLayer> layers;
  std::unique_ptr<CPRenderBlock> renderBlock;
  float fade = 256.0f;
  std::int32_t fadeMaximum = kFadeMaximum;
  D3DCOLOR ambientColour = 0;
  D3DXVECTOR4 ambient{0, 0, 0, 0};
  struct BlurGrid {
    std::vector<CPScreenVertex> vertices;
    std::vector<D3DXVECTOR2> directions;
    std::vector<std::uint16_t> indices;
    std::vector<CPScreenVertex> workVertices;
  } blurGrid;
  bool multisampleOn = false;
  DWORD multisampleQualityLevels = 0;
  DWORD maxAnisotropy = 0;
  std::unique_ptr<SkyDome> sky;
  // What the sky asks of the renderer and the level, answered by this renderer.
  std::unique_ptr<SkyFrameServices> skyServices;
  D3DXMATRIX worldToScreen;
  D3DLIGHT9 sunLight;
  float lightCoefficient = 2.0f;
  IDirect3DTexture9* loadingBackground = nullptr;
  IDirect3DTexture9* loadingBar = nullptr;
  D3DCOLOR fogColour = 0;
  std::int32_t tuningIndex = 0;
  float motionBlurAmount = 0.0f;
  std::uint8_t blurAlpha = 255;
  float radialBlurAmount = 0.0f;
  CPRenderLevelView* levelView = nullptr;
  // The window the device presents to; the kernel's main window when null.
  HWND deviceWindow = nullptr;

 private:
  // The current camera's matrices for this frame.
  struct FrameView {
    bool haveCamera = false;
    D3DXMATRIX view;
    D3DXMATRIX projection;
    D3DXMATRIX viewProjection;
  };

  void BuildBlurGrid();
  // Whether it drew a chunk.
  bool DrawLayer(CPRenderLayer& layer, const FrameView& frame);
  void DrawChunk(CPIVBlock& chunk, CPRenderLayer& layer, ID3DXEffect* effect,
                 const CPRenderLayerEffect::Handles& handles, UINT passes, const FrameView& frame);
  // Post passes work on a 3-D picture (the sky or a layer below the interface drawn this frame);
  // over the 2-D screens alone they would only cost the fill.
  void RunPostPass(bool bloom, bool sceneDrawn);
  float MotionBlurSpeedRatio() const;
  void DrawFade();
  // The segments AddLine queued, as a line list over the frame's layers.
  void DrawLines(const CPBaseCamera* worldCamera, const FrameView& frame);
  void BindBuffers(IDirect3DVertexBuffer9* vertices, IDirect3DIndexBuffer9* indices);
  bool EnsureMeshBuffers(CPSharedMesh& mesh);
  void EmptyQueuedChunks();
  void ForgetQueue();
  IDirect3DTexture9* LoadLoadingTexture(const char* path);
  void ReportDX(int line, HRESULT hr) const;

  std::unique_ptr<CPBaseCamera> interfaceCamera_;
  std::unique_ptr<CPRenderBlock> staticBlock_;
  std::vector<std::shared_ptr<CPSharedMesh>> meshStore_;
  bool worldChanged_ = false;
  std::int32_t cameraLayersDrawn_ = 0;
  // Blocks submitted in this frame, whose materials are emptied at its end.
  std::vector<CPRenderBlock*> frameBlocks_;
  std::vector<const CPRenderable*> frameRenderables_;
  std::int32_t framePointLights_ = 0;
};

CPRender* GetRender();

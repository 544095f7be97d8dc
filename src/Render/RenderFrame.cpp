// The frame and the render queue.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Core/FrameValues.h"
#include "Core/Settings.h"
#include "DynamicSky/SkyDome.h"
#include "Render/EffectManager.h"
#include "Render/Render.h"

namespace {

D3DXMATRIX FrameIdentity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

void Mark(IDirect3DDevice9* device, const char* format, std::int32_t value) {
  char text[32];
  std::snprintf(text, sizeof text, format, static_cast<int>(value));
  device->SetMarker(text);
}

// A queue entry as new: a spare one when there is one.
template <class Entry>
std::unique_ptr<Entry> TakeSpare(std::vector<std::unique_ptr<Entry>>& spares) {
  // GiveSpare has cleared whatever is kept here, so an entry can be handed out without another
  // reset.
  if (spares.empty()) return std::make_unique<Entry>();
  std::unique_ptr<Entry> entry = std::move(spares.back());
  spares.pop_back();
  return entry;
}

void Clear(CPRenderLayerTextures& entry) { entry = CPRenderLayerTextures{}; }
void Clear(CPRenderLayerEffect& entry) {
  // Empty once the effect has no entries left; the list keeps its room.
  entry.textureBlocks.clear();
  entry.effect = nullptr;
  entry.handles = CPRenderLayerEffect::Handles{};
  entry.lastFrame = -1;
  entry.entryCount = 0;
}

// Entries are cleared on the way in, not on the way out, so their references are released as soon
// as they go idle.
template <class Entry>
void GiveSpare(std::vector<std::unique_ptr<Entry>>& spares, std::unique_ptr<Entry> entry) {
  if (!entry) return;
  Clear(*entry);
  spares.push_back(std::move(entry));
}

}  // namespace

// Looks the parameters up by name only when the effect pointer differs from the cached one. A
// parameter the effect lacks yields a null handle, which callers test before setting it.
const CPRenderLayerEffect::Handles& CPRenderLayerEffect::HandlesOf(ID3DXEffect* d3dxEffect) {
  if (handles.of != d3dxEffect) {
    handles.of = d3dxEffect;
    handles.viewProjection = d3dxEffect->GetParameterByName(nullptr, "g_mViewProjection");
    handles.view = d3dxEffect->GetParameterByName(nullptr, "g_mView");
    handles.worldViewProjection = d3dxEffect->GetParameterByName(nullptr, "g_mWorldViewProjection");
    handles.worldView = d3dxEffect->GetParameterByName(nullptr, "g_mWorldView");
    handles.world = d3dxEffect->GetParameterByName(nullptr, "g_mWorld");
  }
  return handles;
}

// ---------------------------------------------------------------------------------------------
// The queue
void CPRender::QueueMaterial(CPMaterial& material) {
  if (Instance) Instance->FileMaterial(material);
}

// Files a material under its layer, then its effect, making what is missing on the way. DrawLayer
// takes the material off both counts when its entry goes idle.
void CPRender::FileMaterial(CPMaterial& material) {
  CPRenderLayer& layer = layers[material.layer];
  layer.number = material.layer;
  ++layer.entryCount;

  CPRenderLayerEffect* effectEntry = nullptr;
  for (auto& entry : layer.effects)
    if (entry->effect.Get() == material.effect.Get()) effectEntry = entry.get();
  // Materials with the same effect object share one entry, so DrawLayer begins that effect once
  // for all of them. Entries are held by pointer, so effectEntry stays valid when the list grows.
  if (!effectEntry) {
    layer.effects.push_back(TakeSpare(spareEffects_));
    effectEntry = layer.effects.back().get();
    effectEntry->effect = material.effect;
  }
  ++effectEntry->entryCount;

  // One entry per material: the manager gives each (layer, effect, texture block) one material.
  CPRenderLayerTextures* texturesEntry = nullptr;
  for (auto& entry : effectEntry->textureBlocks)
    if (entry->material.Get() == &material) texturesEntry = entry.get();
  if (!texturesEntry) {
    effectEntry->textureBlocks.push_back(TakeSpare(spareTextures_));
    texturesEntry = effectEntry->textureBlocks.back().get();
    texturesEntry->textureBlock = material.textureBlock;
    texturesEntry->material = &material;
  }
  ++texturesEntry->entryCount;
}

// The count covers cameras too, so Update does not skip a layer that has one but no material. The
// camera's transforms carry over to later layers without a camera.
void CPRender::SetLayerCamera(std::int32_t number, const CPRefPtr<CPBaseCamera>& camera) {
  CPRenderLayer& layer = layers[number];
  ++layer.entryCount;
  layer.number = number;
  layer.camera = camera;
}

// The layer stays counted and is then drawn with the view and projection the device holds at that
// point.
void CPRender::ForgetLayerCamera(const CPBaseCamera* camera) {
  for (auto& [number, layer] : layers)
    if (layer.camera.Get() == camera) layer.camera = nullptr;
}

void CPRender::SetLayerTransform(std::int32_t number, const D3DXMATRIX& matrix) {
  CPRenderLayer& layer = layers[number];
  ++layer.entryCount;
  layer.number = number;
  layer.hasMatrix = true;
  layer.matrix = matrix;
}

// Keeps a bare pointer: the block must live until the next Update has uploaded it and emptied its
// chunks.
void CPRender::RegisterBlock(CPRenderBlock* block) {
  if (block) submittedBlocks.push_back(block);
}

// ---------------------------------------------------------------------------------------------
// The frame
void CPRender::BindBuffers(IDirect3DVertexBuffer9* vertices, IDirect3DIndexBuffer9* indices) {
  // Saves rebinding for chunks in the same buffers. The cached pair has to be nulled after
  // anything else touches stream 0, or this return would leave a draw without its buffers.
  if (vertices == currentVertexBuffer && indices == currentIndexBuffer) return;
  device->SetStreamSource(0, vertices, 0, sizeof(CPVertex));
  device->SetIndices(indices);
  currentVertexBuffer = vertices;
  currentIndexBuffer = indices;
}

// Reaches queues DrawLayer did not, such as those of skipped layers or of effects whose Begin
// failed. It reads frameChunks, so Update calls it before the render block's EndFrame.
void CPRender::EmptyQueuedChunks() {
  // Every material a block queued on is emptied, drawn or not, so no chunk is drawn twice.
  for (CPRenderBlock* block : frameBlocks_)
    for (CPIVBlock* chunk : block->frameChunks)
      if (chunk->material) chunk->material->ClearQueue();
  frameBlocks_.clear();
}

// Maps the length of the player's orientation vector to 0..1: 10 gives 0.4, 25 or more gives 1.
// Without a level or player, or with time stopped, it starts at 0; motionBlurAmount then acts as a
// lower bound.
float CPRender::MotionBlurSpeedRatio() const {
  float ratio = 0.0f;
  if (levelView && TimeScale > 0.0f && !levelView->IsGameOver()) {
    D3DXVECTOR4 orientation;
    if (levelView->PlayerOrientation(orientation)) {
      const float length = std::sqrt(orientation.x * orientation.x + orientation.y * orientation.y +
                                     orientation.z * orientation.z);
      ratio = std::clamp(length * 0.04f, 0.0f, 1.0f);
      // A NaN passes through clamp unchanged and fails every ordered comparison, so the negated
      // test turns it into 0.
      if (!(ratio >= 0.0f)) ratio = 0.0f;
    }
  }
  if (motionBlurAmount != 0.0f) ratio = std::max(ratio, motionBlurAmount);
  return ratio;
}

// Runs one of the two full-picture passes. SettingBloom switches both, and neither runs before
// something of the scene is on the picture.
void CPRender::RunPostPass(bool bloom, bool sceneDrawn) {
  device->SetMarker(bloom ? "bloom" : "motion blur");
  if (!SettingBloom || !sceneDrawn) return;
  if (multisampleOn) device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
  if (bloom) {
    postProcess.RenderBloom();
  } else {
    const float ratio = MotionBlurSpeedRatio();
    const std::uint8_t alpha = motionBlurAmount != 0.0f ? blurAlpha : std::uint8_t{255};
    // Standing still the blur reads every tap from the pixel itself and lays an opaque copy of
    // the picture over the picture: nothing changes, so nothing is drawn.
    if (ratio > 0.0f || alpha != 255) postProcess.RenderMotionBlur(ratio, alpha);
  }
  // The passes may bind their own vertices, so the cached pair no longer tells what the device
  // holds.
  currentVertexBuffer = nullptr;
  currentIndexBuffer = nullptr;
  if (multisampleOn) device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, TRUE);
}

namespace {

// Vectors are rows, so world comes first in each product. Without a camera the view is the
// identity and worldViewProjection equals world.
void SetWorldMatrices(ID3DXEffect* effect, const CPRenderLayerEffect::Handles& handles,
                      const D3DXMATRIX& world, const D3DXMATRIX& view,
                      const D3DXMATRIX& viewProjection) {
  if (!handles.worldViewProjection && !handles.worldView && !handles.world) return;
  D3DXMATRIX worldViewProjection, worldView;
  D3DXMatrixMultiply(&worldViewProjection, &world, &viewProjection);
  D3DXMatrixMultiply(&worldView, &world, &view);
  if (handles.worldViewProjection)
    effect->SetMatrix(handles.worldViewProjection, &worldViewProjection);
  if (handles.worldView) effect->SetMatrix(handles.worldView, &worldView);
  if (handles.world) effect->SetMatrix(handles.world, &world);
}

}  // namespace

// Draws the chunk's copied vertices first, then its instanced meshes. DrawLayer must have begun
// the effect and set the textures; only passes are opened and closed here.
void CPRender::DrawChunk(CPIVBlock& chunk, CPRenderLayer& layer, ID3DXEffect* effect,
                         const CPRenderLayerEffect::Handles& handles, UINT passes,
                         const FrameView& frame) {
  if (chunk.vertexCount > 0) {
    // Ordinary renderables copy their vertices already in world space, so only a layer matrix
    // moves them further.
    const D3DXMATRIX world = layer.hasMatrix ? layer.matrix : FrameIdentity();
    // Instanced draws raise this flag, so the device's world transform is put back once after a
    // run of them and not for each chunk.
    if (worldChanged_) {
      device->SetTransform(D3DTS_WORLD, &world);
      worldChanged_ = false;
    }
    BindBuffers(chunk.vertexBuffer, chunk.indexBuffer);
    // These are set before BeginPass, which hands them to the device, so no CommitChanges is
    // needed. Without a camera the effect keeps the values it had.
    if (frame.haveCamera) {
      if (handles.viewProjection) effect->SetMatrix(handles.viewProjection, &frame.viewProjection);
      if (handles.view) effect->SetMatrix(handles.view, &frame.view);
      // An effect drawn for both kinds reads the world matrices here too: without them a copied
      // chunk would be placed by the last instance's matrices.
      SetWorldMatrices(effect, handles, world, frame.view, frame.viewProjection);
    }
    for (UINT pass = 0; pass < passes; ++pass) {
      if (FAILED(effect->BeginPass(pass))) continue;
      // The base vertex is 0 because FillVertices already added each object's offset to its
      // indices; firstVertex only marks the start of the range used. An indexCount of 36 draws 12
      // triangles.
      const HRESULT hr = device->DrawIndexedPrimitive(
          D3DPT_TRIANGLELIST, 0, static_cast<UINT>(chunk.firstVertex),
          static_cast<UINT>(chunk.vertexCount), static_cast<UINT>(chunk.firstIndex),
          static_cast<UINT>(chunk.indexCount / 3));
      if (FAILED(hr)) ReportDX(__LINE__, hr);
      effect->EndPass();
    }
  }
  if (chunk.instances.empty()) return;
  for (UINT pass = 0; pass < passes; ++pass) {
    if (FAILED(effect->BeginPass(pass))) continue;
    for (const CPRefPtr<CPRenderable>& renderable : chunk.instances) {
      CPSharedMesh* mesh = renderable->InstanceMesh();
      if (!mesh || !EnsureMeshBuffers(*mesh)) continue;
      worldChanged_ = true;
      const D3DXMATRIX* placed = renderable->InstanceWorld();
      const D3DXMATRIX world = placed ? *placed : FrameIdentity();
      SetWorldMatrices(effect, handles, world, frame.view, frame.viewProjection);
      // The matrices changed inside an open pass; without this call the draw would still use the
      // previous instance's values.
      effect->CommitChanges();
      device->SetTransform(D3DTS_WORLD, &world);
      BindBuffers(mesh->vertexBuffer, mesh->indexBuffer);
      const HRESULT hr = device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0,
                                                      static_cast<UINT>(mesh->vertexCount), 0,
                                                      static_cast<UINT>(mesh->primitiveCount));
      if (FAILED(hr)) ReportDX(__LINE__, hr);
    }
    effect->EndPass();
  }
}

// Draws one layer's queued chunks and removes entries long unused. The result is true once a
// filled chunk has been handed to DrawChunk, even if its draw calls failed.
bool CPRender::DrawLayer(CPRenderLayer& layer, const FrameView& frame) {
  bool drew = false;
  if (layer.camera) {
    ++cameraLayersDrawn_;
    device->SetTransform(D3DTS_VIEW, &layer.camera->view);
    device->SetTransform(D3DTS_PROJECTION, &layer.camera->projection);
  }
  if (layer.hasMatrix) device->SetTransform(D3DTS_WORLD, &layer.matrix);
  layer.lastFrame = FrameNumber;
  Mark(device, "layer %d", layer.number);

  // The index moves on only when the entry stays: erase shifts the next one into the same place.
  for (std::size_t i = 0; i < layer.effects.size();) {
    CPRenderLayerEffect& entry = *layer.effects[i];
    if (entry.entryCount < 1) {
      // An effect without materials waits before it goes: with lastFrame 100 it leaves at the
      // first walk past frame 100 + kIdleFrames, so a material filed soon after still finds it.
      if (FrameNumber - entry.lastFrame > kIdleFrames) {
        auto at = layer.effects.begin() + static_cast<std::ptrdiff_t>(i);
        GiveSpare(spareEffects_, std::move(*at));
        layer.effects.erase(at);
      } else
        ++i;
      continue;
    }
    ++i;
    ID3DXEffect* effect = entry.effect ? entry.effect->effect : nullptr;
    UINT passes = 0;
    // Begin with 0 makes the effect save device state, which End restores. On failure the chunks
    // stay queued until EmptyQueuedChunks.
    if (!effect || FAILED(effect->Begin(&passes, 0))) continue;
    entry.lastFrame = FrameNumber;
    const CPRenderLayerEffect::Handles& handles = entry.HandlesOf(effect);
    for (std::size_t j = 0; j < entry.textureBlocks.size();) {
      CPRenderLayerTextures& textures = *entry.textureBlocks[j];
      CPMaterial& material = *textures.material;
      if (material.queuedChunks.empty()) {
        if (FrameNumber - textures.lastFrame > kIdleFrames) {
          // Cleared before GiveSpare, which drops the entry's reference to the material, perhaps
          // the last one.
          material.filed = false;
          auto at = entry.textureBlocks.begin() + static_cast<std::ptrdiff_t>(j);
          GiveSpare(spareTextures_, std::move(*at));
          entry.textureBlocks.erase(at);
          // Both counts follow the removal: at 0 the effect entry starts its own idle wait, and
          // Update skips a layer whose count is 0.
          --entry.entryCount;
          --layer.entryCount;
        } else {
          ++j;
        }
        continue;
      }
      ++j;
      if (textures.textureBlock) entry.effect->SetTextures(*textures.textureBlock);
      textures.lastFrame = FrameNumber;
      for (CPIVBlock* chunk : material.queuedChunks) {
        if (!chunk->filled) continue;
        for (const CPRefPtr<CPRenderable>& renderable : chunk->renderables)
          frameRenderables_.push_back(renderable.Get());
        DrawChunk(*chunk, layer, effect, handles, passes, frame);
        drew = true;
      }
      material.ClearQueue();
    }
    effect->End();
  }
  return drew;
}

// Lays a black quad over the picture. A fade of 0 gives alpha 255, 55 gives 200, and 255 or more
// gives 0, which leaves the picture clear.
void CPRender::DrawFade() {
  const int alpha = std::max(0, static_cast<int>(255.0f - fade));
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetFVF(kScreenVertexFvf);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // The corners are in pixels. Direct3D 9 puts pixel centres on whole numbers, so half a pixel is
  // taken off: a width of 1024 runs from -0.5 to 1023.5.
  const float w = static_cast<float>(SettingScreenWidth);
  const float h = static_cast<float>(SettingScreenHeight);
  const D3DCOLOR colour = D3DCOLOR_ARGB(static_cast<unsigned>(alpha), 0, 0, 0);
  const CPScreenVertex quad[4] = {{w - 0.5f, -0.5f, 1, 1, colour, 1, 0},
                                  {w - 0.5f, h - 0.5f, 1, 1, colour, 1, 1},
                                  {-0.5f, -0.5f, 1, 1, colour, 0, 0},
                                  {-0.5f, h - 0.5f, 1, 1, colour, 0, 1}};
  device->SetMarker("fade");
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CPScreenVertex));
  // These are fixed values, not saved ones; interface layers may still be drawn after this while
  // the game is paused.
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetFVF(kVertexFvf);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}

void CPRender::DrawLines(const CPBaseCamera* worldCamera, const FrameView& frame) {
  // Seen as the world is: through the camera of the world's layers, else the current camera.
  const D3DXMATRIX identity = FrameIdentity();
  device->SetTransform(D3DTS_WORLD, &identity);
  if (worldCamera) {
    device->SetTransform(D3DTS_VIEW, &worldCamera->view);
    device->SetTransform(D3DTS_PROJECTION, &worldCamera->projection);
  } else if (frame.haveCamera) {
    device->SetTransform(D3DTS_VIEW, &frame.view);
    device->SetTransform(D3DTS_PROJECTION, &frame.projection);
  }
  // The vertex colour as it stands: no light, fog, texture or blend.
  DWORD fog = FALSE;
  // Fog is read and put back because it may be on or off here; lighting and the stage operations
  // go back to fixed values.
  device->GetRenderState(D3DRS_FOGENABLE, &fog);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetTexture(0, nullptr);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
  device->SetFVF(kVertexFvf);
  device->SetMarker("lines");
  // Two vertices make a line: 6 give 3 lines, and a leftover seventh is ignored. Update makes sure
  // the list is not empty.
  device->DrawPrimitiveUP(D3DPT_LINELIST, static_cast<UINT>(lineVertices.size() / 2),
                          lineVertices.data(), sizeof(CPVertex));
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetRenderState(D3DRS_FOGENABLE, fog);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
}

// Runs one frame: submit and upload, camera values, sky, layers with post passes and fade between
// them, lines, present, then the emptying of the queues. Without a device or render block the
// queues are left waiting.
void CPRender::Update() {
  if (!device || !renderBlock) return;
  frameRenderables_.clear();
  // 1-2: submission and upload.
  renderBlock->Submit();
  // Upload must not register further blocks: adding to submittedBlocks would break this walk.
  // frameBlocks_ remembers the blocks so their queues can be emptied later.
  for (CPRenderBlock* block : submittedBlocks) {
    block->Upload();
    frameBlocks_.push_back(block);
  }
  submittedBlocks.clear();

  // 3: a lost device draws nothing; its chunks are emptied at once.
  if (FAILED(device->TestCooperativeLevel())) {
    // Lights and lines go too, so they do not pile up while frames are skipped.
    EmptyQueuedChunks();
    renderBlock->EndFrame();
    lightCount = 0;
    lineVertices.clear();
    linesQueued = false;
    return;
  }

  // 4
  currentVertexBuffer = nullptr;
  currentIndexBuffer = nullptr;
  device->BeginScene();
  // Only depth is cleared, to the far value 1; the colour target is left to be drawn over.
  device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  postProcess.BeginFrame();

  // 5: the current camera.
  FrameView frame;
  frame.view = FrameIdentity();
  frame.projection = FrameIdentity();
  frame.viewProjection = FrameIdentity();
  if (CPPerspectiveCamera* camera = CPPerspectiveCamera::Current) {
    frame.haveCamera = true;
    frame.view = camera->view;
    frame.projection = camera->projection;
    D3DXMatrixMultiply(&frame.viewProjection, &frame.view, &frame.projection);
    D3DXMATRIX screenProjection;
    // A fixed 60 degree, 4:3 projection from 1 to 2000. This worldToScreen is a fallback: a
    // level's view camera replaces it further down.
    D3DXMatrixPerspectiveFovLH(&screenProjection, 1.0471976f, 1.3333334f, 1.0f, 2000.0f);
    D3DXMatrixMultiply(&worldToScreen, &camera->skyView, &screenProjection);
    CPEffectManager* effects = CPEffectManager::Instance();
    if (ID3DXEffect* shared = effects ? effects->sharedEffect : nullptr) {
      // The coefficient scales light and ambient alike and is passed on in the light colour's w: k
      // 0.5 with red 0.8 gives red 0.4 and w 0.5.
      const float k = lightCoefficient;
      const D3DXVECTOR4 light(sunLight.Direction.x, sunLight.Direction.y, sunLight.Direction.z, 1);
      const D3DXVECTOR4 lightColour(sunLight.Diffuse.r * k, sunLight.Diffuse.g * k,
                                    sunLight.Diffuse.b * k, k);
      const D3DXVECTOR4 ambientValue(ambient.x * k, ambient.y * k, ambient.z * k, ambient.w * k);
      const D3DXVECTOR4 eye(camera->eye.x, camera->eye.y, camera->eye.z, 1);
      if (effects->viewInverseHandle)
        shared->SetMatrix(effects->viewInverseHandle, &camera->viewInverse);
      if (effects->lightHandle) shared->SetVector(effects->lightHandle, &light);
      if (effects->lightColourHandle) shared->SetVector(effects->lightColourHandle, &lightColour);
      if (effects->ambientHandle) shared->SetVector(effects->ambientHandle, &ambientValue);
      if (effects->cameraPositionHandle) shared->SetVector(effects->cameraPositionHandle, &eye);
    }
  }
  // 6
  if (multisampleOn) device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, TRUE);
  // 7: the sky, while a level exists.
  if (levelView) {
    const D3DXMATRIX identity = FrameIdentity();
    device->SetTransform(D3DTS_WORLD, &identity);
    if (CPPerspectiveCamera* skyCamera = levelView->SkyCamera()) {
      device->SetTransform(D3DTS_VIEW, &skyCamera->skyView);
      device->SetTransform(D3DTS_PROJECTION, &skyCamera->skyProjection);
    }
    if (sky) {
      device->SetMarker("sky");
      sky->Render(FrameDeltaTime);
    }
    if (CPPerspectiveCamera* viewCamera = levelView->ViewCamera())
      worldToScreen = viewCamera->skyViewProjection;
  }
  // 8-9
  device->SetFVF(kVertexFvf);
  // The sky may have left its own transforms on the device, so the frame's are set again before
  // the layers.
  const D3DXMATRIX identity = FrameIdentity();
  device->SetTransform(D3DTS_WORLD, &identity);
  if (frame.haveCamera) {
    device->SetTransform(D3DTS_VIEW, &frame.view);
    device->SetTransform(D3DTS_PROJECTION, &frame.projection);
  }
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);

  // 10: the layers.
  bool motionBlurDone = false;
  bool bloomDone = false;
  bool sceneDrawn = levelView != nullptr && sky != nullptr;
  cameraLayersDrawn_ = 0;
  worldChanged_ = false;
  const CPBaseCamera* worldCamera = nullptr;
  // While the game stands (paused) the fade stops under the interface: a menu shown over a
  // running fade stays readable. Otherwise it covers the whole picture.
  bool fadeDone = !(fade < static_cast<float>(fadeMaximum));
  const bool fadeUnderInterface = TimeScale == 0.0f;
  // The thresholds below rely on rising layer numbers. They are tested before empty layers are
  // skipped, so an empty layer can start a pass too; one layer starts at most one of the two.
  for (auto& [number, layer] : layers) {
    if (number >= kMotionBlurLayer && !motionBlurDone) {
      motionBlurDone = true;
      RunPostPass(false, sceneDrawn);
    } else if (number >= kInterfaceLayer && !bloomDone) {
      bloomDone = true;
      RunPostPass(true, sceneDrawn);
    }
    if (number >= kInterfaceLayer && fadeUnderInterface && !fadeDone) {
      fadeDone = true;
      DrawFade();
      // A drawing from user memory leaves stream 0 unbound.
      currentVertexBuffer = nullptr;
      currentIndexBuffer = nullptr;
    }
    if (layer.entryCount <= 0 || number < 0) continue;
    // DrawLayer must stay left of the &&, or interface layers would not be drawn. They do not
    // count as scene, so a picture of menus alone gets no bloom.
    if (DrawLayer(layer, frame) && number < kInterfaceLayer) sceneDrawn = true;
    // The last layer walked up to kLineLayer that has a camera decides how the lines are seen.
    if (number <= kLineLayer && layer.camera) worldCamera = layer.camera.Get();
  }
  // 11-12
  currentVertexBuffer = nullptr;
  currentIndexBuffer = nullptr;
  if (linesQueued && !lineVertices.empty()) DrawLines(worldCamera, frame);
  if (!fadeDone) DrawFade();
  // 13-14
  device->EndScene();
  // A failed Present is not handled here; TestCooperativeLevel notices a lost device in the next
  // Update.
  device->Present(nullptr, nullptr, nullptr, nullptr);
  // A line is drawn in one frame only.
  lineVertices.clear();
  linesQueued = false;
  EmptyQueuedChunks();
  renderBlock->EndFrame();
  frameRenderables_.clear();
}

// What the renderer offers between frames: lights, ambient, fade, lines, projection to the
// screen, shared meshes, the sky, the vehicle's ground shadow and the blur grid's aim.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/Settings.h"
#include "DynamicSky/SkyDome.h"
#include "DynamicSky/SkyFrameServices.h"
#include "Render/Render.h"

// Queues a copy of the light until ApplyLights empties the list. Lights beyond the limit are
// dropped silently, so the ones added first win.
void CPRender::AddLight(const D3DLIGHT9& light) {
  if (lightCount < kMaxFrameLights) lights[lightCount++] = light;
}

void CPRender::AddSunLight() {
  if (levelView) AddLight(levelView->SunLight());
}

// Sends the queued lights to the device, slot by slot, and starts an empty queue. Lights have to
// be added before this call to take part in it.
void CPRender::ApplyLights() {
  if (!device) return;
  framePointLights_ = 0;
  for (std::int32_t i = 0; i < lightCount; ++i) {
    device->SetLight(static_cast<DWORD>(i), &lights[i]);
    // The last directional light in the queue is remembered; if there is none, the earlier
    // sunLight stays.
    if (lights[i].Type == D3DLIGHT_DIRECTIONAL) sunLight = lights[i];
    // Counted separately because the queue length is reset at the end of this call.
    if (lights[i].Type == D3DLIGHT_POINT) ++framePointLights_;
    device->LightEnable(static_cast<DWORD>(i), TRUE);
  }
  // Slots that an earlier, longer list enabled would stay lit: with three lights now, every slot
  // from 3 up is switched off.
  for (std::int32_t i = lightCount; i < kMaxFrameLights; ++i)
    device->LightEnable(static_cast<DWORD>(i), FALSE);
  lightCount = 0;
}

// Both forms of the ambient are stored even without a device, and only the return value reports
// that nothing was set on it. The packed colour and the three floats are taken as given and not
// checked against each other.
HRESULT CPRender::SetAmbient(D3DCOLOR colour, float red, float green, float blue) {
  ambientColour = colour;
  ambient = D3DXVECTOR4(red, green, blue, 1.0f);
  return device ? device->SetRenderState(D3DRS_AMBIENT, colour) : D3DERR_INVALIDCALL;
}

void CPRender::SetFade(float value) {
  // Written as a negated comparison so that NaN, which fails every comparison, becomes 0 together
  // with the negative values.
  if (!(value >= 0.0f)) value = 0.0f;
  value = std::min(value, 1.0f);
  // Scales 0..1 to 0..fadeMaximum: with a maximum of 200, a value of 0.5 gives 100.
  fade = std::clamp(static_cast<float>(fadeMaximum) * value, 0.0f, static_cast<float>(fadeMaximum));
}

// Each line adds two vertices, start then end, so the list has an even length as far as this
// method fills it.
void CPRender::AddLine(D3DCOLOR colour, const D3DXVECTOR3& from, const D3DXVECTOR3& to) {
  linesQueued = true;
  CPVertex start;
  start.x = from.x, start.y = from.y, start.z = from.z;
  start.diffuse = colour;
  CPVertex end;
  end.x = to.x, end.y = to.y, end.z = to.z;
  end.diffuse = colour;
  lineVertices.push_back(start);
  lineVertices.push_back(end);
}

// Divides by w to get -1..1 across the view, then scales to pixels with y turned over. On an 800
// by 600 screen (0, 0) lands at (400, 300), and y/w = 1 at the top edge, 0. The z of the result is
// 0 and carries no depth.
D3DXVECTOR3 CPRender::WorldToScreen(const D3DXVECTOR3& point) const {
  D3DXVECTOR4 q;
  D3DXVec3Transform(&q, &point, &worldToScreen);
  const float w = static_cast<float>(SettingScreenWidth);
  const float h = static_cast<float>(SettingScreenHeight);
  // A point in the viewer's plane has no projection: put it far off the screen.
  if (q.w == 0.0f || !std::isfinite(q.w)) return D3DXVECTOR3(-1e6f, -1e6f, 0.0f);
  return D3DXVECTOR3((q.x / q.w + 1.0f) * w * 0.5f, h * 0.5f - h * (q.y / q.w) * 0.5f, 0.0f);
}

// Creates whichever buffer is missing from the vertex and index copies the record keeps, so it
// serves new meshes as well as ones whose buffers were released. False means that the mesh cannot
// be drawn now; a later call may try again.
bool CPRender::EnsureMeshBuffers(CPSharedMesh& mesh) {
  if (mesh.vertexBuffer && mesh.indexBuffer) return true;
  if (!device || mesh.vertices.empty() || mesh.indices.empty()) return false;
  const UINT vertexBytes = static_cast<UINT>(mesh.vertices.size() * sizeof(CPVertex));
  // Indices are 16 bits wide, to match D3DFMT_INDEX16 below.
  const UINT indexBytes = static_cast<UINT>(mesh.indices.size() * sizeof(std::uint16_t));
  void* data = nullptr;
  if (!mesh.vertexBuffer) {
    // Direct3D restores managed-pool buffers after a device reset, so these need no handling of
    // their own there.
    if (FAILED(device->CreateVertexBuffer(vertexBytes, D3DUSAGE_WRITEONLY, kVertexFvf,
                                          D3DPOOL_MANAGED, &mesh.vertexBuffer, nullptr)))
      return false;
    if (FAILED(mesh.vertexBuffer->Lock(0, 0, &data, 0))) {
      // An unfilled buffer must not stay in the record, or the test at the top would take it for a
      // finished one.
      SafeRelease(mesh.vertexBuffer);
      return false;
    }
    std::memcpy(data, mesh.vertices.data(), vertexBytes);
    mesh.vertexBuffer->Unlock();
  }
  if (!mesh.indexBuffer) {
    if (FAILED(device->CreateIndexBuffer(indexBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                         D3DPOOL_MANAGED, &mesh.indexBuffer, nullptr)))
      return false;
    if (FAILED(mesh.indexBuffer->Lock(0, 0, &data, 0))) {
      SafeRelease(mesh.indexBuffer);
      return false;
    }
    std::memcpy(data, mesh.indices.data(), indexBytes);
    mesh.indexBuffer->Unlock();
  }
  return true;
}

// Meshes are shared by name regardless of case. A name already registered returns its record and
// ignores the arrays passed in, so the arrays matter only the first time.
std::shared_ptr<CPSharedMesh> CPRender::GetMesh(const std::string& name, const CPVertex* vertices,
                                                const std::uint16_t* indices,
                                                std::int32_t vertexCount, std::int32_t indexCount) {
  std::string key = name;
  // tolower is undefined for negative values, which a plain char above 127 may be; hence the cast
  // to unsigned char.
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (auto found = meshes.find(key); found != meshes.end()) return found->second;
  if (!vertices || !indices || vertexCount <= 0 || indexCount <= 0) return nullptr;
  auto mesh = std::make_shared<CPSharedMesh>();
  // The record copies the arrays, so the caller may free its own, and the buffers can be rebuilt
  // from the copies later.
  mesh->vertices.assign(vertices, vertices + vertexCount);
  mesh->indices.assign(indices, indices + indexCount);
  mesh->vertexCount = vertexCount;
  // Three indices make a triangle; a remainder is cut off, so 8 indices count as 2 triangles.
  mesh->primitiveCount = indexCount / 3;
  // A record whose buffers failed is not kept: the next call tries again.
  if (!EnsureMeshBuffers(*mesh)) {
    SafeRelease(mesh->vertexBuffer);
    SafeRelease(mesh->indexBuffer);
    return nullptr;
  }
  // A second reference besides the map's: after ReleaseMeshes clears the map, this list still
  // reaches the records that objects hold.
  meshStore_.push_back(mesh);
  meshes.emplace(std::move(key), mesh);
  return mesh;
}

void CPRender::ReleaseMeshes() {
  // The records live on for the objects that hold them; their buffers are made again from the
  // kept copies if such an object is drawn.
  for (auto& [name, mesh] : meshes) {
    // The renderer's note of the current buffers is cleared with them, so it does not keep a
    // pointer to a released buffer.
    if (mesh->vertexBuffer == currentVertexBuffer) currentVertexBuffer = nullptr;
    if (mesh->indexBuffer == currentIndexBuffer) currentIndexBuffer = nullptr;
    SafeRelease(mesh->vertexBuffer);
    SafeRelease(mesh->indexBuffer);
  }
  // Has to come before the sweep below. The map holds a reference to each record, and a use count
  // of 1 means "held by the store alone" only once the map is empty.
  meshes.clear();
  // Each level load registers its meshes again: the records of deleted objects must not pile up.
  std::erase_if(meshStore_,
                [](const std::shared_ptr<CPSharedMesh>& mesh) { return mesh.use_count() == 1; });
}

namespace {

// The sky's fog colour, ambient and sun go to the renderer and, for the sun, to the level.
class CPRenderSkyServices : public SkyFrameServices {
 public:
  // Keeps a plain reference, so the renderer has to outlive this object.
  explicit CPRenderSkyServices(CPRender& render) : render_(render) {}
  void StoreFogColour(D3DCOLOR colour) override { render_.fogColour = colour; }
  void SetAmbient(D3DCOLOR colour, float red, float green, float blue) override {
    render_.SetAmbient(colour, red, green, blue);
  }
  D3DLIGHT9* SunLight() override {
    // Points at the level's own light, so the sky's changes reach the level directly; null without
    // a level. Changes have to be made before AddSunLight, which queues a copy.
    return render_.levelView ? &render_.levelView->SunLight() : nullptr;
  }
  void AddSunLight() override { render_.AddSunLight(); }
  void ApplyLights() override { render_.ApplyLights(); }

 private:
  CPRender& render_;
};

}  // namespace

void CPRender::LoadSky(std::int32_t number) {
  // The old sky goes first, so two are not held at the same time; the services object is made once
  // and serves every later sky.
  sky.reset();
  if (!skyServices) skyServices = std::make_unique<CPRenderSkyServices>(*this);
  sky = std::make_unique<SkyDome>();
  // Connected before Load, so the services are available while the sky reads its file.
  sky->SetFrameServices(skyServices.get());
  // The longest result, an 11-character negative number between "skyscape" and ".txt", takes 24
  // bytes with its terminator.
  char fileName[32];
  std::snprintf(fileName, sizeof fileName, "skyscape%d.txt", static_cast<int>(number));
  sky->Load(fileName);
}

// Points every direction of the blur grid away from a centre that lies mid-screen horizontally. y
// runs from -1 at the top to 1 at the bottom: on a height of 600, 0 gives 300 and 0.5 gives 450.
void CPRender::SetBlurCenter(float y) {
  if (!SettingBlur) return;
  const float cx = static_cast<float>(SettingScreenWidth) * 0.5f;
  const float cy = (1.0f + y) * static_cast<float>(SettingScreenHeight) * 0.5f;
  // The shorter of the two arrays sets the limit, so neither is overrun if their sizes differ.
  const std::size_t count = std::min(blurGrid.vertices.size(), blurGrid.directions.size());
  for (std::size_t i = 0; i < count; ++i) {
    D3DXVECTOR2 d(blurGrid.vertices[i].x - cx, blurGrid.vertices[i].y - cy);
    // A vertex at the centre has no direction: it stays zero rather than NaN.
    if (d.x != 0.0f || d.y != 0.0f) D3DXVec2Normalize(&d, &d);
    blurGrid.directions[i] = d;
  }
}

// Lays the shadow texture on the ground below the box. The box's lower corners, seen from above,
// give a frame of an origin and two edges; the ground's listed triangles are then copied with
// texture coordinates measured in that frame. Missing output lists end the call with nothing
// changed.
void CPRender::ProjectShadow(ShadowTarget& shadow, const D3DXMATRIX& world,
                             const GroundSource& ground) {
  if (!shadow.sourceVertices || !shadow.worldVertices || !shadow.indices) return;
  const D3DXVECTOR3 h = shadow.halfExtents;
  // The first three corners span the starting frame and the fourth is the extra one it must reach.
  // The second edge starts only 0.2 long: for a half extent of 1 in y the corners lie at -1.1 and
  // -0.9, and the extra one at 0.9.
  const D3DXVECTOR3 local[4] = {{-h.x - 0.1f, -h.y - 0.1f, -h.z},
                                {h.x + 0.1f, -h.y - 0.1f, -h.z},
                                {-h.x - 0.1f, 0.1f - h.y, -h.z},
                                {-h.x - 0.1f, h.y - 0.1f, -h.z}};
  D3DXVECTOR3 c[4];
  for (int i = 0; i < 4; ++i) D3DXVec3TransformCoord(&c[i], &local[i], &world);
  D3DXVECTOR2 o(c[0].x, c[0].y);
  D3DXVECTOR2 e1(c[1].x - o.x, c[1].y - o.y);
  D3DXVECTOR2 e2(c[2].x - o.x, c[2].y - o.y);
  const D3DXVECTOR2 p(c[3].x, c[3].y);

  // Fit the frame around the extra corner.
  const float det = e1.x * e2.y - e1.y * e2.x;
  if (std::fabs(det) > 1e-30f) {
    // Solves q = o + s*e1 + t*e2 for (s, t). It captures the frame by reference, so all points
    // have to be converted before o, e1 or e2 change.
    auto toFrame = [&](D3DXVECTOR2 q) {
      q.x -= o.x, q.y -= o.y;
      return D3DXVECTOR2((q.x * e2.y - q.y * e2.x) / det, (e1.x * q.y - e1.y * q.x) / det);
    };
    const D3DXVECTOR2 points[4] = {{0, 0},
                                   toFrame(D3DXVECTOR2(o.x + e1.x, o.y + e1.y)),
                                   toFrame(D3DXVECTOR2(o.x + e2.x, o.y + e2.y)),
                                   toFrame(p)};
    // For the half extent of 1 above, the extra corner has t = 2.0 / 0.2 = 10, so t runs from 0 to
    // 10 and the second edge grows from 0.2 to 2.
    float minS = points[0].x, maxS = points[0].x, minT = points[0].y, maxT = points[0].y;
    for (const D3DXVECTOR2& q : points) {
      minS = std::min(minS, q.x), maxS = std::max(maxS, q.x);
      minT = std::min(minT, q.y), maxT = std::max(maxT, q.y);
    }
    // Computed from the unscaled edges, so it has to precede the two assignments below.
    const D3DXVECTOR2 origin(o.x + e1.x * minS + e2.x * minT, o.y + e1.y * minS + e2.y * minT);
    e1 = D3DXVECTOR2(e1.x * (maxS - minS), e1.y * (maxS - minS));
    e2 = D3DXVECTOR2(e2.x * (maxT - minT), e2.y * (maxT - minT));
    o = origin;
  } else if (e1.x * e1.x + e1.y * e1.y <= 1e-30f) {
    // The first edge vanishes when seen from above, as when the box stands on end; the offset to
    // the extra corner takes its place.
    e1 = D3DXVECTOR2(p.x - o.x, p.y - o.y);
  } else if (e2.x * e2.x + e2.y * e2.y <= 1e-30f) {
    e2 = D3DXVECTOR2(p.x - o.x, p.y - o.y);
  } else {
    // Both edges exist but are parallel. The second becomes the part of the offset at right angles
    // to the first: with e1 = (2, 0) and d = (3, 4), along is 1.5 and e2 is (0, 4).
    const D3DXVECTOR2 d(p.x - o.x, p.y - o.y);
    const float along = (d.x * e1.x + d.y * e1.y) / (e1.x * e1.x + e1.y * e1.y);
    e2 = D3DXVECTOR2(d.x - e1.x * along, d.y - e1.y * along);
  }

  D3DXMATRIX frame;
  D3DXMatrixIdentity(&frame);
  // D3DX multiplies row vectors from the left, so the edges fill the first two rows and the origin
  // the fourth. The inverse then takes a ground position to (s, t).
  frame._11 = e1.x, frame._12 = e1.y;
  frame._21 = e2.x, frame._22 = e2.y;
  frame._41 = o.x, frame._42 = o.y;
  D3DXMATRIX inverse;
  // A frame that cannot be inverted leaves the lists as the previous call filled them, because
  // they are cleared only after this point.
  if (!D3DXMatrixInverse(&inverse, nullptr, &frame)) return;

  std::vector<CPVertex>& vertices = *shadow.sourceVertices;
  std::vector<std::uint16_t>& indices = *shadow.indices;
  vertices.clear();
  indices.clear();
  // A member instead of a local, so its memory is reused from call to call.
  std::vector<std::array<std::int32_t, 3>>& used = shadowTrianglesSeen;
  used.clear();
  // 1000 triangles make at most 3000 vertices, well within 16-bit indices.
  constexpr std::int32_t kMostListed = 1000;
  // Room for the most a shadow can take, made once: a car that reaches denser ground later in the
  // race does not allocate in its frame.
  constexpr std::size_t kMostVertices = 3 * static_cast<std::size_t>(kMostListed);
  if (vertices.capacity() < kMostVertices) vertices.reserve(kMostVertices);
  if (indices.capacity() < kMostVertices) indices.reserve(kMostVertices);
  if (shadow.worldVertices->capacity() < kMostVertices)
    shadow.worldVertices->reserve(kMostVertices);
  if (used.capacity() < static_cast<std::size_t>(kMostListed)) used.reserve(kMostListed);
  // A negative count becomes 0, and triangles listed beyond the limit are ignored.
  const std::int32_t listed = std::clamp(ground.listedCount, 0, kMostListed);
  for (std::int32_t n = 0; n < listed && ground.listedTriangles; ++n) {
    const std::int32_t k = ground.listedTriangles[n];
    // The tables come from the physics world: anything out of range is skipped.
    if (k < 0 || k >= ground.triangleCount || !ground.triangleVertexIndices || !ground.vertices)
      continue;
    std::array<std::int32_t, 3> corners;
    // Copied byte by byte because the stride is the source's own and the address need not be
    // aligned for an integer.
    std::memcpy(corners.data(),
                static_cast<const char*>(ground.triangleVertexIndices) +
                    static_cast<std::size_t>(k) * ground.triangleStride,
                sizeof corners);
    if (std::any_of(corners.begin(), corners.end(),
                    [&](std::int32_t v) { return v < 0 || v >= ground.vertexCount; }))
      continue;
    // Sorting makes the order of corners irrelevant: (7, 2, 5) and (2, 5, 7) are one triangle and
    // are drawn once. The unsorted corners are kept for output, so the winding survives.
    std::array<std::int32_t, 3> sorted = corners;
    std::sort(sorted.begin(), sorted.end());
    if (std::find(used.begin(), used.end(), sorted) != used.end()) continue;
    used.push_back(sorted);
    for (std::int32_t index : corners) {
      D3DXVECTOR3 v;
      std::memcpy(&v,
                  static_cast<const char*>(ground.vertices) +
                      static_cast<std::size_t>(index) * ground.vertexStride,
                  sizeof v);
      // Height is dropped because the frame lies in the x-y plane; on a slope the texture is
      // projected straight down.
      const D3DXVECTOR3 flat(v.x, v.y, 0.0f);
      D3DXVECTOR3 st;
      D3DXVec3TransformCoord(&st, &flat, &inverse);
      CPVertex out;
      // Raised slightly, so that the shadow does not lie in the same plane as the ground and
      // flicker against it.
      out.x = v.x, out.y = v.y, out.z = v.z + 0.03f;
      out.nz = 1.0f;
      out.diffuse = 0xFFFFFFFF;
      // Inside the frame s runs from 0 to 1, so u runs from -1 to 0 while v runs from 0 to 1.
      // Corners outside the frame get values beyond these ranges.
      out.u = st.x - 1.0f;
      out.v = st.y;
      // Taken before the vertex is added, so it is that vertex's position. Triangles do not share
      // vertices here.
      indices.push_back(static_cast<std::uint16_t>(vertices.size()));
      vertices.push_back(out);
    }
  }
  *shadow.worldVertices = vertices;
}

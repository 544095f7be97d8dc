/*
 * Draws the same table of scenes along two paths, the Direct3D 9 layer on its OpenGL backend and a
 * hand-written OpenGL 3.3 renderer, so that frames can be timed and pixels compared. Create builds
 * camera, geometry, texels and quads once in State, then opens the layer and after it the
 * hand-written path, both on one hidden window. Frame picks a row of kScenes and hands it to
 * LayerFrame or ReferenceFrame. Finish makes a path's context current and waits for its commands,
 * so it belongs before a timed frame when the paths alternate. Pixels returns both pictures in one
 * format.
 */
#include "Platform/GraphicsGL/GLSideBySide.h"

#include "Platform/Graphics/D3DX9.h"
#include "Platform/Graphics/HeadlessGraphics.h"
#include "Platform/GraphicsGL/GLBackend.h"
#include "Platform/GraphicsGL/GLFunctions.h"
#include "Platform/GraphicsGL/GLTranslate.h"

#include <SDL2/SDL.h>

#include <array>
#include <cmath>
#include <cstring>

namespace platform::gfx {

namespace {

// What one frame of a scene draws, in this order.
struct SceneSpec {
  const char* name;
  int boxes;  // fixed function, lit by `lights`, fogged, one texture stage
  // Also the index into State::objectPrograms, so it must stay within 0..kMaxLights; the kinds
  // follow from SceneLight.
  int lights;
  int meshes;  // fixed function like the boxes
  int effectBoxes;
  int effectMeshes;
  // Both quad counts must stay within kMaxQuads, because quad i is read from vertex i * 4 of the
  // one shared list.
  int quadsUser;    // pre-transformed screen quads, one user-pointer draw each
  int quadsBuffer;  // the same from a vertex buffer
};

// The numbers follow SceneSpec's order: boxes, lights, meshes, effect boxes, effect meshes,
// user-pointer quads, buffer quads. In "mix" both quad counts start at quad 0, so the same 500
// quads are drawn twice, once from each source. A row with a new light count and boxes or meshes
// gets its own program in OpenReference.
constexpr SceneSpec kScenes[] = {
    {"boxes, 1 light", 300, 1, 0, 0, 0, 0, 0},
    {"boxes, 3 lights", 300, 3, 0, 0, 0, 0, 0},
    {"boxes, 8 lights", 300, 8, 0, 0, 0, 0, 0},
    {"meshes", 0, 2, 4, 0, 0, 0, 0},
    {"screen quads, user pointer", 0, 0, 0, 0, 0, 2000, 0},
    {"screen quads, vertex buffer", 0, 0, 0, 0, 0, 0, 2000},
    {"effect boxes", 0, 0, 0, 300, 0, 0, 0},
    {"effect meshes", 0, 0, 0, 0, 4, 0, 0},
    {"mix", 100, 3, 1, 100, 1, 500, 500},
};
constexpr int kSceneCount = static_cast<int>(std::size(kScenes));

// The colours here are D3DCOLOR values, 0xAARRGGBB: this one is red 0x18, green 0x20, blue 0x28.
constexpr D3DCOLOR kBackground = 0xFF182028u;
constexpr D3DCOLOR kFogColor = 0xFF8090A0u;
constexpr D3DCOLOR kAmbient = 0xFF303030u;
// Linear fog over view depth: at depth 40 the factor is (60 - 40) / (60 - 20) = 0.5, half object
// colour and half fog colour; up to depth 20 there is no fog, and from 60 on only fog.
constexpr float kFogStart = 20.0f, kFogEnd = 60.0f;
constexpr float kPi = 3.14159265f;
constexpr int kMaxLights = 8;
constexpr int kMaxBoxes = 300;
constexpr int kMaxMeshes = 4;
constexpr int kMaxQuads = 2000;
// A sphere has (50 + 1) * (125 + 1) = 6,426 vertices, which 16-bit indices can address. Raising
// these counts must keep that product at 65,536 or less.
constexpr int kMeshStacks = 50, kMeshSlices = 125;  // 12,500 triangles a mesh
constexpr UINT kTextureSize = 64;
// MakeQuads subtracts the same 24 pixels as a literal to keep quads inside the viewport, so the
// two have to change together.
constexpr float kQuadSize = 24.0f;
constexpr float kEffectLift = 6.0f;  // effect objects float above the fixed-function ones

// The member order is the one kObjectFvf prescribes: position, normal, one texture coordinate
// pair. ArrayOf describes the same layout to OpenGL through offsetof, so a change here touches
// both paths.
struct ObjectVertex {
  float x, y, z;
  float nx, ny, nz;
  float u, v;
};
constexpr DWORD kObjectFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
static_assert(sizeof(ObjectVertex) == 32);

// The order follows kScreenFvf: transformed position with reciprocal w, diffuse colour, one
// texture coordinate pair. That is 16 + 4 + 8 = 28 bytes without padding, and the hand-written
// path also divides by this size to turn a byte offset into a vertex number.
struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
static_assert(sizeof(ScreenVertex) == 28);

// An indexed triangle list: three indices make a triangle, so the draws pass indices.size() / 3 as
// the primitive count on the layer and indices.size() as the element count in OpenGL.
struct Geometry {
  std::vector<ObjectVertex> vertices;
  std::vector<std::uint16_t> indices;
};

// SetRenderState takes a DWORD even for float states and expects the float's bit pattern, not its
// integer value: 20.0f becomes 0x41A00000, not 20. The copy by memcpy avoids the aliasing problem
// of a pointer cast.
DWORD FloatBits(float value) {
  DWORD bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Adds a triangle wound clockwise as seen from the side `outward` points to, the front side under
// the default cull mode.
void AddTriangle(Geometry& g, std::uint16_t a, std::uint16_t b, std::uint16_t c,
                 const D3DXVECTOR3& outward) {
  auto at = [&](std::uint16_t i) {
    const ObjectVertex& v = g.vertices[i];
    return D3DXVECTOR3(v.x, v.y, v.z);
  };
  // The cross product of the two edges points to the side from which a, b, c run clockwise in this
  // left-handed space. If that is away from `outward`, exchanging b and c reverses the winding. A
  // triangle without area, as at the sphere's top pole, gives a zero product and keeps its order.
  const D3DXVECTOR3 ab = at(b) - at(a), ac = at(c) - at(a);
  D3DXVECTOR3 facing;
  D3DXVec3Cross(&facing, &ab, &ac);
  if (D3DXVec3Dot(&facing, &outward) < 0.0f) std::swap(b, c);
  g.indices.insert(g.indices.end(), {a, b, c});
}

// Builds a cube with edge 1 around the origin. Each face has four vertices of its own, since
// neighbouring faces need different normals at a shared corner: 24 vertices and 36 indices in all.
Geometry MakeBox() {
  Geometry g;
  const D3DXVECTOR3 normals[6] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                  {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
  for (const D3DXVECTOR3& n : normals) {
    // `up` must not be parallel to the normal, or the cross product below would be zero and the
    // face would collapse to a line. The top and bottom faces therefore take z instead of y.
    const D3DXVECTOR3 up = std::fabs(n.y) > 0.5f ? D3DXVECTOR3(0, 0, 1) : D3DXVECTOR3(0, 1, 0);
    D3DXVECTOR3 right;
    D3DXVec3Cross(&right, &n, &up);
    // Taken before the face's vertices are pushed, so it is the index of the face's first corner:
    // 0, 4, 8 and so on up to 20.
    const auto base = static_cast<std::uint16_t>(g.vertices.size());
    for (int corner = 0; corner < 4; ++corner) {
      // Bit 0 of the corner selects the side along `right`, bit 1 the side along `up`. Corner 0 is
      // (-0.5, 0.5) with texture coordinate (0, 0), corner 3 is (0.5, -0.5) with (1, 1).
      const float su = (corner & 1) ? 0.5f : -0.5f, sv = (corner & 2) ? -0.5f : 0.5f;
      const D3DXVECTOR3 p = n * 0.5f + right * su + up * sv;
      g.vertices.push_back({p.x, p.y, p.z, n.x, n.y, n.z, su + 0.5f, 0.5f - sv});
    }
    // The two triangles share the diagonal from corner 1 to corner 2. The order given here need
    // not be clockwise, as AddTriangle settles the winding from the face normal.
    AddTriangle(g, base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2),
                n);
    AddTriangle(g, static_cast<std::uint16_t>(base + 2), static_cast<std::uint16_t>(base + 1),
                static_cast<std::uint16_t>(base + 3), n);
  }
  return g;
}

// Builds a sphere from a grid of stacks, from the +y pole to the -y pole, and slices around the y
// axis. The unit vector to a point serves as its normal and, scaled by the radius, as its
// position.
Geometry MakeSphere(float radius) {
  Geometry g;
  for (int stack = 0; stack <= kMeshStacks; ++stack) {
    const float theta = kPi * static_cast<float>(stack) / kMeshStacks;
    // Runs one slice past the circle: slice 125 lies where slice 0 does but carries u = 4 instead
    // of 0. Sharing the vertices would make the last column of cells run the texture backwards
    // from nearly 4 to 0.
    for (int slice = 0; slice <= kMeshSlices; ++slice) {
      const float phi = 2.0f * kPi * static_cast<float>(slice) / kMeshSlices;
      const D3DXVECTOR3 n(std::sin(theta) * std::cos(phi), std::cos(theta),
                          std::sin(theta) * std::sin(phi));
      // The texture repeats four times around the sphere and twice from pole to pole, which relies
      // on the wrapping address mode of both paths.
      g.vertices.push_back({n.x * radius, n.y * radius, n.z * radius, n.x, n.y, n.z,
                            4.0f * static_cast<float>(slice) / kMeshSlices,
                            2.0f * static_cast<float>(stack) / kMeshStacks});
    }
  }
  // A stack takes kMeshSlices + 1 vertices, the repeated seam included: (1, 0) is vertex 126 and
  // the last one, (50, 125), is 6,425.
  auto index = [](int stack, int slice) {
    return static_cast<std::uint16_t>(stack * (kMeshSlices + 1) + slice);
  };
  for (int stack = 0; stack < kMeshStacks; ++stack) {
    for (int slice = 0; slice < kMeshSlices; ++slice) {
      // The direction through the middle of the cell serves as the outward side for both of its
      // triangles. In the pole rows one of the two triangles shrinks to a line; it is kept, so the
      // index count stays at six per cell.
      const float theta = kPi * (static_cast<float>(stack) + 0.5f) / kMeshStacks;
      const float phi = 2.0f * kPi * (static_cast<float>(slice) + 0.5f) / kMeshSlices;
      const D3DXVECTOR3 outward(std::sin(theta) * std::cos(phi), std::cos(theta),
                                std::sin(theta) * std::sin(phi));
      AddTriangle(g, index(stack, slice), index(stack, slice + 1), index(stack + 1, slice),
                  outward);
      AddTriangle(g, index(stack + 1, slice), index(stack, slice + 1), index(stack + 1, slice + 1),
                  outward);
    }
  }
  return g;
}

// Makes a checkerboard of 8-texel squares as 0xAARRGGBB words, opaque throughout. The dark squares
// fade from blue to red along x: texel (8, 0) has shade 32 and becomes 0xFF2040DF. The shade is x
// * 4, at most 252, so it stays within its byte only while the texture is no wider than 64.
std::vector<std::uint32_t> MakeTexels() {
  std::vector<std::uint32_t> texels(kTextureSize * kTextureSize);
  for (UINT y = 0; y < kTextureSize; ++y)
    for (UINT x = 0; x < kTextureSize; ++x) {
      const bool light = ((x / 8) + (y / 8)) % 2 == 0;
      const auto shade = static_cast<std::uint32_t>(x * 4);
      texels[y * kTextureSize + x] =
          light ? 0xFFE0D0B0u : (0xFF000000u | (shade << 16) | (0x40u << 8) | (255u - shade));
    }
  return texels;
}

// Screen quads at fixed places of the viewport, listed clockwise as strips.
std::vector<ScreenVertex> MakeQuads(UINT width, UINT height) {
  std::vector<ScreenVertex> quads;
  // A fixed seed gives the same quads on every run for the same viewport size, which a comparison
  // of pictures or times depends on.
  std::uint32_t seed = 12345u;
  // A linear congruential generator that relies on unsigned wrap-around. The low bits of such a
  // sequence repeat after few steps, so they are shifted out.
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int i = 0; i < kMaxQuads; ++i) {
    // Keeps the quad inside the viewport: at a width of 640, left is 0..615 and the right edge at
    // most 639. A viewport of 24 pixels or less takes modulus 1, so the quad starts at 0 and
    // neither a modulus of zero nor an unsigned wrap can occur. Left, top and colour are drawn in
    // separate statements, which fixes the order in which the sequence is used.
    const float left = static_cast<float>(next() % (width > 24 ? width - 24 : 1));
    const float top = static_cast<float>(next() % (height > 24 ? height - 24 : 1));
    // Random colour under a fixed alpha of 0xA0, about 0.63, so that overlapping quads blend and
    // their drawing order shows in the picture.
    const D3DCOLOR color = 0xA0000000u | (next() & 0x00FFFFFFu);
    const float right = left + kQuadSize, bottom = top + kQuadSize;
    quads.push_back({left, top, 0.5f, 1.0f, color, 0.0f, 0.0f});
    quads.push_back({right, top, 0.5f, 1.0f, color, 1.0f, 0.0f});
    quads.push_back({left, bottom, 0.5f, 1.0f, color, 0.0f, 1.0f});
    quads.push_back({right, bottom, 0.5f, 1.0f, color, 1.0f, 1.0f});
  }
  return quads;
}

// Directional, point and spot lights in turn.
D3DLIGHT9 SceneLight(int i) {
  D3DLIGHT9 light;
  const float f = static_cast<float>(i);
  // Stays within 0..1 for the lights in use: from light 0 to light 7 red rises from 0.35 to 0.91,
  // green falls from 0.6 to 0.25 and blue rises from 0.3 to 0.79.
  light.Diffuse = {0.35f + 0.08f * f, 0.6f - 0.05f * f, 0.3f + 0.07f * f, 1.0f};
  // CountLights and ReferenceFrame depend on this cycle: the first sizes the shader's arrays by i
  // % 3, the second fills them by Type. Changing the order here means changing CountLights too.
  switch (i % 3) {
    case 0:
      light.Type = D3DLIGHT_DIRECTIONAL;
      // Directions are not of unit length; ReferenceFrame normalises them itself before they reach
      // the shader.
      light.Direction = {0.4f - 0.3f * f, -1.0f, 0.5f + 0.1f * f};
      break;
    case 1:
      light.Type = D3DLIGHT_POINT;
      light.Position = {-12.0f + 5.0f * f, 4.0f, 2.0f + f};
      light.Range = 26.0f;
      // The attenuation divides by 0.4 + 0.04 d + 0.002 d². At distance 10 that sum is 1, at
      // distance 20 it is 2 and halves the light; beyond the range of 26 the light has no effect.
      light.Attenuation0 = 0.4f;
      light.Attenuation1 = 0.04f;
      light.Attenuation2 = 0.002f;
      break;
    default:
      light.Type = D3DLIGHT_SPOT;
      light.Position = {8.0f - 4.0f * f, 12.0f, -6.0f};
      light.Direction = {-0.3f + 0.1f * f, -1.0f, 0.6f};
      light.Range = 50.0f;
      light.Attenuation0 = 1.0f;
      // Theta and Phi are the full angles of the inner and outer cone in radians; ReferenceFrame
      // passes the cosines of their halves.
      light.Theta = 0.5f;
      light.Phi = 1.1f;
      light.Falloff = 1.0f;
      break;
  }
  return light;
}

// The fixed-function draws need view and projection apart, since lighting and fog work in view
// space. The effect draws need just the product.
struct Camera {
  D3DXMATRIX view, projection, viewProjection;
};

Camera SceneCamera(UINT width, UINT height) {
  Camera c;
  const D3DXVECTOR3 eye(0.0f, 16.0f, -30.0f), at(0.0f, 2.0f, 4.0f), up(0.0f, 1.0f, 0.0f);
  D3DXMatrixLookAtLH(&c.view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&c.projection, kPi / 4.0f,
                             static_cast<float>(width) / static_cast<float>(height), 1.0f, 100.0f);
  // Direct3D multiplies row vectors from the left, so the transform applied first stands first:
  // view, then projection.
  D3DXMatrixMultiply(&c.viewProjection, &c.view, &c.projection);
  return c;
}

// Places box i on a grid 20 wide with a spacing of 2: box 25 stands at x = -9, z = -8, and box 299
// at x = 19, z = 18. A turned unit box reaches about 1.41 across, so neighbours do not touch. The
// result depends on nothing but the arguments, so both paths draw the same frame for the same
// number.
D3DXMATRIX BoxWorld(int i, int frame, bool effect) {
  D3DXMATRIX spin, place, world;
  D3DXMatrixRotationY(&spin, 0.3f * static_cast<float>(i) + 0.05f * static_cast<float>(frame));
  D3DXMatrixTranslation(&place, -19.0f + 2.0f * static_cast<float>(i % 20),
                        effect ? kEffectLift : 0.0f, -10.0f + 2.0f * static_cast<float>(i / 20));
  // Spin first, then place: the other order would swing the box around the world's origin instead
  // of turning it where it stands.
  D3DXMatrixMultiply(&world, &spin, &place);
  return world;
}

// Puts the spheres in a row 6 apart, from x = -9 to x = 9 for four of them. Their radius is 2.8,
// so a gap of 0.4 remains between neighbours.
D3DXMATRIX MeshWorld(int i, int frame, bool effect) {
  D3DXMATRIX spin, place, world;
  D3DXMatrixRotationY(&spin, 0.05f * static_cast<float>(frame) + static_cast<float>(i));
  D3DXMatrixTranslation(&place, -9.0f + 6.0f * static_cast<float>(i),
                        1.0f + (effect ? kEffectLift : 0.0f), 6.0f);
  D3DXMatrixMultiply(&world, &spin, &place);
  return world;
}

// Direction towards the light in world space. Its squared length is 0.09 + 0.64 + 0.2704 = 1.0004,
// close enough to 1 that the shader uses it without normalising. Both paths pass this same vector.
const D3DXVECTOR3 kEffectToLight(0.3f, 0.8f, -0.52f);

// The effect's programs; the hand-written path compiles the same bodies.
constexpr const char* kEffectVertexBody = R"(
  void main()
  {
    gl_Position = vec4(in_Position.xyz, 1.0) * g_mWorldViewProjection;
    vec3 n = normalize((vec4(in_Normal, 0.0) * g_mWorld).xyz);
    shade = vec3(0.25) + vec3(0.75) * max(dot(n, g_vToLight), 0.0);
    uv = in_TexCoord0;
  }
)";
// The body declares none of the names it uses. In the effect file they come from the pixel shader
// block and the backend, in the hand-written path from kReferenceEffectPixelHead, so a new name
// has to be supplied in both places.
constexpr const char* kEffectPixelBody = R"(
  void main() { out_Color = vec4(texture(g_tDiffuse, uv).rgb * shade, 1.0); }
)";

// Wraps the two shader bodies into the text of an effect file with one technique and one pass.
// OpenLayer looks up "Lit" and the parameters by the names written here.
std::string EffectText() {
  std::string s =
      "float4x4 g_mWorldViewProjection;\nfloat4x4 g_mWorld;\nfloat3 g_vToLight;\ntexture "
      "g_tDiffuse;\n";
  // The outputs of the vertex block must match the inputs of the pixel block in name and type, and
  // likewise the declarations in kReferenceEffectVertexHead and kReferenceEffectPixelHead, because
  // the bodies are shared.
  s += "vertexshader ObjectVS {\n  out vec2 uv;\n  out vec3 shade;\n";
  s += kEffectVertexBody;
  s += "}\npixelshader ObjectPS {\n  in vec2 uv;\n  in vec3 shade;\n";
  s += kEffectPixelBody;
  // The closing brace ends the pixel shader block. The sampler states repeat what OpenReference
  // sets on objectTexture: linear filtering and no mipmaps.
  s += R"(}
technique Lit {
  pass P0 {
    MinFilter[0] = Linear;
    MagFilter[0] = Linear;
    MipFilter[0] = None;
    Texture[0] = <g_tDiffuse>;
    VertexShader = ObjectVS;
    PixelShader = ObjectPS;
  }
}
)";
  return s;
}

// ---------------------------------------------------------------------------------------------
// The hand-written path's programs.

constexpr const char* kReferenceObjectVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
uniform mat4 uWorldView;
uniform mat4 uProjection;
uniform mat3 uNormalMatrix;
uniform vec4 uScreen;
uniform vec3 uAmbient;
uniform vec2 uFog;  // start, end
#if DIRECTIONALS > 0
uniform vec3 uDirectionalDiffuse[DIRECTIONALS];
uniform vec3 uDirectionalToLight[DIRECTIONALS];
#endif
#if POINTS > 0
uniform vec3 uPointDiffuse[POINTS];
uniform vec4 uPointPosition[POINTS];  // w: range
uniform vec3 uPointAttenuation[POINTS];
#endif
#if SPOTS > 0
uniform vec3 uSpotDiffuse[SPOTS];
uniform vec4 uSpotPosition[SPOTS];
uniform vec3 uSpotAttenuation[SPOTS];
uniform vec3 uSpotToLight[SPOTS];
uniform vec3 uSpotCone[SPOTS];  // cos of half the inner and outer cone, falloff
#endif
out vec4 vColor;
out vec2 vUv;
out float vFog;
void main()
{
  vec4 viewPosition = vec4(aPosition, 1.0) * uWorldView;
  vec4 p = viewPosition * uProjection;
  gl_Position = vec4(p.x + p.w * uScreen.x, -p.y + p.w * uScreen.y, p.z * uScreen.z + p.w * uScreen.w, p.w);
  vec3 normal = aNormal * uNormalMatrix;
  vec3 diffuse = vec3(0.0);
#if DIRECTIONALS > 0
  for (int i = 0; i < DIRECTIONALS; ++i)
    diffuse += uDirectionalDiffuse[i] * max(dot(normal, uDirectionalToLight[i]), 0.0);
#endif
#if POINTS > 0
  for (int i = 0; i < POINTS; ++i) {
    vec3 offset = uPointPosition[i].xyz - viewPosition.xyz;
    float distance = length(offset);
    if (distance > uPointPosition[i].w) continue;
    vec3 toLight = distance > 0.0 ? offset / distance : vec3(0.0, 0.0, -1.0);
    vec3 a = uPointAttenuation[i];
    float factor = 1.0 / (a.x + a.y * distance + a.z * distance * distance);
    diffuse += uPointDiffuse[i] * max(dot(normal, toLight), 0.0) * factor;
  }
#endif
#if SPOTS > 0
  for (int i = 0; i < SPOTS; ++i) {
    vec3 offset = uSpotPosition[i].xyz - viewPosition.xyz;
    float distance = length(offset);
    if (distance > uSpotPosition[i].w) continue;
    vec3 toLight = distance > 0.0 ? offset / distance : vec3(0.0, 0.0, -1.0);
    vec3 a = uSpotAttenuation[i];
    float factor = 1.0 / (a.x + a.y * distance + a.z * distance * distance);
    float rho = dot(toLight, uSpotToLight[i]);
    vec3 cone = uSpotCone[i];
    if (rho <= cone.y) factor = 0.0;
    else if (rho < cone.x)
      factor *= pow(clamp((rho - cone.y) / max(cone.x - cone.y, 1e-6), 0.0, 1.0), cone.z);
    diffuse += uSpotDiffuse[i] * max(dot(normal, toLight), 0.0) * factor;
  }
#endif
  vColor = vec4(clamp(uAmbient + diffuse, 0.0, 1.0), 1.0);
  vFog = clamp((uFog.y - abs(viewPosition.z)) / (uFog.y - uFog.x), 0.0, 1.0);
  vUv = aUv;
}
)";

// Does the work of the layer's one texture stage: texture times lit colour, then fog on the colour
// alone. The vertex program writes alpha 1, so the product leaves the texture's alpha, as
// SELECTARG1 does on the layer. vFog is 1 without fog and 0 when fog covers the object.
constexpr const char* kReferenceObjectPixel = R"(
uniform sampler2D uTexture;
uniform vec3 uFogColor;
in vec4 vColor;
in vec2 vUv;
in float vFog;
out vec4 oColor;
void main()
{
  vec4 color = clamp(texture(uTexture, vUv) * vColor, 0.0, 1.0);
  oColor = vec4(mix(uFogColor, color.rgb, vFog), color.a);
}
)";

// Turns pixel positions into clip space. The added 0.5 moves Direct3D 9's pixel centres, which lie
// at whole numbers, to OpenGL's at halves: with a width of 640, x = 0 becomes 0.5 / 640 * 2 - 1,
// about -0.998. y is not negated, so the top of the screen lands in row 0 of the target.
// Multiplying by w, the reciprocal of rhw, keeps interpolation perspective-correct; these quads
// have rhw 1.
constexpr const char* kReferenceQuadVertex = R"(
layout(location = 0) in vec4 aPosition;
layout(location = 1) in vec4 aColor;
layout(location = 2) in vec2 aUv;
uniform vec4 uViewport;
uniform vec4 uScreen;
out vec4 vColor;
out vec2 vUv;
void main()
{
  float w = aPosition.w != 0.0 ? 1.0 / aPosition.w : 1.0;
  vec2 ndc = (aPosition.xy + 0.5 - uViewport.xy) / uViewport.zw * 2.0 - 1.0;
  gl_Position = vec4(ndc, aPosition.z * uScreen.z + uScreen.w, 1.0) * w;
  vColor = aColor;
  vUv = aUv;
}
)";

// Multiplies alpha as well as colour, to match the MODULATE alpha operation that LayerFrame
// selects for the quads. There is no fog here, since LayerFrame switches it off before them.
constexpr const char* kReferenceQuadPixel = R"(
uniform sampler2D uTexture;
in vec4 vColor;
in vec2 vUv;
out vec4 oColor;
void main() { oColor = clamp(texture(uTexture, vUv) * vColor, 0.0, 1.0); }
)";

// Supplies the declarations that the shared body expects, with the locations ArrayOf uses. The
// #define renames the body's main to EffectMain, so that the tail can add a main of its own which
// calls it.
constexpr const char* kReferenceEffectVertexHead = R"(
layout(location = 0) in vec4 in_Position;
layout(location = 1) in vec3 in_Normal;
layout(location = 2) in vec2 in_TexCoord0;
uniform mat4 g_mWorldViewProjection;
uniform mat4 g_mWorld;
uniform vec3 g_vToLight;
uniform vec4 uScreen;
out vec2 uv;
out vec3 shade;
#define main EffectMain
)";
// The #undef has to come before the real main, or that would be renamed too. After the body has
// run, its Direct3D clip position is converted: y is negated so that row 0 is the top, x and y
// shift by half a pixel, and z is mapped by the last two values of uScreen.
constexpr const char* kReferenceEffectVertexTail = R"(
#undef main
void main()
{
  EffectMain();
  vec4 p = gl_Position;
  gl_Position = vec4(p.x + p.w * uScreen.x, -p.y + p.w * uScreen.y, p.z * uScreen.z + p.w * uScreen.w, p.w);
}
)";
constexpr const char* kReferenceEffectPixelHead = R"(
uniform sampler2D g_tDiffuse;
in vec2 uv;
in vec3 shade;
layout(location = 0) out vec4 out_Color;
)";

struct LightCounts {
  int directionals = 0, points = 0, spots = 0;
};

// Tells how many lights of each kind the first `lights` calls of SceneLight yield: 8 lights make 3
// directional, 3 point and 2 spot lights. The counts become array sizes in the shader, so they
// must agree with what ReferenceFrame uploads.
LightCounts CountLights(int lights) {
  LightCounts c;
  for (int i = 0; i < lights; ++i) {
    const int kind = i % 3;
    (kind == 0 ? c.directionals : kind == 1 ? c.points : c.spots) += 1;
  }
  return c;
}

// An id of 0 marks a light count for which no program has been built. A location of -1 belongs to
// a uniform the program does not have, such as the spot arrays in a program for one light; OpenGL
// ignores writes to it.
struct ReferenceObjectProgram {
  GLuint id = 0;
  GLint worldView = -1, projection = -1, normalMatrix = -1, screen = -1, ambient = -1, fog = -1,
        fogColor = -1;
  GLint directionalDiffuse = -1, directionalToLight = -1;
  GLint pointDiffuse = -1, pointPosition = -1, pointAttenuation = -1;
  GLint spotDiffuse = -1, spotPosition = -1, spotAttenuation = -1, spotToLight = -1, spotCone = -1;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
struct GLSideBySide::State {
  UINT width = 0, height = 0;
  SDL_Window* window = nullptr;
  bool libraryLoaded = false;
  Camera camera;
  Geometry box, sphere;
  std::vector<std::uint32_t> texels;
  std::vector<ScreenVertex> quads;

  // The layer
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  IDirect3DVertexBuffer9* boxVertices = nullptr;
  IDirect3DIndexBuffer9* boxIndices = nullptr;
  IDirect3DVertexBuffer9* meshVertices = nullptr;
  IDirect3DIndexBuffer9* meshIndices = nullptr;
  IDirect3DVertexBuffer9* quadVertices = nullptr;
  IDirect3DTexture9* texture = nullptr;
  ID3DXEffect* effect = nullptr;
  D3DXHANDLE worldViewProjectionHandle = nullptr, worldHandle = nullptr;

  SDL_GLContext layerContext = nullptr;  // the backend's, current once the device is made

  // The hand-written path
  SDL_GLContext context = nullptr;
  gl::Functions gl;
  // Whether the context uses a depth range of 0..1 in clip space, as Direct3D does. Otherwise
  // ReferenceScreen passes factors that stretch z to OpenGL's -1..1.
  bool clipControl = false;
  // The hand-written path draws into this off-screen target and blits it to the window, so Pixels
  // can read the frame after the swap.
  GLuint framebuffer = 0, colorTexture = 0, depthRenderbuffer = 0;
  GLuint objectTexture = 0;
  GLuint boxArray = 0, boxBuffer = 0, boxIndexBuffer = 0;
  GLuint meshArray = 0, meshBuffer = 0, meshIndexBuffer = 0;
  GLuint quadArray = 0, quadBuffer = 0;
  GLuint streamArray = 0, streamBuffer = 0;
  // Byte offset of the next free place in streamBuffer. It carries on from frame to frame and
  // returns to 0 when the buffer gets new storage.
  std::size_t streamHead = 0;
  // 4 MiB, room for 37,449 quads of 112 bytes before new storage is needed.
  static constexpr std::size_t kStreamBytes = std::size_t{4} << 20;
  // Indexed by the number of lights, 0..kMaxLights, hence the extra element. OpenReference fills
  // just the counts that the scenes with boxes or meshes use.
  std::array<ReferenceObjectProgram, kMaxLights + 1> objectPrograms{};
  GLuint quadProgram = 0;
  GLint quadViewport = -1, quadScreen = -1;
  GLuint effectProgram = 0;
  GLint effectWorldViewProjection = -1, effectWorld = -1, effectToLight = -1, effectScreen = -1;

  ~State();
  bool OpenLayer(std::string& error);
  bool OpenReference(std::string& error);
  // Skips the switch when the context is current already, so a run of frames on this path does not
  // pay for it. `context` must not be null: with no context current, the comparison would then
  // report success. OpenReference and the destructor test it first.
  bool MakeReferenceCurrent() {
    return SDL_GL_GetCurrentContext() == context || SDL_GL_MakeCurrent(window, context) == 0;
  }
  GLuint Compile(const std::string& vertex, const std::string& pixel, std::string& error);
  // Makes a vertex array for ScreenVertex when `screen` is set, else for ObjectVertex. An
  // `indices` of 0 means the array is drawn without indices.
  GLuint ArrayOf(GLuint vertices, GLuint indices, bool screen);

  bool LayerFrame(const SceneSpec& spec, int frame);
  bool ReferenceFrame(const SceneSpec& spec, int frame);
  void ReferenceScreen(GLint location) const;
};

GLSideBySide::State::~State() {
  // The names below exist in this path's context, and the delete calls act on the current one, so
  // it has to be current first.
  if (context && MakeReferenceCurrent()) {
    for (const ReferenceObjectProgram& p : objectPrograms)
      if (p.id) gl.DeleteProgram(p.id);
    if (quadProgram) gl.DeleteProgram(quadProgram);
    if (effectProgram) gl.DeleteProgram(effectProgram);
    // OpenGL ignores the name 0 in these calls, so objects that were not made need no test of
    // their own.
    const GLuint buffers[] = {boxBuffer,       boxIndexBuffer, meshBuffer,
                              meshIndexBuffer, quadBuffer,     streamBuffer};
    gl.DeleteBuffers(static_cast<GLsizei>(std::size(buffers)), buffers);
    const GLuint arrays[] = {boxArray, meshArray, quadArray, streamArray};
    gl.DeleteVertexArrays(static_cast<GLsizei>(std::size(arrays)), arrays);
    gl.DeleteTextures(1, &objectTexture);
    gl.DeleteTextures(1, &colorTexture);
    gl.DeleteRenderbuffers(1, &depthRenderbuffer);
    gl.DeleteFramebuffers(1, &framebuffer);
    // The context is detached before it is deleted, so that the thread is not left with a deleted
    // context as its current one.
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(context);
  }
  // Resources go before the device that made them, the device before the Direct3D object, and the
  // window last, as both paths draw into it.
  SafeRelease(effect);
  SafeRelease(texture);
  SafeRelease(quadVertices);
  SafeRelease(meshIndices);
  SafeRelease(meshVertices);
  SafeRelease(boxIndices);
  SafeRelease(boxVertices);
  SafeRelease(device);
  SafeRelease(d3d);
  if (window) SDL_DestroyWindow(window);
  // Pairs with SDL_InitSubSystem in Create, which makes a State only once that call has succeeded.
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

std::unique_ptr<GLSideBySide> GLSideBySide::Create(UINT width, UINT height, std::string& error) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string("no video: ") + SDL_GetError();
    return nullptr;
  }
  // From here on a failure can simply return: `out` owns the State, whose destructor takes down
  // what has been made so far.
  std::unique_ptr<GLSideBySide> out(new GLSideBySide());
  out->state_ = std::make_unique<State>();
  State& s = *out->state_;
  s.width = width;
  s.height = height;
  // The driver stays loaded for the whole run, as the leak checker expects of it.
  if (SDL_GL_LoadLibrary(nullptr) != 0) {
    error = std::string("no OpenGL library: ") + SDL_GetError();
    return nullptr;
  }
  s.window = SDL_CreateWindow("side by side", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                              static_cast<int>(width), static_cast<int>(height),
                              SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!s.window) {
    error = std::string("no window: ") + SDL_GetError();
    return nullptr;
  }
  // The shared data must be complete before the two Open calls, which upload it to their own
  // buffers and textures.
  s.camera = SceneCamera(width, height);
  s.box = MakeBox();
  s.sphere = MakeSphere(2.8f);
  s.texels = MakeTexels();
  s.quads = MakeQuads(width, height);
  // The layer comes first, as OpenLayer records the context that is current after its device is
  // made. When Create returns, the hand-written path's context is the current one.
  if (!s.OpenLayer(error) || !s.OpenReference(error)) return nullptr;
  return out;
}

// Defined here because destroying the State needs its full definition, which this file holds.
GLSideBySide::~GLSideBySide() = default;

int GLSideBySide::SceneCount() { return kSceneCount; }

const char* GLSideBySide::SceneName(int scene) {
  return scene >= 0 && scene < kSceneCount ? kScenes[scene].name : "";
}

// Draws and presents one frame. On failure error_ names the scene and the path; a success leaves
// the earlier text in place. `frame` sets the rotation, so equal numbers give comparable pictures.
bool GLSideBySide::Frame(Path path, int scene, int frame) {
  if (scene < 0 || scene >= kSceneCount) {
    error_ = "no such scene";
    return false;
  }
  const bool ok = path == Path::Layer ? state_->LayerFrame(kScenes[scene], frame)
                                      : state_->ReferenceFrame(kScenes[scene], frame);
  if (!ok)
    error_ = std::string(kScenes[scene].name) + ": a call of the " +
             (path == Path::Layer ? "layer" : "hand-written path") + " failed";
  return ok;
}

void GLSideBySide::Finish(Path path) {
  // The path's context becomes current here, so that a timed frame never pays for the switch.
  // The entry points dispatch to whichever context is current.
  State& s = *state_;
  if (path == Path::Reference)
    s.MakeReferenceCurrent();
  else if (SDL_GL_GetCurrentContext() != s.layerContext)
    SDL_GL_MakeCurrent(s.window, s.layerContext);
  // Returns when the commands issued so far in the current context are complete. Called after a
  // timed frame, it brings the work still queued for the GPU into the measured time.
  s.gl.Finish();
}

// Returns the last frame as 0xAARRGGBB words, top row first, for either path. Failing to get at
// the picture source gives an empty vector.
std::vector<std::uint32_t> GLSideBySide::Pixels(Path path) {
  State& s = *state_;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(s.width) * s.height);
  if (path == Path::Reference) {
    if (!s.MakeReferenceCurrent()) return {};
    // Read from the off-screen target, whose row 0 is already the top of the picture, so no flip
    // is needed. Asking for BGRA bytes gives D3DCOLOR's layout in little-endian words.
    s.gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s.framebuffer);
    s.gl.ReadPixels(0, 0, static_cast<GLsizei>(s.width), static_cast<GLsizei>(s.height), GL_BGRA,
                    GL_UNSIGNED_BYTE, pixels.data());
  } else {
    IDirect3DSurface9* backBuffer = nullptr;
    if (FAILED(s.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) return {};
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(backBuffer->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
      // Copied row by row, since the pitch of a locked surface may be larger than width * 4.
      for (UINT y = 0; y < s.height; ++y)
        std::memcpy(pixels.data() + static_cast<std::size_t>(y) * s.width,
                    static_cast<const std::uint8_t*>(locked.pBits) +
                        static_cast<std::size_t>(y) * static_cast<std::size_t>(locked.Pitch),
                    s.width * 4u);
      backBuffer->UnlockRect();
    }
    // GetBackBuffer adds a reference, which is given back here.
    backBuffer->Release();
  }
  // The back buffer's format has no alpha, so its top byte says nothing. Setting it to 0xFF on
  // both paths leaves just colour to compare.
  for (std::uint32_t& p : pixels) p |= 0xFF000000u;
  return pixels;
}

// ---------------------------------------------------------------------------------------------
// The layer

bool GLSideBySide::State::OpenLayer(std::string& error) {
  d3d = CreateDirect3D(CreateGLFactory());
  if (!d3d) {
    error = "no Direct3D object";
    return false;
  }
  D3DPRESENT_PARAMETERS params;
  params.BackBufferWidth = width;
  params.BackBufferHeight = height;
  params.BackBufferFormat = D3DFMT_X8R8G8B8;
  params.Windowed = TRUE;
  params.EnableAutoDepthStencil = TRUE;
  params.AutoDepthStencilFormat = D3DFMT_D24S8;
  // Pixels locks the back buffer, which Direct3D 9 allows only on a swap chain made with this
  // flag.
  params.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  // Presenting without waiting for the display keeps frame times from being rounded up to its
  // refresh; OpenReference sets a swap interval of 0 for the same effect.
  params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  params.hDeviceWindow = window;
  if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                               &params, &device))) {
    error = "the layer's device could not be made";
    return false;
  }
  // Recorded while the backend's context is still the current one. Finish needs it to switch back
  // after the hand-written path has run.
  layerContext = SDL_GL_GetCurrentContext();
  // Serves vertex and index buffers alike. Offset and size 0 lock the whole buffer, so `bytes`
  // must not exceed the size it was created with.
  auto fill = [&](auto* resource, const void* data, std::size_t bytes) {
    void* target = nullptr;
    if (FAILED(resource->Lock(0, 0, &target, 0))) return false;
    std::memcpy(target, data, bytes);
    return SUCCEEDED(resource->Unlock());
  };
  // The buffer is stored in the State's member before it is filled, so the destructor releases it
  // even when the fill fails.
  auto vertexBuffer = [&](const void* data, std::size_t bytes, DWORD fvf,
                          IDirect3DVertexBuffer9** out) {
    return SUCCEEDED(device->CreateVertexBuffer(static_cast<UINT>(bytes), D3DUSAGE_WRITEONLY, fvf,
                                                D3DPOOL_MANAGED, out, nullptr)) &&
           fill(*out, data, bytes);
  };
  auto indexBuffer = [&](const std::vector<std::uint16_t>& indices, IDirect3DIndexBuffer9** out) {
    const std::size_t bytes = indices.size() * 2;
    return SUCCEEDED(device->CreateIndexBuffer(static_cast<UINT>(bytes), D3DUSAGE_WRITEONLY,
                                               D3DFMT_INDEX16, D3DPOOL_MANAGED, out, nullptr)) &&
           fill(*out, indices.data(), bytes);
  };
  // The chain stops at the first failure; the buffers after it stay null.
  if (!vertexBuffer(box.vertices.data(), box.vertices.size() * sizeof(ObjectVertex), kObjectFvf,
                    &boxVertices) ||
      !indexBuffer(box.indices, &boxIndices) ||
      !vertexBuffer(sphere.vertices.data(), sphere.vertices.size() * sizeof(ObjectVertex),
                    kObjectFvf, &meshVertices) ||
      !indexBuffer(sphere.indices, &meshIndices) ||
      !vertexBuffer(quads.data(), quads.size() * sizeof(ScreenVertex), kScreenFvf, &quadVertices)) {
    error = "the layer's buffers could not be made";
    return false;
  }
  D3DLOCKED_RECT locked;
  if (FAILED(device->CreateTexture(kTextureSize, kTextureSize, 1, 0, D3DFMT_A8R8G8B8,
                                   D3DPOOL_MANAGED, &texture, nullptr)) ||
      FAILED(texture->LockRect(0, &locked, nullptr, 0))) {
    error = "the layer's texture could not be made";
    return false;
  }
  // The destination advances by the pitch and the source by 64 texels, as the two need not be
  // equal.
  for (UINT y = 0; y < kTextureSize; ++y)
    std::memcpy(
        static_cast<std::uint8_t*>(locked.pBits) + static_cast<std::size_t>(y) * locked.Pitch,
        texels.data() + static_cast<std::size_t>(y) * kTextureSize, kTextureSize * 4);
  texture->UnlockRect(0);
  const std::string text = EffectText();
  // Receives the compiler's messages. It can still be null after a failure, for instance when just
  // the technique was not found, hence the "not made" text.
  ID3DXBuffer* errors = nullptr;
  if (FAILED(D3DXCreateEffect(device, text.data(), static_cast<UINT>(text.size()), nullptr, nullptr,
                              0, nullptr, &effect, &errors)) ||
      FAILED(effect->SetTechnique("Lit"))) {
    error = "the effect: ";
    error += errors ? static_cast<const char*>(errors->GetBufferPointer()) : "not made";
    SafeRelease(errors);
    return false;
  }
  // Looked up once, because LayerFrame sets these two matrices for every effect object. The
  // texture and the light direction stay the same and are set here for good.
  worldViewProjectionHandle = effect->GetParameterByName(nullptr, "g_mWorldViewProjection");
  worldHandle = effect->GetParameterByName(nullptr, "g_mWorld");
  effect->SetTexture("g_tDiffuse", texture);
  // SetVector takes four floats; the parameter is a float3, so the w given here plays no part.
  const D3DXVECTOR4 toLight(kEffectToLight.x, kEffectToLight.y, kEffectToLight.z, 0.0f);
  effect->SetVector("g_vToLight", &toLight);
  return true;
}

bool GLSideBySide::State::LayerFrame(const SceneSpec& spec, int frame) {
  IDirect3DDevice9* d = device;
  // `ok` gathers the results of the scene, clear, draw and present calls. The &= form still makes
  // the call after an earlier failure, so EndScene and Present run in any case.
  bool ok = SUCCEEDED(d->BeginScene());
  ok &= SUCCEEDED(d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0));
  // These states are set anew each frame because the quads at the end of a frame leave depth
  // testing off, blending on, alpha modulated and their own vertex format selected.
  d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  // Culls triangles that appear counter-clockwise and keeps the clockwise ones that AddTriangle
  // makes.
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  d->SetTexture(0, texture);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // In stage 0 CURRENT means the diffuse colour, here the result of lighting, so the stage
  // computes texture times light.
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetFVF(kObjectFvf);

  if (spec.boxes > 0 || spec.meshes > 0) {
    d->SetTransform(D3DTS_VIEW, &camera.view);
    d->SetTransform(D3DTS_PROJECTION, &camera.projection);
    d->SetRenderState(D3DRS_LIGHTING, TRUE);
    d->SetRenderState(D3DRS_AMBIENT, kAmbient);
    d->SetRenderState(D3DRS_FOGENABLE, TRUE);
    d->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    d->SetRenderState(D3DRS_FOGSTART, FloatBits(kFogStart));
    d->SetRenderState(D3DRS_FOGEND, FloatBits(kFogEnd));
    d->SetRenderState(D3DRS_FOGCOLOR, kFogColor);
    // Runs over all eight slots, not just spec.lights, to switch off lights that an earlier scene
    // enabled: going from 8 lights to 1 disables slots 1 to 7.
    for (int i = 0; i < kMaxLights; ++i) {
      if (i < spec.lights) {
        const D3DLIGHT9 light = SceneLight(i);
        d->SetLight(static_cast<DWORD>(i), &light);
      }
      d->LightEnable(static_cast<DWORD>(i), i < spec.lights);
    }
    // With white diffuse and ambient the material leaves the light colours unchanged, which is why
    // the hand-written shader has no material at all.
    D3DMATERIAL9 material;
    material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    d->SetMaterial(&material);
    d->SetStreamSource(0, boxVertices, 0, sizeof(ObjectVertex));
    d->SetIndices(boxIndices);
    // A box is a draw of its own with its own world matrix, so 300 boxes mean 300 calls of 12
    // triangles.
    for (int i = 0; i < spec.boxes; ++i) {
      const D3DXMATRIX world = BoxWorld(i, frame, false);
      d->SetTransform(D3DTS_WORLD, &world);
      ok &= SUCCEEDED(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0,
                                              static_cast<UINT>(box.vertices.size()), 0,
                                              static_cast<UINT>(box.indices.size() / 3)));
    }
    d->SetStreamSource(0, meshVertices, 0, sizeof(ObjectVertex));
    d->SetIndices(meshIndices);
    for (int i = 0; i < spec.meshes; ++i) {
      const D3DXMATRIX world = MeshWorld(i, frame, false);
      d->SetTransform(D3DTS_WORLD, &world);
      ok &= SUCCEEDED(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0,
                                              static_cast<UINT>(sphere.vertices.size()), 0,
                                              static_cast<UINT>(sphere.indices.size() / 3)));
    }
    // The effect objects and the quads are drawn without fog, as in the hand-written path, whose
    // programs for them have none.
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
  }

  if (spec.effectBoxes > 0 || spec.effectMeshes > 0) {
    UINT passes = 0;
    // BeginPass runs only if Begin succeeded. The pass number is fixed at 0 because the technique
    // in EffectText has a single pass.
    ok &= SUCCEEDED(effect->Begin(&passes, 0)) && SUCCEEDED(effect->BeginPass(0));
    auto draw = [&](const D3DXMATRIX& world, IDirect3DVertexBuffer9* vertices,
                    IDirect3DIndexBuffer9* indices, const Geometry& g) {
      D3DXMATRIX worldViewProjection;
      D3DXMatrixMultiply(&worldViewProjection, &world, &camera.viewProjection);
      effect->SetMatrix(worldViewProjectionHandle, &worldViewProjection);
      effect->SetMatrix(worldHandle, &world);
      // Parameters changed between BeginPass and EndPass reach the device only through
      // CommitChanges. Without it the object would be drawn with the matrices in force before.
      effect->CommitChanges();
      d->SetStreamSource(0, vertices, 0, sizeof(ObjectVertex));
      d->SetIndices(indices);
      ok &= SUCCEEDED(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0,
                                              static_cast<UINT>(g.vertices.size()), 0,
                                              static_cast<UINT>(g.indices.size() / 3)));
    };
    for (int i = 0; i < spec.effectBoxes; ++i)
      draw(BoxWorld(i, frame, true), boxVertices, boxIndices, box);
    for (int i = 0; i < spec.effectMeshes; ++i)
      draw(MeshWorld(i, frame, true), meshVertices, meshIndices, sphere);
    effect->EndPass();
    effect->End();
  }

  if (spec.quadsUser > 0 || spec.quadsBuffer > 0) {
    // Quads are laid over the picture in drawing order. They sit at depth 0.5, so with the depth
    // test on, nearer objects could hide them.
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Now the vertex alpha counts too: the texture is opaque, so a quad's alpha comes out as its
    // 0xA0. ALPHAARG1 is still the texture from the top of the frame.
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetFVF(kScreenFvf);
    for (int i = 0; i < spec.quadsUser; ++i)
      ok &= SUCCEEDED(d->DrawPrimitiveUP(
          D3DPT_TRIANGLESTRIP, 2, &quads[static_cast<std::size_t>(i) * 4], sizeof(ScreenVertex)));
    // Has to follow the user-pointer loop, since DrawPrimitiveUP leaves stream 0 without a buffer
    // in Direct3D 9.
    d->SetStreamSource(0, quadVertices, 0, sizeof(ScreenVertex));
    // Quad i starts at vertex i * 4, and a strip of four vertices gives two triangles.
    for (int i = 0; i < spec.quadsBuffer; ++i)
      ok &= SUCCEEDED(d->DrawPrimitive(D3DPT_TRIANGLESTRIP, static_cast<UINT>(i) * 4, 2));
  }
  ok &= SUCCEEDED(d->EndScene());
  ok &= SUCCEEDED(d->Present(nullptr, nullptr, nullptr, nullptr));
  return ok;
}

// ---------------------------------------------------------------------------------------------
// The hand-written path

GLuint GLSideBySide::State::Compile(const std::string& vertex, const std::string& pixel,
                                    std::string& error) {
  // Puts the version line in front, which GLSL requires before anything but comments and white
  // space; the callers' sources must therefore not contain one. On failure the log is appended to
  // `error` and 0 returned.
  auto shader = [&](GLenum type, const std::string& source) -> GLuint {
    const GLuint id = gl.CreateShader(type);
    const std::string text = "#version 330 core\n" + source;
    const char* start = text.c_str();
    gl.ShaderSource(id, 1, &start, nullptr);
    gl.CompileShader(id);
    GLint ok = GL_FALSE;
    gl.GetShaderiv(id, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      char log[2048] = {};
      gl.GetShaderInfoLog(id, sizeof log - 1, nullptr, log);
      error += log;
      gl.DeleteShader(id);
      return 0;
    }
    return id;
  };
  // Both shaders are compiled before either is checked, so that one run reports the errors of
  // both.
  const GLuint vs = shader(GL_VERTEX_SHADER, vertex);
  const GLuint ps = shader(GL_FRAGMENT_SHADER, pixel);
  GLuint program = 0;
  if (vs && ps) {
    program = gl.CreateProgram();
    gl.AttachShader(program, vs);
    gl.AttachShader(program, ps);
    gl.LinkProgram(program);
    GLint ok = GL_FALSE;
    gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
      char log[2048] = {};
      gl.GetProgramInfoLog(program, sizeof log - 1, nullptr, log);
      error += log;
      gl.DeleteProgram(program);
      program = 0;
    }
  }
  // An attached shader is merely marked here and goes away with its program; one that was not
  // attached is freed at once. The program therefore needs no further care for its shaders.
  if (vs) gl.DeleteShader(vs);
  if (ps) gl.DeleteShader(ps);
  return program;
}

GLuint GLSideBySide::State::ArrayOf(GLuint vertices, GLuint indices, bool screen) {
  GLuint array = 0;
  gl.GenVertexArrays(1, &array);
  // The array must be bound before the index buffer, as it records that binding. The vertex buffer
  // is recorded by the VertexAttribPointer calls instead, which take what is bound to
  // GL_ARRAY_BUFFER at that moment.
  gl.BindVertexArray(array);
  gl.BindBuffer(GL_ARRAY_BUFFER, vertices);
  if (indices) gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
  for (GLuint i = 0; i < 3; ++i) gl.EnableVertexAttribArray(i);
  if (screen) {
    constexpr GLsizei stride = sizeof(ScreenVertex);
    gl.VertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, nullptr);
    // A D3DCOLOR lies in memory as blue, green, red, alpha. The size GL_BGRA makes OpenGL reorder
    // it, and normalising maps 0..255 to 0..1, so alpha 0xA0 arrives as about 0.627.
    gl.VertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                           reinterpret_cast<const void*>(offsetof(ScreenVertex, color)));
    gl.VertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                           reinterpret_cast<const void*>(offsetof(ScreenVertex, u)));
  } else {
    constexpr GLsizei stride = sizeof(ObjectVertex);
    // Three floats are enough for the effect's vec4 in_Position too: OpenGL fills the missing w
    // with 1.
    gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    gl.VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride,
                           reinterpret_cast<const void*>(offsetof(ObjectVertex, nx)));
    gl.VertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                           reinterpret_cast<const void*>(offsetof(ObjectVertex, u)));
  }
  // Unbound so that later index buffer bindings do not change this array.
  gl.BindVertexArray(0);
  return array;
}

bool GLSideBySide::State::OpenReference(std::string& error) {
  // The attributes affect contexts created after them, so they have to be set before
  // SDL_GL_CreateContext.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  context = SDL_GL_CreateContext(window);
  // The order counts: the entry points are loaded with the new context current.
  if (!context || !MakeReferenceCurrent() || !gl.Load()) {
    error = std::string("no OpenGL 3.3 context for the hand-written path: ") + SDL_GetError();
    return false;
  }
  SDL_GL_SetSwapInterval(0);
  // The function is optional in a 3.3 context. Where it is present, Direct3D's depth range is used
  // directly; where it is null, the shaders remap z.
  clipControl = gl.ClipControl != nullptr;
  if (clipControl) gl.ClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);

  gl.GenTextures(1, &colorTexture);
  gl.BindTexture(GL_TEXTURE_2D, colorTexture);
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width),
                static_cast<GLsizei>(height), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  // The texture has a single level. Without this limit it would count as incomplete under the
  // default minifying filter, which expects mipmaps.
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  gl.GenRenderbuffers(1, &depthRenderbuffer);
  gl.BindRenderbuffer(GL_RENDERBUFFER, depthRenderbuffer);
  // Same depth and stencil bits as the D24S8 buffer of the layer, so depth comparisons have the
  // same precision.
  gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(width),
                         static_cast<GLsizei>(height));
  gl.GenFramebuffers(1, &framebuffer);
  gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTexture, 0);
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                             depthRenderbuffer);
  if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    error = "the hand-written path's framebuffer is not complete";
    return false;
  }

  gl.GenTextures(1, &objectTexture);
  gl.BindTexture(GL_TEXTURE_2D, objectTexture);
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // The texels are 0xAARRGGBB words, which are BGRA bytes on a little-endian machine.
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTextureSize, kTextureSize, 0, GL_BGRA,
                GL_UNSIGNED_BYTE, texels.data());
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

  // Leaves the new buffer bound to `target`. With null data it reserves storage without filling
  // it, as for the stream buffer.
  auto buffer = [&](GLenum target, const void* data, std::size_t bytes, GLenum usage) {
    GLuint name = 0;
    gl.GenBuffers(1, &name);
    gl.BindBuffer(target, name);
    gl.BufferData(target, static_cast<GLsizeiptr>(bytes), data, usage);
    return name;
  };
  gl.BindVertexArray(0);
  boxBuffer = buffer(GL_ARRAY_BUFFER, box.vertices.data(),
                     box.vertices.size() * sizeof(ObjectVertex), GL_STATIC_DRAW);
  meshBuffer = buffer(GL_ARRAY_BUFFER, sphere.vertices.data(),
                      sphere.vertices.size() * sizeof(ObjectVertex), GL_STATIC_DRAW);
  quadBuffer =
      buffer(GL_ARRAY_BUFFER, quads.data(), quads.size() * sizeof(ScreenVertex), GL_STATIC_DRAW);
  streamBuffer = buffer(GL_ARRAY_BUFFER, nullptr, kStreamBytes, GL_STREAM_DRAW);
  // Index data goes in through GL_ARRAY_BUFFER because no vertex array is bound here, and the core
  // profile keeps the index binding in one. A buffer is not tied to its first target; ArrayOf
  // binds it for indices later.
  boxIndexBuffer =
      buffer(GL_ARRAY_BUFFER, box.indices.data(), box.indices.size() * 2, GL_STATIC_DRAW);
  meshIndexBuffer =
      buffer(GL_ARRAY_BUFFER, sphere.indices.data(), sphere.indices.size() * 2, GL_STATIC_DRAW);
  boxArray = ArrayOf(boxBuffer, boxIndexBuffer, false);
  meshArray = ArrayOf(meshBuffer, meshIndexBuffer, false);
  quadArray = ArrayOf(quadBuffer, 0, true);
  streamArray = ArrayOf(streamBuffer, 0, true);

  // Builds one program for each light count that boxes or meshes are drawn with: here 1, 3, 8 and
  // 2. "mix" finds the program for 3 lights already made and skips it.
  for (const SceneSpec& spec : kScenes) {
    ReferenceObjectProgram& p = objectPrograms[static_cast<std::size_t>(spec.lights)];
    if (spec.boxes + spec.meshes == 0 || p.id) continue;
    const LightCounts counts = CountLights(spec.lights);
    // For 3 lights the counts are 1, 1 and 1. The shader drops the arrays and loops of a kind
    // whose count is 0, since GLSL has no arrays of size zero.
    const std::string defines = "#define DIRECTIONALS " + std::to_string(counts.directionals) +
                                "\n#define POINTS " + std::to_string(counts.points) +
                                "\n#define SPOTS " + std::to_string(counts.spots) + "\n";
    p.id = Compile(defines + kReferenceObjectVertex, kReferenceObjectPixel, error);
    if (!p.id) return false;
    // The name of an array gives the location of its first element, from which ReferenceFrame
    // uploads the whole array.
    auto at = [&](const char* name) { return gl.GetUniformLocation(p.id, name); };
    p.worldView = at("uWorldView");
    p.projection = at("uProjection");
    p.normalMatrix = at("uNormalMatrix");
    p.screen = at("uScreen");
    p.ambient = at("uAmbient");
    p.fog = at("uFog");
    p.fogColor = at("uFogColor");
    p.directionalDiffuse = at("uDirectionalDiffuse");
    p.directionalToLight = at("uDirectionalToLight");
    p.pointDiffuse = at("uPointDiffuse");
    p.pointPosition = at("uPointPosition");
    p.pointAttenuation = at("uPointAttenuation");
    p.spotDiffuse = at("uSpotDiffuse");
    p.spotPosition = at("uSpotPosition");
    p.spotAttenuation = at("uSpotAttenuation");
    p.spotToLight = at("uSpotToLight");
    p.spotCone = at("uSpotCone");
  }
  quadProgram = Compile(kReferenceQuadVertex, kReferenceQuadPixel, error);
  effectProgram = Compile(
      std::string(kReferenceEffectVertexHead) + kEffectVertexBody + kReferenceEffectVertexTail,
      std::string(kReferenceEffectPixelHead) + kEffectPixelBody, error);
  if (!quadProgram || !effectProgram) return false;
  quadViewport = gl.GetUniformLocation(quadProgram, "uViewport");
  quadScreen = gl.GetUniformLocation(quadProgram, "uScreen");
  effectWorldViewProjection = gl.GetUniformLocation(effectProgram, "g_mWorldViewProjection");
  effectWorld = gl.GetUniformLocation(effectProgram, "g_mWorld");
  effectToLight = gl.GetUniformLocation(effectProgram, "g_vToLight");
  effectScreen = gl.GetUniformLocation(effectProgram, "uScreen");
  // A uniform keeps its value in its program, so the constant light direction is set once and not
  // per frame. The program must be in use for the call to reach it.
  gl.UseProgram(effectProgram);
  gl.Uniform3fv(effectToLight, 1, &kEffectToLight.x);

  // Objects are clockwise from the front in Direct3D, but the vertex programs negate y, which
  // mirrors the picture and turns the winding round. Front faces are therefore counter-clockwise
  // here.
  gl.FrontFace(GL_CCW);
  gl.CullFace(GL_BACK);
  // Less-or-equal is Direct3D's default depth test; OpenGL's own default is less.
  gl.DepthFunc(GL_LEQUAL);
  gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // ReferenceFrame does not repeat the settings from FrontFace to here; they stay in this context.
  gl.Viewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  // Also reports an OpenGL error left by an earlier call of this method, since the error flag
  // stays until it is read.
  return gl.GetError() == GL_NO_ERROR;
}

// Fills uScreen of the program in use, so UseProgram must come first. Clip space spans 2 across
// the width, so half a pixel is 1 / width: 0.0015625 at 640. The last two values give z unchanged
// with clip control, else 2z - w, which takes z = 0 to -w and z = w to w.
void GLSideBySide::State::ReferenceScreen(GLint location) const {
  gl.Uniform4f(location, 1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height),
               clipControl ? 1.0f : 2.0f, clipControl ? 0.0f : -1.0f);
}

bool GLSideBySide::State::ReferenceFrame(const SceneSpec& spec, int frame) {
  if (!MakeReferenceCurrent()) return false;
  gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  // The target has no alpha to keep, as the layer's back buffer.
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Clearing obeys the write masks, so both must be open beforehand.
  gl.DepthMask(GL_TRUE);
  float clear[4];
  gl::ColorToFloats(kBackground, clear);
  gl.ClearColor(clear[0], clear[1], clear[2], 1.0f);
  gl.ClearDepth(1.0);
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // The clear has set alpha to 1; from here on it is masked, so blending the quads cannot change
  // it.
  gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
  // The quads of an earlier frame leave the depth test off and blending on, so both are set again.
  gl.Enable(GL_DEPTH_TEST);
  gl.Enable(GL_CULL_FACE);
  gl.Disable(GL_BLEND);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, objectTexture);

  if (spec.boxes > 0 || spec.meshes > 0) {
    const ReferenceObjectProgram& p = objectPrograms[static_cast<std::size_t>(spec.lights)];
    gl.UseProgram(p.id);
    // The matrices are stored by rows, as Direct3D has them. GL_TRUE transposes them on upload, so
    // the shaders can write vector * matrix in Direct3D's order.
    gl.UniformMatrix4fv(p.projection, 1, GL_TRUE, &camera.projection.m[0][0]);
    ReferenceScreen(p.screen);
    float color[4];
    gl::ColorToFloats(kAmbient, color);
    gl.Uniform3fv(p.ambient, 1, color);
    gl::ColorToFloats(kFogColor, color);
    gl.Uniform3fv(p.fogColor, 1, color);
    gl.Uniform2f(p.fog, kFogStart, kFogEnd);
    // Lights in view space, by kind.
    std::array<float, kMaxLights * 3> dirDiffuse{}, dirTo{}, pointDiffuse{}, pointAtt{},
        spotDiffuse{}, spotAtt{}, spotTo{}, spotCone{};
    // Four floats per light: position and range. These arrays are packed by kind, so light 3, the
    // second directional one, goes to place 1 of the directional arrays.
    std::array<float, kMaxLights * 4> pointPos{}, spotPos{};
    int dirs = 0, points = 0, spots = 0;
    const D3DMATRIX& v = camera.view;
    for (int i = 0; i < spec.lights; ++i) {
      const D3DLIGHT9 light = SceneLight(i);
      const D3DVECTOR& d = light.Direction;
      const D3DVECTOR& pos = light.Position;
      float to[3];
      // A direction takes the view matrix's rotation but not its translation.
      for (int c = 0; c < 3; ++c) to[c] = d.x * v.m[0][c] + d.y * v.m[1][c] + d.z * v.m[2][c];
      const float length = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
      // Normalises and reverses in one step, as the shader wants the vector towards the light.
      // Light 0 with direction (0.4, -1, 0.5) and length 1.187 gives (-0.337, 0.842, -0.421),
      // leaving the view's rotation aside. A zero direction gives zero instead of a division by
      // zero.
      for (float& c : to) c *= length > 0.0f ? -1.0f / length : 0.0f;
      const float at[4] = {pos.x * v.m[0][0] + pos.y * v.m[1][0] + pos.z * v.m[2][0] + v.m[3][0],
                           pos.x * v.m[0][1] + pos.y * v.m[1][1] + pos.z * v.m[2][1] + v.m[3][1],
                           pos.x * v.m[0][2] + pos.y * v.m[1][2] + pos.z * v.m[2][2] + v.m[3][2],
                           light.Range};
      const float diffuse[3] = {light.Diffuse.r, light.Diffuse.g, light.Diffuse.b};
      const float attenuation[3] = {light.Attenuation0, light.Attenuation1, light.Attenuation2};
      if (light.Type == D3DLIGHT_DIRECTIONAL) {
        std::memcpy(&dirDiffuse[static_cast<std::size_t>(dirs) * 3], diffuse, sizeof diffuse);
        // The counter advances in the last copy for a light, so the copies before it use the same
        // place; the other two branches do likewise.
        std::memcpy(&dirTo[static_cast<std::size_t>(dirs++) * 3], to, sizeof to);
      } else if (light.Type == D3DLIGHT_POINT) {
        std::memcpy(&pointDiffuse[static_cast<std::size_t>(points) * 3], diffuse, sizeof diffuse);
        std::memcpy(&pointAtt[static_cast<std::size_t>(points) * 3], attenuation,
                    sizeof attenuation);
        std::memcpy(&pointPos[static_cast<std::size_t>(points++) * 4], at, sizeof at);
      } else {
        // The shader compares cosines, so a larger value means closer to the axis. Theta 0.5 and
        // Phi 1.1 give 0.969 and 0.853: full light above the first, none below the second. Between
        // them a cosine of 0.91 gives (0.91 - 0.853) / (0.969 - 0.853), about 0.49, raised to the
        // falloff of 1.
        const float cone[3] = {std::cos(light.Theta * 0.5f), std::cos(light.Phi * 0.5f),
                               light.Falloff};
        std::memcpy(&spotDiffuse[static_cast<std::size_t>(spots) * 3], diffuse, sizeof diffuse);
        std::memcpy(&spotAtt[static_cast<std::size_t>(spots) * 3], attenuation, sizeof attenuation);
        std::memcpy(&spotTo[static_cast<std::size_t>(spots) * 3], to, sizeof to);
        std::memcpy(&spotCone[static_cast<std::size_t>(spots) * 3], cone, sizeof cone);
        std::memcpy(&spotPos[static_cast<std::size_t>(spots++) * 4], at, sizeof at);
      }
    }
    // Programs without a kind of light have no uniforms for it, and its arrays here are empty, so
    // the upload is skipped.
    if (dirs) {
      gl.Uniform3fv(p.directionalDiffuse, dirs, dirDiffuse.data());
      gl.Uniform3fv(p.directionalToLight, dirs, dirTo.data());
    }
    if (points) {
      gl.Uniform3fv(p.pointDiffuse, points, pointDiffuse.data());
      gl.Uniform4fv(p.pointPosition, points, pointPos.data());
      gl.Uniform3fv(p.pointAttenuation, points, pointAtt.data());
    }
    if (spots) {
      gl.Uniform3fv(p.spotDiffuse, spots, spotDiffuse.data());
      gl.Uniform4fv(p.spotPosition, spots, spotPos.data());
      gl.Uniform3fv(p.spotAttenuation, spots, spotAtt.data());
      gl.Uniform3fv(p.spotToLight, spots, spotTo.data());
      gl.Uniform3fv(p.spotCone, spots, spotCone.data());
    }
    // The vertex program lights with aNormal * uNormalMatrix as it comes, without normalising.
    // That holds because world and view contain just rotation and translation; a scale in BoxWorld
    // or MeshWorld would change the brightness.
    auto draw = [&](const D3DXMATRIX& world, GLsizei count) {
      const D3DXMATRIX worldView = gl::Multiply(world, camera.view);
      float normal[9];
      gl::NormalMatrix(worldView, normal);
      gl.UniformMatrix4fv(p.worldView, 1, GL_TRUE, &worldView.m[0][0]);
      gl.UniformMatrix3fv(p.normalMatrix, 1, GL_TRUE, normal);
      // The null pointer is an offset of 0 into the index buffer recorded in the bound vertex
      // array.
      gl.DrawElementsBaseVertex(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, nullptr, 0);
    };
    gl.BindVertexArray(boxArray);
    for (int i = 0; i < spec.boxes; ++i)
      draw(BoxWorld(i, frame, false), static_cast<GLsizei>(box.indices.size()));
    gl.BindVertexArray(meshArray);
    for (int i = 0; i < spec.meshes; ++i)
      draw(MeshWorld(i, frame, false), static_cast<GLsizei>(sphere.indices.size()));
  }

  if (spec.effectBoxes > 0 || spec.effectMeshes > 0) {
    gl.UseProgram(effectProgram);
    ReferenceScreen(effectScreen);
    // Computes the same product as the draw lambda of LayerFrame, so the shared shader body gets
    // equal inputs on both paths.
    auto draw = [&](const D3DXMATRIX& world, GLsizei count) {
      D3DXMATRIX worldViewProjection;
      D3DXMatrixMultiply(&worldViewProjection, &world, &camera.viewProjection);
      gl.UniformMatrix4fv(effectWorldViewProjection, 1, GL_TRUE, &worldViewProjection.m[0][0]);
      gl.UniformMatrix4fv(effectWorld, 1, GL_TRUE, &world.m[0][0]);
      gl.DrawElementsBaseVertex(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, nullptr, 0);
    };
    gl.BindVertexArray(boxArray);
    for (int i = 0; i < spec.effectBoxes; ++i)
      draw(BoxWorld(i, frame, true), static_cast<GLsizei>(box.indices.size()));
    gl.BindVertexArray(meshArray);
    for (int i = 0; i < spec.effectMeshes; ++i)
      draw(MeshWorld(i, frame, true), static_cast<GLsizei>(sphere.indices.size()));
  }

  if (spec.quadsUser > 0 || spec.quadsBuffer > 0) {
    gl.Disable(GL_DEPTH_TEST);
    gl.Enable(GL_BLEND);
    gl.UseProgram(quadProgram);
    gl.Uniform4f(quadViewport, 0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
    ReferenceScreen(quadScreen);
    gl.BindVertexArray(streamArray);
    // Mapping and BufferData act on this binding, which binding a vertex array does not set.
    gl.BindBuffer(GL_ARRAY_BUFFER, streamBuffer);
    constexpr std::size_t quadBytes = 4 * sizeof(ScreenVertex);
    for (int i = 0; i < spec.quadsUser; ++i) {
      // Full: new storage is requested under the same name, so draws still under way keep the old
      // one, and writing starts again at 0.
      if (streamHead + quadBytes > kStreamBytes) {
        gl.BufferData(GL_ARRAY_BUFFER, kStreamBytes, nullptr, GL_STREAM_DRAW);
        streamHead = 0;
      }
      // Unsynchronised mapping does not wait for the GPU. It is allowed here because a range is
      // written just once per storage, so no pending draw reads the bytes being replaced.
      void* target = gl.MapBufferRange(
          GL_ARRAY_BUFFER, static_cast<GLintptr>(streamHead), quadBytes,
          GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
      if (!target) return false;
      std::memcpy(target, &quads[static_cast<std::size_t>(i) * 4], quadBytes);
      gl.UnmapBuffer(GL_ARRAY_BUFFER);
      // The offset is a multiple of 112 bytes, so dividing by the vertex size of 28 is exact: the
      // second quad, at byte 112, starts at vertex 4.
      gl.DrawArrays(GL_TRIANGLE_STRIP, static_cast<GLint>(streamHead / sizeof(ScreenVertex)), 4);
      streamHead += quadBytes;
    }
    gl.BindVertexArray(quadArray);
    for (int i = 0; i < spec.quadsBuffer; ++i) gl.DrawArrays(GL_TRIANGLE_STRIP, i * 4, 4);
  }

  // Row 0 of the target is the top of the picture: the blit to the window flips it.
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  // Framebuffer 0 is the window's own. The off-screen target stays bound for reading.
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  const auto w = static_cast<GLint>(width), h = static_cast<GLint>(height);
  // The destination runs from h to 0 in y, which turns the picture over. Equal sizes and
  // GL_NEAREST copy pixel for pixel.
  gl.BlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  SDL_GL_SwapWindow(window);
  // One query at the end covers the frame's calls; checking after each would add to the time being
  // measured.
  return gl.GetError() == GL_NO_ERROR;
}

}  // namespace platform::gfx

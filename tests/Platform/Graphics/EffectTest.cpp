/*
 * Runs the effect text parser and the ID3DXEffect objects made from it through their rules on a
 * headless device. The parser tests feed text straight in and inspect the parsed tables or the
 * error message. The effect tests create effects through D3DX, drive them by handles, techniques
 * and passes, and then read the results back from the device, from a second effect or from the
 * draw log. Drawing follows a fixed order: a technique is chosen, then come Begin, BeginPass, the
 * draws, EndPass and End. Headless settings and injected failures are global, and the device
 * helper resets them at both ends of a test unless told to keep them.
 */
#include "Platform/Graphics/DrawLogReader.h"
#include "Platform/Graphics/EffectFile.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

using namespace platform::gfx;
using namespace platform::gfx::testing;

namespace {

// Every construct of the format.
const char kFullEffect[] = R"(
// parameters
shared float4x4 g_mViewProjection : VIEWPROJECTION;
shared float4 g_vLight = {0, 0, 1, 1};
float4 g_vTint = {1, 0.5, 0.25, 1};
float g_fFogStart = 10.5;
int Forward = 1;
bool UseFog = true;
float3 offsets[2] = {1, 2, 3, 4, 5, 6};
float2x3 small;
texture tex0;
textureCUBE sky;
float unused; /* read by nobody */

glsl {
  vec4 tint() { return g_vTint; }   // braces { inside } the body
}

vertexshader MainVS {
  void main() { gl_Position = vec4(1.0) * g_mViewProjection; }
}

pixelshader MainPS {
  void main() { gl_FragColor = tint() * texture(tex0, vec2(0.0)); }
}

technique Fancy requires ps_3_0, textures 2, anisotropy, cubemaps {
  pass First {
    ZWriteEnable = false;
    D3DRS_SRCBLEND = D3DBLEND_SRCALPHA;
    DestBlend = InvSrcAlpha;
    AlphaBlendEnable = TRUE;
    FogStart = <g_fFogStart>;
    FogColor = <g_vTint>;
    ColorOp[1] = Modulate;
    ColorArg1[1] = Texture | AlphaReplicate;
    MinFilter[2] = Anisotropic;
    MaxAnisotropy[2] = 8;
    Texture[0] = <tex0>;
    VertexShader = MainVS;
    PixelShader = MainPS;
  }
  pass { CullMode = None; PixelShader = null; }
}

technique Plain {
  pass P0 { Lighting = false; AlphaRef = 0x80; }
}
)";

// Parses text that has to be refused and hands back the parser's message. A text that parses after
// all is recorded as a failure together with the text itself, but the function still returns, so
// the caller goes on to compare whatever the error string then holds.
std::string ParseError(const std::string& text) {
  EffectFile file;
  std::string error;
  EXPECT_FALSE(ParseEffectFile(text.data(), text.size(), file, error)) << text;
  return error;
}

// Creates an effect and gives its only reference to the caller, who has to release it. The check
// inside is an EXPECT, because GoogleTest's ASSERT macros can't leave a function that returns a
// value. After a failed creation the result may therefore be null, and tests that can't go on
// without the effect check it themselves.
ID3DXEffect* MakeEffect(IDirect3DDevice9* device, const std::string& text,
                        ID3DXEffectPool* pool = nullptr) {
  ID3DXEffect* effect = nullptr;
  ID3DXBuffer* errors = nullptr;
  const HRESULT hr = D3DXCreateEffect(device, text.data(), static_cast<UINT>(text.size()), nullptr,
                                      nullptr, 0, pool, &effect, &errors);
  EXPECT_EQ(hr, D3D_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
  // The message buffer is a COM object of its own and may be null, so it is released apart from
  // the effect, and only after the line above has read its text.
  if (errors) errors->Release();
  return effect;
}

}  // namespace

// Parses the sample once and checks the tables by position. Parameters, programs, techniques and
// passes are expected in the order of the text, so adding or moving a declaration in the sample
// shifts the indices used here.
TEST(EffectFileParser, ReadsEveryConstruct) {
  EffectFile file;
  std::string error;
  // The size leaves out the zero that ends the literal, so the parser sees only the text.
  ASSERT_TRUE(ParseEffectFile(kFullEffect, sizeof(kFullEffect) - 1, file, error)) << error;

  // An assertion rather than an expectation, because the lines below index up to parameter 9.
  // Counting from 0, the tint is 2, the fog start 3, the array 6 and tex0 8.
  ASSERT_EQ(file.parameters.size(), 11u);
  const EffectParameterDecl& vp = file.parameters[0];
  EXPECT_TRUE(vp.shared);
  EXPECT_EQ(vp.cls, D3DXPC_MATRIX_ROWS);
  EXPECT_EQ(vp.rows * vp.columns, 16u);
  EXPECT_EQ(vp.semantic, "VIEWPROJECTION");
  const EffectParameterDecl& tint = file.parameters[2];
  EXPECT_EQ(tint.cls, D3DXPC_VECTOR);
  EXPECT_EQ(tint.defaultFloats, (std::vector<float>{1, 0.5f, 0.25f, 1}));
  EXPECT_EQ(file.parameters[4].type, D3DXPT_INT);
  EXPECT_EQ(file.parameters[4].defaultInts, std::vector<int>{1});
  EXPECT_EQ(file.parameters[5].type, D3DXPT_BOOL);
  // The array's default is kept as one flat list: 2 elements of 3 floats each give 6 values.
  EXPECT_EQ(file.parameters[6].elements, 2u);
  EXPECT_EQ(file.parameters[6].defaultFloats.size(), 6u);
  EXPECT_EQ(file.parameters[7].rows, 2u);
  EXPECT_EQ(file.parameters[7].columns, 3u);
  EXPECT_EQ(file.parameters[8].type, D3DXPT_TEXTURE);
  EXPECT_EQ(file.parameters[9].type, D3DXPT_TEXTURECUBE);

  // The shared block has braces in its function and in a comment. Finding text that lies beyond
  // the inner closing brace shows that the block ran on to its own closing brace and that the
  // comment was kept.
  EXPECT_NE(file.commonCode.find("inside } the body"), std::string::npos);
  ASSERT_EQ(file.programs.size(), 2u);
  EXPECT_TRUE(file.programs[0].vertex);
  EXPECT_FALSE(file.programs[1].vertex);

  ASSERT_EQ(file.techniques.size(), 2u);
  const EffectTechnique& fancy = file.techniques[0];
  // The number after "textures" belongs to that requirement, so ps_3_0, textures 2, anisotropy and
  // cubemaps make four entries, not five.
  EXPECT_EQ(fancy.requirements.size(), 4u);
  ASSERT_EQ(fancy.passes.size(), 2u);
  const EffectPass& first = fancy.passes[0];
  EXPECT_EQ(first.name, "First");
  // Programs are referred to by their index in the file's program list, which vertex and pixel
  // programs share: MainVS is 0 and MainPS is 1.
  EXPECT_EQ(first.vertexProgram, 0);
  EXPECT_EQ(first.pixelProgram, 1);
  struct Expected {
    EffectStateKind kind;
    UINT index;
    DWORD state, value;
    // Index of the parameter that supplies the value, or -1 when the text gives a literal.
    int parameter;
  };
  const Expected expected[] = {
      {EffectStateKind::Render, 0, D3DRS_ZWRITEENABLE, FALSE, -1},
      {EffectStateKind::Render, 0, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA, -1},
      {EffectStateKind::Render, 0, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA, -1},
      {EffectStateKind::Render, 0, D3DRS_ALPHABLENDENABLE, TRUE, -1},
      {EffectStateKind::Render, 0, D3DRS_FOGSTART, 0, 3},
      {EffectStateKind::Render, 0, D3DRS_FOGCOLOR, 0, 2},
      {EffectStateKind::Stage, 1, D3DTSS_COLOROP, D3DTOP_MODULATE, -1},
      {EffectStateKind::Stage, 1, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, -1},
      {EffectStateKind::Sampler, 2, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC, -1},
      {EffectStateKind::Sampler, 2, D3DSAMP_MAXANISOTROPY, 8, -1},
      {EffectStateKind::Texture, 0, 0, 0, 8},
  };
  // The parsed list may be longer than the table, but its first entries have to match in the order
  // of the text. The assertion also keeps the loop below inside the list.
  ASSERT_GE(first.states.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(first.states[i].kind, expected[i].kind);
    EXPECT_EQ(first.states[i].index, expected[i].index);
    EXPECT_EQ(first.states[i].state, expected[i].state);
    // A state fed by a parameter gets its value when the pass is applied, so only literal values
    // are compared. FogStart, for example, is checked for parameter 3 and not for a number.
    if (expected[i].parameter < 0) {
      EXPECT_EQ(first.states[i].value, expected[i].value);
    }
    EXPECT_EQ(first.states[i].parameter, expected[i].parameter);
  }
  // Read: the view-projection and tex0 through the programs, the tint through the shared code,
  // the fog start through its state; not `unused`, `Forward` or the shared light.
  EXPECT_EQ(first.readParameters, (std::vector<UINT>{0, 2, 3, 8}));
  // The second pass assigns null to its pixel shader, which is stored as -1, the same mark as for
  // no parameter in the states above.
  EXPECT_EQ(fancy.passes[1].pixelProgram, -1);
  EXPECT_EQ(file.techniques[1].passes[0].states[1].value, 0x80u);
}

// A trailing "F" is a digit of a hexadecimal number, not a float suffix.
TEST(EffectFileParser, HexadecimalNumbersKeepATrailingF) {
  const std::string text =
      "technique T { pass { TextureFactor = 0xFFFF00FF; AlphaRef = 0xF; FogStart = 2.5f; } }";
  EffectFile file;
  std::string error;
  ASSERT_TRUE(ParseEffectFile(text.data(), text.size(), file, error)) << error;
  const auto& states = file.techniques[0].passes[0].states;
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states[0].value, 0xFFFF00FFu);
  EXPECT_EQ(states[1].value, 0xFu);
  // State values are DWORDs, and a float state holds the bit pattern of the float. The bytes are
  // copied back into a float here, as a plain conversion would turn the pattern into a large whole
  // number.
  float fogStart = 0.0f;
  std::memcpy(&fogStart, &states[2].value, sizeof fogStart);
  EXPECT_EQ(fogStart, 2.5f);
}

TEST(EffectFileParser, BrokenFilesFailWithTheirLine) {
  struct Case {
    const char* text;
    // Part of the expected message. Where the text spans several lines the part often includes the
    // line number, so the counting of line breaks is checked as well.
    const char* message;
  };
  const Case cases[] = {
      {"float a = {1, 2};", "line 1: parameter 'a' needs 1 values, not 2"},
      {"float a;\nfloat a;", "line 2: parameter 'a' declared twice"},
      {"quaternion q;", "unknown type 'quaternion'"},
      {"technique T {\n pass { ZEnable = maybe; } }",
       "line 2: 'maybe' is not a value of state 'ZEnable'"},
      {"technique T { pass { Frobnicate = 1; } }", "unknown state 'Frobnicate'"},
      {"technique T { pass { Texture[0] = <nothing>; } }", "unknown parameter 'nothing'"},
      {"float f;\ntechnique T { pass { Texture[0] = <f>; } }",
       "line 2: parameter 'f' does not fit its state"},
      {"technique T { pass { VertexShader = Missing; } }", "unknown program 'Missing'"},
      {"pixelshader PS { }\ntechnique T { pass { VertexShader = PS; } }", "is not a vertex shader"},
      {"technique T { pass { ColorOp[9] = Modulate; } }", "index of 'ColorOp' must be from 0 to 7"},
      {"technique T { pass { ZEnable = true; }", "technique is not closed"},
      {"vertexshader VS { void main() {", "block is not closed"},
      {"technique T requires ps_9_x { }", "unknown requirement"},
      {"float a = 1", "expected ';'"},
      {"int i = 1.5;", "needs whole numbers"},
      {"float f = 1e39;", "expected a number but found '1e39'"},
      {"technique T { pass { FogStart = -1e300; } }", "is not a value of state 'FogStart'"},
      {"technique A { } technique A { }", "technique 'A' declared twice"},
      {"\x01\x02\xff", "unexpected"},
  };
  // The second parse belongs to the failure text and runs only when the expectation fails, since
  // GoogleTest evaluates the streamed operands only then.
  for (const Case& c : cases)
    EXPECT_NE(ParseError(c.text).find(c.message), std::string::npos)
        << c.text << " -> " << ParseError(c.text);

  // Through D3DX: the error text comes back in the buffer.
  HeadlessDevice gfx;
  const char broken[] = "technique T { pass { Lighting = sometimes; } }";
  ID3DXEffect* effect = nullptr;
  ID3DXBuffer* errors = nullptr;
  EXPECT_EQ(D3DXCreateEffect(gfx.device, broken, sizeof(broken) - 1, nullptr, nullptr, 0, nullptr,
                             &effect, &errors),
            D3DXERR_INVALIDDATA);
  EXPECT_EQ(effect, nullptr);
  ASSERT_NE(errors, nullptr);
  // The buffer is read as a C string, so the message in it has to end with a zero.
  EXPECT_NE(std::string(static_cast<const char*>(errors->GetBufferPointer())).find("line 1"),
            std::string::npos);
  errors->Release();

  // The text is the valid sample, so the error code can come only from the injected failure. The
  // call also passes null for the message buffer, which creation has to accept.
  FailNext(GraphicsOp::CreateEffect, 1, E_OUTOFMEMORY);
  EXPECT_EQ(D3DXCreateEffect(gfx.device, kFullEffect, sizeof(kFullEffect) - 1, nullptr, nullptr, 0,
                             nullptr, &effect, nullptr),
            E_OUTOFMEMORY);
}

TEST(Effect, ParametersByNameAndIndexWithDescriptions) {
  HeadlessDevice gfx;
  ID3DXEffect* effect = MakeEffect(gfx.device, kFullEffect);
  ASSERT_NE(effect, nullptr);
  D3DXEFFECT_DESC desc;
  effect->GetDesc(&desc);
  EXPECT_EQ(desc.Parameters, 11u);
  EXPECT_EQ(desc.Techniques, 2u);

  // The texture-typed parameters, found the way the bloom pass looks for them.
  std::vector<std::string> textures;
  // A null parent asks for top-level parameters. Their indices run from 0 to the count in the
  // description less one, and index 11 is checked further down to give null.
  for (UINT i = 0; i < desc.Parameters; ++i) {
    D3DXHANDLE handle = effect->GetParameter(nullptr, i);
    ASSERT_NE(handle, nullptr);
    D3DXPARAMETER_DESC p;
    ASSERT_EQ(effect->GetParameterDesc(handle, &p), D3D_OK);
    // The sample's cube texture has a type of its own, so this comparison leaves it out and only
    // tex0 is collected.
    if (p.Type == D3DXPT_TEXTURE) textures.push_back(p.Name);
  }
  EXPECT_EQ(textures, std::vector<std::string>{"tex0"});
  EXPECT_EQ(effect->GetParameter(nullptr, 11), nullptr);
  EXPECT_EQ(effect->GetParameterByName(nullptr, "tex1"), nullptr);

  D3DXHANDLE tint = effect->GetParameterByName(nullptr, "g_vTint");
  D3DXVECTOR4 v;
  effect->GetVector(tint, &v);
  EXPECT_EQ(v, D3DXVECTOR4(1, 0.5f, 0.25f, 1));
  EXPECT_EQ(effect->SetFloat("g_fFogStart", 3.0f), D3D_OK);  // a name serves as a handle
  float f = 0;
  effect->GetFloat("g_fFogStart", &f);
  EXPECT_EQ(f, 3.0f);
  EXPECT_EQ(effect->SetInt("Forward", 7), D3D_OK);
  INT i = 0;
  effect->GetInt("Forward", &i);
  EXPECT_EQ(i, 7);
  // Floats beyond an int's range saturate, NaN reads as 0, both ways round.
  const struct {
    float value;
    // Fractions are cut towards zero, so -7.9 gives -7 and not -8. The lowest int is written as a
    // subtraction because 2147483648 doesn't fit an int before the minus sign is applied.
    INT expected;
  } conversions[] = {{3e9f, 2147483647}, {-3e9f, -2147483647 - 1}, {std::nanf(""), 0}, {-7.9f, -7}};
  for (const auto& c : conversions) {
    effect->SetFloat("Forward", c.value);
    effect->GetInt("Forward", &i);
    EXPECT_EQ(i, c.expected) << c.value;
    effect->SetFloat("g_fFogStart", c.value);
    effect->GetInt("g_fFogStart", &i);
    EXPECT_EQ(i, c.expected) << c.value;
  }
  const D3DXMATRIX zero;
  EXPECT_EQ(effect->SetMatrix(tint, &zero), D3DERR_INVALIDCALL);  // not a matrix
  EXPECT_EQ(effect->SetTexture(tint, nullptr), D3DERR_INVALIDCALL);
  // A string that names no parameter is refused like a handle of the wrong type, so a misspelt
  // name shows up only in the result of the call.
  EXPECT_EQ(effect->SetFloat("nothing", 1.0f), D3DERR_INVALIDCALL);
  D3DXPARAMETER_DESC shared;
  effect->GetParameterDesc("g_vLight", &shared);
  EXPECT_EQ(shared.Flags, D3DXPARAMETER_SHARED);
  // The sample declares the semantic in capitals and the lookup uses small letters, so case must
  // not matter. Both calls have to give the very same handle.
  EXPECT_EQ(effect->GetParameterBySemantic(nullptr, "viewprojection"),
            effect->GetParameter(nullptr, 0));
  effect->OnLostDevice();
  effect->Release();
}

TEST(Effect, SharedParametersReachEveryEffectOfThePool) {
  HeadlessDevice gfx;
  ID3DXEffectPool* pool = nullptr;
  ASSERT_EQ(D3DXCreateEffectPool(&pool), D3D_OK);
  const std::string a =
      "shared float4 g_vAmbient = {1, 1, 1, 1}; glsl { vec4 x() { return g_vAmbient; } }"
      "technique T { pass P { } }";
  const std::string b =
      "shared float4 g_vAmbient; float4 own; glsl { vec4 y() { return g_vAmbient + own; } }"
      "technique T { pass P { } }";
  ID3DXEffect* first = MakeEffect(gfx.device, a, pool);
  ID3DXEffect* second = MakeEffect(gfx.device, b, pool);
  ID3DXEffect* loner = MakeEffect(gfx.device, b);  // same file, no pool
  ASSERT_TRUE(first && second && loner);

  D3DXVECTOR4 value;
  second->GetVector("g_vAmbient", &value);
  EXPECT_EQ(value, D3DXVECTOR4(1, 1, 1, 1));  // the first effect's default made the slot
  const D3DXVECTOR4 set(0.5f, 0.25f, 0.125f, 1);
  first->SetVector("g_vAmbient", &set);
  second->GetVector("g_vAmbient", &value);
  EXPECT_EQ(value, set);
  // Without a pool the third effect has storage of its own. Its text declares no default, so it
  // sees neither the first effect's default nor the value set through it.
  loner->GetVector("g_vAmbient", &value);
  EXPECT_EQ(value, D3DXVECTOR4());

  // The draw log shows the value the second effect's pass reads.
  IDirect3DDevice9* device = gfx.device;
  {
    // Layout of the vertex format set below: a transformed position of four floats, a diffuse
    // colour and one pair of texture coordinates, 28 bytes in all. The stride passed to the draws
    // has to agree with it.
    struct V {
      float x, y, z, rhw;
      D3DCOLOR c;
      float u, v;
    } quad[4] = {};
    device->BeginScene();
    device->SetFVF(0x144);
    UINT passes = 0;
    second->SetTechnique(second->GetTechnique(0));
    ASSERT_EQ(second->Begin(&passes, 0), D3D_OK);
    second->BeginPass(0);
    const D3DXVECTOR4 later(0, 1, 0, 1);
    // The value is changed through the first effect while a pass of the second is active. The
    // first draw must still show 0.25 in the second component, and only the draw after
    // CommitChanges shows 1.
    first->SetVector("g_vAmbient", &later);  // not committed yet
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
    second->CommitChanges();
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
    second->EndPass();
    second->End();
    // Drawn after End, so its record must not claim to belong to an effect pass.
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
    device->EndScene();
  }
  const std::vector<DrawRecord> draws = DrawLogReader(device).Draws();
  ASSERT_EQ(draws.size(), 3u);
  ASSERT_TRUE(draws[0].inEffectPass);
  EXPECT_EQ(draws[0].technique, "T");
  EXPECT_EQ(draws[0].pass, "P");
  const LoggedParameter* ambient = Parameter(draws[0], "g_vAmbient");
  ASSERT_NE(ambient, nullptr);
  EXPECT_TRUE(ambient->shared);
  EXPECT_EQ(ambient->floats, (std::vector<float>{0.5f, 0.25f, 0.125f, 1}));
  // The second effect's own parameter is read by the same shared code, so it is logged next to the
  // shared one.
  EXPECT_NE(Parameter(draws[0], "own"), nullptr);
  EXPECT_EQ(Parameter(draws[1], "g_vAmbient")->floats[1], 1.0f);  // after CommitChanges
  EXPECT_FALSE(draws[2].inEffectPass);

  // A shared parameter of another type than the pool's fails creation.
  const std::string clash = "shared float g_vAmbient; technique T { pass { } }";
  ID3DXEffect* bad = nullptr;
  ID3DXBuffer* errors = nullptr;
  EXPECT_EQ(D3DXCreateEffect(device, clash.data(), static_cast<UINT>(clash.size()), nullptr,
                             nullptr, 0, pool, &bad, &errors),
            D3DXERR_INVALIDDATA);
  ASSERT_NE(errors, nullptr);
  errors->Release();

  for (ID3DXEffect* e : {first, second, loner}) {
    e->OnLostDevice();
    e->Release();
  }
  pool->Release();  // the effects held it; this is the last reference
}

// Covers three reasons to skip a technique: a shader version the device lacks, more textures than
// its caps allow, and a program that fails to build. The search has to land on the fourth
// technique.
TEST(Effect, FindNextValidTechniqueSkipsTechniquesThatCannotRun) {
  HeadlessDevice gfx;
  const std::string text =
      "technique NeedsPs4 requires ps_4_0 { pass { } }\n"
      "technique NeedsEightTextures requires textures 8 { pass { } }\n"
      "technique BrokenProgram { pass { } }\n"
      "technique Fallback { pass { } }\n";
  // These settings are changed after the first device was made and before the second. That leaves
  // the first device with the default caps, which the end of the test relies on.
  HeadlessSettings().adapter.caps.MaxSimultaneousTextures = 4;
  HeadlessSettings().failingTechniques = {"BrokenProgram"};
  // The last argument keeps the settings made above. Without it the constructor would reset them,
  // and the techniques meant to fail could pass.
  HeadlessDevice limited(640, 480, true);
  ID3DXEffect* effect = MakeEffect(limited.device, text);
  ASSERT_NE(effect, nullptr);
  D3DXHANDLE found = nullptr;
  // A null start searches from the first technique. When a handle is given, as further down, the
  // search begins after that technique.
  EXPECT_EQ(effect->FindNextValidTechnique(nullptr, &found), D3D_OK);
  D3DXTECHNIQUE_DESC desc;
  ASSERT_EQ(effect->GetTechniqueDesc(found, &desc), D3D_OK);
  EXPECT_STREQ(desc.Name, "Fallback");
  D3DXHANDLE none = nullptr;
  // S_FALSE is a success code, so SUCCEEDED would be true here although nothing was found. Callers
  // have to compare with D3D_OK or look at the handle, which comes back null.
  EXPECT_EQ(effect->FindNextValidTechnique(found, &none), S_FALSE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(effect->SetTechnique(none), D3DERR_INVALIDCALL);
  UINT passes = 0;
  EXPECT_EQ(effect->Begin(&passes, 0), D3DERR_INVALIDCALL);  // no technique chosen
  effect->OnLostDevice();
  effect->Release();

  // With the default caps the first technique runs.
  ID3DXEffect* rich =
      MakeEffect(gfx.device, "technique A requires ps_2_0, textures 8 { pass { } }");
  EXPECT_EQ(rich->FindNextValidTechnique(nullptr, &found), D3D_OK);
  EXPECT_EQ(found, rich->GetTechnique(0));
  rich->OnLostDevice();
  rich->Release();
}

// Sets known values on the device, runs both passes and compares the device afterwards. End must
// put back what the technique changed and leave alone what the caller changed in between.
TEST(Effect, BeginAndEndRestoreExactlyTheStatesThePassesSet) {
  HeadlessDevice gfx;
  IDirect3DDevice9* device = gfx.device;
  IDirect3DTexture9* before = nullptr;
  IDirect3DTexture9* inside = nullptr;
  device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &before, nullptr);
  device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &inside, nullptr);
  // Each value set here differs from the one a pass will set: depth writes on against off, fog
  // start 2 against 7, clamp against wrap. A state that was not restored therefore shows.
  device->SetTexture(0, before);
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_FOGSTART, std::bit_cast<DWORD>(2.0f));
  device->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);

  // The two passes change different states, so End has to restore the changes of both and not just
  // those of the last pass.
  ID3DXEffect* effect = MakeEffect(device, R"(
    texture tex0; float fogStart = 7;
    technique T {
      pass A { ZWriteEnable = false; Texture[0] = <tex0>; FogStart = <fogStart>; }
      pass B { SrcBlend = SrcAlpha; AddressU[1] = Wrap; }
    })");
  ASSERT_NE(effect, nullptr);
  effect->SetTexture("tex0", inside);
  effect->SetTechnique("T");
  UINT passes = 0;
  ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
  EXPECT_EQ(passes, 2u);
  // Begin can't be nested. The refused call must leave the running one usable, as BeginPass
  // succeeds right after it.
  EXPECT_EQ(effect->Begin(&passes, 0), D3DERR_INVALIDCALL);
  ASSERT_EQ(effect->BeginPass(0), D3D_OK);
  EXPECT_EQ(effect->BeginPass(1), D3DERR_INVALIDCALL);  // a pass is active
  DWORD value = 0;
  device->GetRenderState(D3DRS_ZWRITEENABLE, &value);
  EXPECT_EQ(value, static_cast<DWORD>(FALSE));
  device->GetRenderState(D3DRS_FOGSTART, &value);
  EXPECT_EQ(value, std::bit_cast<DWORD>(7.0f));
  IDirect3DBaseTexture9* bound = nullptr;
  device->GetTexture(0, &bound);
  EXPECT_EQ(bound, inside);
  // GetTexture adds a reference to what it returns, so each read of the stage is paired with a
  // release.
  bound->Release();
  effect->EndPass();
  effect->BeginPass(1);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);  // set by the caller, not by the technique
  effect->EndPass();
  ASSERT_EQ(effect->End(), D3D_OK);

  // The first three states return to their values from before Begin. Lighting appears in no pass,
  // so the caller's FALSE has to survive End.
  struct Check {
    D3DRENDERSTATETYPE state;
    DWORD expected;
  };
  const Check checks[] = {{D3DRS_ZWRITEENABLE, TRUE},
                          {D3DRS_SRCBLEND, D3DBLEND_ONE},
                          {D3DRS_FOGSTART, std::bit_cast<DWORD>(2.0f)},
                          {D3DRS_LIGHTING, FALSE}};
  for (const Check& c : checks) {
    device->GetRenderState(c.state, &value);
    EXPECT_EQ(value, c.expected) << c.state;
  }
  device->GetSamplerState(1, D3DSAMP_ADDRESSU, &value);
  EXPECT_EQ(value, static_cast<DWORD>(D3DTADDRESS_CLAMP));
  device->GetTexture(0, &bound);
  EXPECT_EQ(bound, before);
  bound->Release();

  // Flag DONOTSAVESTATE leaves the pass's states in place.
  effect->Begin(&passes, D3DXFX_DONOTSAVESTATE);
  effect->BeginPass(0);
  effect->EndPass();
  effect->End();
  device->GetRenderState(D3DRS_ZWRITEENABLE, &value);
  EXPECT_EQ(value, static_cast<DWORD>(FALSE));

  effect->OnLostDevice();
  effect->Release();
  before->Release();
  inside->Release();
}

/*
 * Turns effect text into an EffectFile and tests a technique's requirements against a device's
 * capabilities. ParseEffectFile hands the text to a Parser, which lexes on demand with one token
 * of look-ahead and fills the caller's EffectFile as it reads declarations. State and value names
 * are matched against lower-case tables after their Direct3D prefix is cut. A pass may name
 * programs and parameters declared further down, so those uses are queued; Resolve links them
 * after the last token and then works out which parameters each pass reads. The first error ends
 * the parse and empties the output.
 */
#include "Platform/Graphics/EffectFile.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

namespace platform::gfx {

namespace {

// ---------------------------------------------------------------------------------------------
// Value names, without their Direct3D prefix; compared without regard to case.
struct NamedValue {
  // Has to be lower case and without a prefix: FindValue lowers and strips the name from the
  // effect text, but compares with this side as it stands.
  const char* name;
  DWORD value;
};

// Also the fallback in ParseAssignment for states that are not of type Enum, so a Dword state
// takes true and false as 1 and 0.
constexpr NamedValue kBools[] = {{"true", 1}, {"false", 0}};
constexpr NamedValue kBlend[] = {{"zero", D3DBLEND_ZERO},
                                 {"one", D3DBLEND_ONE},
                                 {"srccolor", D3DBLEND_SRCCOLOR},
                                 {"invsrccolor", D3DBLEND_INVSRCCOLOR},
                                 {"srcalpha", D3DBLEND_SRCALPHA},
                                 {"invsrcalpha", D3DBLEND_INVSRCALPHA},
                                 {"destalpha", D3DBLEND_DESTALPHA},
                                 {"invdestalpha", D3DBLEND_INVDESTALPHA},
                                 {"destcolor", D3DBLEND_DESTCOLOR},
                                 {"invdestcolor", D3DBLEND_INVDESTCOLOR},
                                 {"srcalphasat", D3DBLEND_SRCALPHASAT},
                                 {"bothsrcalpha", D3DBLEND_BOTHSRCALPHA},
                                 {"bothinvsrcalpha", D3DBLEND_BOTHINVSRCALPHA},
                                 {"blendfactor", D3DBLEND_BLENDFACTOR},
                                 {"invblendfactor", D3DBLEND_INVBLENDFACTOR}};
constexpr NamedValue kBlendOp[] = {{"add", D3DBLENDOP_ADD},
                                   {"subtract", D3DBLENDOP_SUBTRACT},
                                   {"revsubtract", D3DBLENDOP_REVSUBTRACT},
                                   {"min", D3DBLENDOP_MIN},
                                   {"max", D3DBLENDOP_MAX}};
constexpr NamedValue kCmp[] = {{"never", D3DCMP_NEVER},
                               {"less", D3DCMP_LESS},
                               {"equal", D3DCMP_EQUAL},
                               {"lessequal", D3DCMP_LESSEQUAL},
                               {"greater", D3DCMP_GREATER},
                               {"notequal", D3DCMP_NOTEQUAL},
                               {"greaterequal", D3DCMP_GREATEREQUAL},
                               {"always", D3DCMP_ALWAYS}};
constexpr NamedValue kCull[] = {{"none", D3DCULL_NONE}, {"cw", D3DCULL_CW}, {"ccw", D3DCULL_CCW}};
constexpr NamedValue kFog[] = {
    {"none", D3DFOG_NONE}, {"exp", D3DFOG_EXP}, {"exp2", D3DFOG_EXP2}, {"linear", D3DFOG_LINEAR}};
constexpr NamedValue kFill[] = {
    {"point", D3DFILL_POINT}, {"wireframe", D3DFILL_WIREFRAME}, {"solid", D3DFILL_SOLID}};
constexpr NamedValue kShade[] = {
    {"flat", D3DSHADE_FLAT}, {"gouraud", D3DSHADE_GOURAUD}, {"phong", D3DSHADE_PHONG}};
constexpr NamedValue kStencilOp[] = {
    {"keep", D3DSTENCILOP_KEEP},       {"zero", D3DSTENCILOP_ZERO},
    {"replace", D3DSTENCILOP_REPLACE}, {"incrsat", D3DSTENCILOP_INCRSAT},
    {"decrsat", D3DSTENCILOP_DECRSAT}, {"invert", D3DSTENCILOP_INVERT},
    {"incr", D3DSTENCILOP_INCR},       {"decr", D3DSTENCILOP_DECR}};
constexpr NamedValue kMcs[] = {
    {"material", D3DMCS_MATERIAL}, {"color1", D3DMCS_COLOR1}, {"color2", D3DMCS_COLOR2}};
// ZEnable has a third value, so it is an Enum state with its own table. It repeats true and false
// because the kBools fallback is not tried for Enum states.
constexpr NamedValue kZBuffer[] = {
    {"true", D3DZB_TRUE}, {"false", D3DZB_FALSE}, {"usew", D3DZB_USEW}};
constexpr NamedValue kTexOp[] = {{"disable", D3DTOP_DISABLE},
                                 {"selectarg1", D3DTOP_SELECTARG1},
                                 {"selectarg2", D3DTOP_SELECTARG2},
                                 {"modulate", D3DTOP_MODULATE},
                                 {"modulate2x", D3DTOP_MODULATE2X},
                                 {"modulate4x", D3DTOP_MODULATE4X},
                                 {"add", D3DTOP_ADD},
                                 {"addsigned", D3DTOP_ADDSIGNED},
                                 {"addsigned2x", D3DTOP_ADDSIGNED2X},
                                 {"subtract", D3DTOP_SUBTRACT},
                                 {"addsmooth", D3DTOP_ADDSMOOTH},
                                 {"blenddiffusealpha", D3DTOP_BLENDDIFFUSEALPHA},
                                 {"blendtexturealpha", D3DTOP_BLENDTEXTUREALPHA},
                                 {"blendfactoralpha", D3DTOP_BLENDFACTORALPHA},
                                 {"blendtexturealphapm", D3DTOP_BLENDTEXTUREALPHAPM},
                                 {"blendcurrentalpha", D3DTOP_BLENDCURRENTALPHA},
                                 {"premodulate", D3DTOP_PREMODULATE},
                                 {"modulatealpha_addcolor", D3DTOP_MODULATEALPHA_ADDCOLOR},
                                 {"modulatecolor_addalpha", D3DTOP_MODULATECOLOR_ADDALPHA},
                                 {"modulateinvalpha_addcolor", D3DTOP_MODULATEINVALPHA_ADDCOLOR},
                                 {"modulateinvcolor_addalpha", D3DTOP_MODULATEINVCOLOR_ADDALPHA},
                                 {"bumpenvmap", D3DTOP_BUMPENVMAP},
                                 {"bumpenvmapluminance", D3DTOP_BUMPENVMAPLUMINANCE},
                                 {"dotproduct3", D3DTOP_DOTPRODUCT3},
                                 {"multiplyadd", D3DTOP_MULTIPLYADD},
                                 {"lerp", D3DTOP_LERP}};
// The first seven names pick a source. The last two are flag bits to be joined to one with '|':
// texture | alphareplicate is 0x02 | 0x20 = 0x22.
constexpr NamedValue kTextureArg[] = {{"diffuse", D3DTA_DIFFUSE},
                                      {"current", D3DTA_CURRENT},
                                      {"texture", D3DTA_TEXTURE},
                                      {"tfactor", D3DTA_TFACTOR},
                                      {"specular", D3DTA_SPECULAR},
                                      {"temp", D3DTA_TEMP},
                                      {"constant", D3DTA_CONSTANT},
                                      {"complement", D3DTA_COMPLEMENT},
                                      {"alphareplicate", D3DTA_ALPHAREPLICATE}};
constexpr NamedValue kAddress[] = {{"wrap", D3DTADDRESS_WRAP},
                                   {"mirror", D3DTADDRESS_MIRROR},
                                   {"clamp", D3DTADDRESS_CLAMP},
                                   {"border", D3DTADDRESS_BORDER},
                                   {"mirroronce", D3DTADDRESS_MIRRORONCE}};
constexpr NamedValue kFilter[] = {{"none", D3DTEXF_NONE},
                                  {"point", D3DTEXF_POINT},
                                  {"linear", D3DTEXF_LINEAR},
                                  {"anisotropic", D3DTEXF_ANISOTROPIC},
                                  {"pyramidalquad", D3DTEXF_PYRAMIDALQUAD},
                                  {"gaussianquad", D3DTEXF_GAUSSIANQUAD}};
// projected is a flag on top of a count, so count3 | projected gives 3 | 256 = 259.
constexpr NamedValue kTransformFlags[] = {
    {"disable", D3DTTFF_DISABLE}, {"count1", D3DTTFF_COUNT1}, {"count2", D3DTTFF_COUNT2},
    {"count3", D3DTTFF_COUNT3},   {"count4", D3DTTFF_COUNT4}, {"projected", D3DTTFF_PROJECTED}};

// A view of one of the static tables above. The default, null with count 0, marks a state with no
// value names of its own; FindValue's loop then does not run.
struct NamedValues {
  const NamedValue* values = nullptr;
  std::size_t count = 0;
};

// Takes the array by reference so that N is deduced, and a row added to a table is counted without
// a second number to update. The result points into the array, so the array needs static storage.
template <std::size_t N>
constexpr NamedValues Table(const NamedValue (&values)[N]) {
  return {values, N};
}

// One assignable state. `kind` says which set of constants `state` belongs to, because their
// numbers overlap: D3DTSS_COLOROP and D3DSAMP_ADDRESSU are both 1. `state` is 0 for textures and
// programs, which have no such number. `valueType` decides how ParseAssignment reads the
// right-hand side.
struct StateName {
  const char* name;
  EffectStateKind kind;
  DWORD state;
  EffectValueType valueType;
  NamedValues values;
};

using K = EffectStateKind;
using V = EffectValueType;

// FindState searches by name alone, whatever the kind, and returns the first match, so a name must
// be unique in the whole table. Typing a state as Enum also lets its values be joined with '|'.
// Dword states such as colorwriteenable are written as numbers instead: 7 enables red, green and
// blue (1 | 2 | 4) but not alpha.
const StateName kStates[] = {
    {"zenable", K::Render, D3DRS_ZENABLE, V::Enum, Table(kZBuffer)},
    {"fillmode", K::Render, D3DRS_FILLMODE, V::Enum, Table(kFill)},
    {"shademode", K::Render, D3DRS_SHADEMODE, V::Enum, Table(kShade)},
    {"zwriteenable", K::Render, D3DRS_ZWRITEENABLE, V::Bool, Table(kBools)},
    {"alphatestenable", K::Render, D3DRS_ALPHATESTENABLE, V::Bool, Table(kBools)},
    {"srcblend", K::Render, D3DRS_SRCBLEND, V::Enum, Table(kBlend)},
    {"destblend", K::Render, D3DRS_DESTBLEND, V::Enum, Table(kBlend)},
    {"cullmode", K::Render, D3DRS_CULLMODE, V::Enum, Table(kCull)},
    {"zfunc", K::Render, D3DRS_ZFUNC, V::Enum, Table(kCmp)},
    {"alpharef", K::Render, D3DRS_ALPHAREF, V::Dword, {}},
    {"alphafunc", K::Render, D3DRS_ALPHAFUNC, V::Enum, Table(kCmp)},
    {"ditherenable", K::Render, D3DRS_DITHERENABLE, V::Bool, Table(kBools)},
    {"alphablendenable", K::Render, D3DRS_ALPHABLENDENABLE, V::Bool, Table(kBools)},
    {"fogenable", K::Render, D3DRS_FOGENABLE, V::Bool, Table(kBools)},
    {"specularenable", K::Render, D3DRS_SPECULARENABLE, V::Bool, Table(kBools)},
    {"fogcolor", K::Render, D3DRS_FOGCOLOR, V::Colour, {}},
    {"fogtablemode", K::Render, D3DRS_FOGTABLEMODE, V::Enum, Table(kFog)},
    {"fogstart", K::Render, D3DRS_FOGSTART, V::Float, {}},
    {"fogend", K::Render, D3DRS_FOGEND, V::Float, {}},
    {"fogdensity", K::Render, D3DRS_FOGDENSITY, V::Float, {}},
    {"rangefogenable", K::Render, D3DRS_RANGEFOGENABLE, V::Bool, Table(kBools)},
    {"stencilenable", K::Render, D3DRS_STENCILENABLE, V::Bool, Table(kBools)},
    {"stencilfail", K::Render, D3DRS_STENCILFAIL, V::Enum, Table(kStencilOp)},
    {"stencilzfail", K::Render, D3DRS_STENCILZFAIL, V::Enum, Table(kStencilOp)},
    {"stencilpass", K::Render, D3DRS_STENCILPASS, V::Enum, Table(kStencilOp)},
    {"stencilfunc", K::Render, D3DRS_STENCILFUNC, V::Enum, Table(kCmp)},
    {"stencilref", K::Render, D3DRS_STENCILREF, V::Dword, {}},
    {"stencilmask", K::Render, D3DRS_STENCILMASK, V::Dword, {}},
    {"stencilwritemask", K::Render, D3DRS_STENCILWRITEMASK, V::Dword, {}},
    {"texturefactor", K::Render, D3DRS_TEXTUREFACTOR, V::Colour, {}},
    {"clipping", K::Render, D3DRS_CLIPPING, V::Bool, Table(kBools)},
    {"lighting", K::Render, D3DRS_LIGHTING, V::Bool, Table(kBools)},
    {"ambient", K::Render, D3DRS_AMBIENT, V::Colour, {}},
    {"fogvertexmode", K::Render, D3DRS_FOGVERTEXMODE, V::Enum, Table(kFog)},
    {"colorvertex", K::Render, D3DRS_COLORVERTEX, V::Bool, Table(kBools)},
    {"localviewer", K::Render, D3DRS_LOCALVIEWER, V::Bool, Table(kBools)},
    {"normalizenormals", K::Render, D3DRS_NORMALIZENORMALS, V::Bool, Table(kBools)},
    {"diffusematerialsource", K::Render, D3DRS_DIFFUSEMATERIALSOURCE, V::Enum, Table(kMcs)},
    {"specularmaterialsource", K::Render, D3DRS_SPECULARMATERIALSOURCE, V::Enum, Table(kMcs)},
    {"ambientmaterialsource", K::Render, D3DRS_AMBIENTMATERIALSOURCE, V::Enum, Table(kMcs)},
    {"emissivematerialsource", K::Render, D3DRS_EMISSIVEMATERIALSOURCE, V::Enum, Table(kMcs)},
    {"pointsize", K::Render, D3DRS_POINTSIZE, V::Float, {}},
    {"pointspriteenable", K::Render, D3DRS_POINTSPRITEENABLE, V::Bool, Table(kBools)},
    {"multisampleantialias", K::Render, D3DRS_MULTISAMPLEANTIALIAS, V::Bool, Table(kBools)},
    {"colorwriteenable", K::Render, D3DRS_COLORWRITEENABLE, V::Dword, {}},
    {"blendop", K::Render, D3DRS_BLENDOP, V::Enum, Table(kBlendOp)},
    {"scissortestenable", K::Render, D3DRS_SCISSORTESTENABLE, V::Bool, Table(kBools)},
    {"slopescaledepthbias", K::Render, D3DRS_SLOPESCALEDEPTHBIAS, V::Float, {}},
    {"depthbias", K::Render, D3DRS_DEPTHBIAS, V::Float, {}},
    {"blendfactor", K::Render, D3DRS_BLENDFACTOR, V::Colour, {}},
    {"separatealphablendenable", K::Render, D3DRS_SEPARATEALPHABLENDENABLE, V::Bool, Table(kBools)},
    {"srcblendalpha", K::Render, D3DRS_SRCBLENDALPHA, V::Enum, Table(kBlend)},
    {"destblendalpha", K::Render, D3DRS_DESTBLENDALPHA, V::Enum, Table(kBlend)},
    {"blendopalpha", K::Render, D3DRS_BLENDOPALPHA, V::Enum, Table(kBlendOp)},
    {"colorop", K::Stage, D3DTSS_COLOROP, V::Enum, Table(kTexOp)},
    {"colorarg0", K::Stage, D3DTSS_COLORARG0, V::Enum, Table(kTextureArg)},
    {"colorarg1", K::Stage, D3DTSS_COLORARG1, V::Enum, Table(kTextureArg)},
    {"colorarg2", K::Stage, D3DTSS_COLORARG2, V::Enum, Table(kTextureArg)},
    {"alphaop", K::Stage, D3DTSS_ALPHAOP, V::Enum, Table(kTexOp)},
    {"alphaarg0", K::Stage, D3DTSS_ALPHAARG0, V::Enum, Table(kTextureArg)},
    {"alphaarg1", K::Stage, D3DTSS_ALPHAARG1, V::Enum, Table(kTextureArg)},
    {"alphaarg2", K::Stage, D3DTSS_ALPHAARG2, V::Enum, Table(kTextureArg)},
    {"resultarg", K::Stage, D3DTSS_RESULTARG, V::Enum, Table(kTextureArg)},
    {"texcoordindex", K::Stage, D3DTSS_TEXCOORDINDEX, V::Dword, {}},
    {"texturetransformflags", K::Stage, D3DTSS_TEXTURETRANSFORMFLAGS, V::Enum,
     Table(kTransformFlags)},
    {"addressu", K::Sampler, D3DSAMP_ADDRESSU, V::Enum, Table(kAddress)},
    {"addressv", K::Sampler, D3DSAMP_ADDRESSV, V::Enum, Table(kAddress)},
    {"addressw", K::Sampler, D3DSAMP_ADDRESSW, V::Enum, Table(kAddress)},
    {"bordercolor", K::Sampler, D3DSAMP_BORDERCOLOR, V::Colour, {}},
    {"magfilter", K::Sampler, D3DSAMP_MAGFILTER, V::Enum, Table(kFilter)},
    {"minfilter", K::Sampler, D3DSAMP_MINFILTER, V::Enum, Table(kFilter)},
    {"mipfilter", K::Sampler, D3DSAMP_MIPFILTER, V::Enum, Table(kFilter)},
    {"mipmaplodbias", K::Sampler, D3DSAMP_MIPMAPLODBIAS, V::Float, {}},
    {"maxmiplevel", K::Sampler, D3DSAMP_MAXMIPLEVEL, V::Dword, {}},
    {"maxanisotropy", K::Sampler, D3DSAMP_MAXANISOTROPY, V::Dword, {}},
    {"srgbtexture", K::Sampler, D3DSAMP_SRGBTEXTURE, V::Bool, Table(kBools)},
    {"texture", K::Texture, 0, V::Texture, {}},
    {"vertexshader", K::VertexProgram, 0, V::Program, {}},
    {"pixelshader", K::PixelProgram, 0, V::Program, {}},
};

std::string Lower(std::string text) {
  // The cast matters because std::tolower has undefined behaviour for a negative char, which a
  // byte above 127 is wherever char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "D3DRS_ZENABLE" and "ZEnable" name the same thing.
std::string WithoutPrefix(const std::string& name) {
  const std::string lower = Lower(name);
  if (lower.rfind("d3d", 0) == 0) {
    // Cuts at the first underscore so that later ones stay in the name:
    // D3DTOP_MODULATEALPHA_ADDCOLOR becomes modulatealpha_addcolor. Which prefix it was is not
    // checked, and a name that starts with d3d but has no underscore is kept whole.
    const std::size_t underscore = lower.find('_');
    if (underscore != std::string::npos) return lower.substr(underscore + 1);
  }
  return lower;
}

// Returns a pointer into kStates, or null for an unknown name. Since the prefix and the case are
// dropped first, D3DRS_SRCBLEND, SrcBlend and SRCBLEND all find the row srcblend.
const StateName* FindState(const std::string& name) {
  const std::string key = WithoutPrefix(name);
  for (const StateName& state : kStates)
    if (key == state.name) return &state;
  return nullptr;
}

// Leaves `out` alone when the name is not found, which lets ParseAssignment try a second table
// with the same variable.
bool FindValue(const NamedValues& values, const std::string& name, DWORD& out) {
  const std::string key = WithoutPrefix(name);
  for (std::size_t i = 0; i < values.count; ++i) {
    if (key == values.values[i].name) {
      out = values.values[i].value;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
enum class TokenType { End, Identifier, Number, String, Symbol };

// `text` is a copy, empty for End and without quotes for a String. A Symbol is exactly one
// character, on which TakeSymbol relies. `line` is where the token starts, because line_ may have
// moved on by the time an error is reported.
struct Token {
  TokenType type = TokenType::End;
  std::string text;
  int line = 1;
};

// Recursive descent, with one method per construct. The Expect methods, ReadBody and the construct
// methods record an error before they return false, so callers just pass false upward; the Take
// tests and ParseNumber return false without one. An object serves a single Parse call, since
// position, error and pending lists are not reset. The text is not copied and must outlive that
// call.
class Parser {
 public:
  Parser(const char* text, std::size_t length) : text_(text), length_(length) {}

  bool Parse(EffectFile& out, std::string& error);

 private:
  // Lexing
  void SkipSpaceAndComments();
  Token Next();
  const Token& Peek();
  Token Take();
  bool TakeSymbol(char symbol);
  bool TakeWord(const char* word);
  bool Fail(const std::string& message);
  bool FailAt(int line, const std::string& message);
  bool ExpectSymbol(char symbol);
  bool ExpectIdentifier(std::string& name);
  bool ReadBody(std::string& body);

  bool ParseParameter(bool shared);
  bool ParseInitialiser(EffectParameterDecl& decl);
  bool ParseProgram(bool vertex);
  bool ParseTechnique();
  bool ParsePass(EffectTechnique& technique);
  bool ParseAssignment(EffectPass& pass);
  bool ParseNumber(const std::string& text, double& value) const;
  bool Resolve();

  const char* text_;
  std::size_t length_;
  std::size_t pos_ = 0;
  int line_ = 1;
  // While true, peek_ holds a token not yet handed out, and pos_ and line_ already stand behind
  // it. Code that reads raw characters from pos_ needs this to be false.
  bool peeked_ = false;
  Token peek_;
  std::string error_;
  // The caller's output during Parse, not owned. Declarations go straight into it so that
  // duplicate checks and Resolve can look names up there.
  EffectFile* file_ = nullptr;
  // Program names per pass assignment, resolved after the whole file is read.
  struct PendingProgram {
    // Indices rather than pointers, because the vectors of techniques, passes and states still
    // grow while the file is read and may move their elements. `line` keeps the place of the use
    // for an error found later.
    UINT technique, pass, state;
    std::string name;
    int line;
  };
  std::vector<PendingProgram> pendingPrograms_;
  struct PendingParameter {
    // Addressed as in PendingProgram; `name` is what stood between '<' and '>'.
    UINT technique, pass, state;
    std::string name;
    int line;
  };
  std::vector<PendingParameter> pendingParameters_;
};

// Leaves pos_ on the first character of a token or at length_, with line_ raised for the newlines
// passed. The // branch stops on the newline instead of stepping over it, so that the next turn of
// the loop counts it.
void Parser::SkipSpaceAndComments() {
  while (pos_ < length_) {
    const char c = text_[pos_];
    if (c == '\n') {
      ++line_;
      ++pos_;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++pos_;
    } else if (c == '/' && pos_ + 1 < length_ && text_[pos_ + 1] == '/') {
      while (pos_ < length_ && text_[pos_] != '\n') ++pos_;
    } else if (c == '/' && pos_ + 1 < length_ && text_[pos_ + 1] == '*') {
      pos_ += 2;
      while (pos_ + 1 < length_ && !(text_[pos_] == '*' && text_[pos_ + 1] == '/')) {
        if (text_[pos_] == '\n') ++line_;
        ++pos_;
      }
      // Steps over the closing pair. If the comment is not closed, the loop has run to the end of
      // the text, and the clamp keeps pos_ from passing length_.
      pos_ = std::min(length_, pos_ + 2);
    } else {
      break;
    }
  }
}

// Reads one token from pos_ and ignores the look-ahead, so it is called through Peek. It reports
// no errors itself: a character that starts nothing else becomes a one-character Symbol, and the
// grammar methods reject it if it does not fit.
Token Parser::Next() {
  SkipSpaceAndComments();
  Token token;
  token.line = line_;
  // The default type is End. Further calls return it again, so loops can keep testing for it.
  if (pos_ >= length_) return token;
  const char c = text_[pos_];
  if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
    const std::size_t start = pos_;
    while (pos_ < length_ &&
           (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
      ++pos_;
    token.type = TokenType::Identifier;
    token.text.assign(text_ + start, pos_ - start);
  } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' ||
             ((c == '-' || c == '+') && pos_ + 1 < length_ &&
              (std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])) ||
               text_[pos_ + 1] == '.'))) {
    // A sign gets here only if a digit or a point follows it directly, so -1 is one token while a
    // lone '-' is a Symbol.
    const std::size_t start = pos_++;
    // Takes more than a valid number could hold, letters and further points included, so that
    // hexadecimal digits, exponents and suffixes stay in one token and ParseNumber judges it
    // whole. A sign continues the token only after e or E: 1e-5 is one token, while 2-1 gives 2
    // and -1.
    while (pos_ < length_ &&
           (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.' ||
            ((text_[pos_] == '-' || text_[pos_] == '+') &&
             (text_[pos_ - 1] == 'e' || text_[pos_ - 1] == 'E'))))
      ++pos_;
    token.type = TokenType::Number;
    token.text.assign(text_ + start, pos_ - start);
  } else if (c == '"') {
    // Starts behind the opening quote. A newline also ends the string and is left in place for
    // SkipSpaceAndComments to count.
    const std::size_t start = ++pos_;
    while (pos_ < length_ && text_[pos_] != '"' && text_[pos_] != '\n') ++pos_;
    token.type = TokenType::String;
    token.text.assign(text_ + start, pos_ - start);
    if (pos_ < length_ && text_[pos_] == '"') ++pos_;
  } else {
    token.type = TokenType::Symbol;
    token.text.assign(1, c);
    ++pos_;
  }
  return token;
}

// Lexes once per token: until Take clears peeked_, repeated calls give the same one. The reference
// is to peek_, which the next token overwrites, so copy what you need before reading on.
const Token& Parser::Peek() {
  if (!peeked_) {
    peek_ = Next();
    peeked_ = true;
  }
  return peek_;
}

// Only marks the token as used; peek_ keeps its contents until the next Peek. The copy returned
// stays good after that.
Token Parser::Take() {
  Peek();
  peeked_ = false;
  return peek_;
}

// Consumes the symbol on a match and otherwise leaves it buffered, so callers can try one
// alternative after another.
bool Parser::TakeSymbol(char symbol) {
  const Token& token = Peek();
  if (token.type == TokenType::Symbol && token.text[0] == symbol) {
    Take();
    return true;
  }
  return false;
}

// `word` must be given in lower case, since only the token's text is lowered. Keywords such as
// pass and requires therefore match in any case, while declared names are compared exactly.
bool Parser::TakeWord(const char* word) {
  const Token& token = Peek();
  if (token.type == TokenType::Identifier && Lower(token.text) == word) {
    Take();
    return true;
  }
  return false;
}

// Keeps the first message when a caller further up reports again, as that one was raised nearest
// to the cause. It returns false so that a method can report and leave in one statement.
bool Parser::FailAt(int line, const std::string& message) {
  if (error_.empty()) error_ = "line " + std::to_string(line) + ": " + message;
  return false;
}

// Reports the line of the next unread token and lexes it if need be. Where the line of a token
// already taken matters, its saved line goes to FailAt instead.
bool Parser::Fail(const std::string& message) { return FailAt(Peek().line, message); }

bool Parser::ExpectSymbol(char symbol) {
  if (TakeSymbol(symbol)) return true;
  // End has no text to quote, hence the separate wording for it in the message.
  const Token& token = Peek();
  return Fail(
      std::string("expected '") + symbol + "' but found " +
      (token.type == TokenType::End ? std::string("the end of the file") : "'" + token.text + "'"));
}

bool Parser::ExpectIdentifier(std::string& name) {
  if (Peek().type != TokenType::Identifier) return Fail("expected a name");
  name = Take().text;
  return true;
}

// The text between a '{' and its matching '}', kept as written (GLSL).
bool Parser::ReadBody(std::string& body) {
  // The body is read character by character from pos_, so a buffered token would mean that the '{'
  // had already been passed.
  if (peeked_) return Fail("internal: body after look-ahead");
  SkipSpaceAndComments();
  // Kept for the error: when a '}' is missing, the scan runs to the end of the file, far from the
  // block that lacks it.
  const int startLine = line_;
  if (pos_ >= length_ || text_[pos_] != '{') return Fail("expected '{'");
  ++pos_;
  const std::size_t start = pos_;
  // Nested braces raise and lower this, and the body ends where it returns to 0. For "{ a { b } c
  // }" it goes 1, 2, 1, 0, and the body is " a { b } c " without the outer braces.
  int depth = 1;
  while (pos_ < length_) {
    const char c = text_[pos_];
    if (c == '\n') ++line_;
    // Comments are stepped over so that a brace inside one does not count, but they stay in the
    // body, which is copied straight from the text. The newline that ends this one is left for the
    // next turn, which adds it to line_.
    if (c == '/' && pos_ + 1 < length_ && text_[pos_ + 1] == '/') {
      while (pos_ < length_ && text_[pos_] != '\n') ++pos_;
      continue;
    }
    if (c == '/' && pos_ + 1 < length_ && text_[pos_ + 1] == '*') {
      pos_ += 2;
      while (pos_ + 1 < length_ && !(text_[pos_] == '*' && text_[pos_ + 1] == '/')) {
        if (text_[pos_] == '\n') ++line_;
        ++pos_;
      }
      pos_ = std::min(length_, pos_ + 2);
      continue;
    }
    if (c == '{') ++depth;
    if (c == '}' && --depth == 0) {
      body.assign(text_ + start, pos_ - start);
      ++pos_;
      return true;
    }
    ++pos_;
  }
  return FailAt(startLine, "block is not closed");
}

// Converts one whole Number token: an optional sign, then either hexadecimal digits or decimal
// ones with an optional point, exponent and f suffix. Characters left over make it fail. `value`
// is written only on success, and the callers word their own error.
bool Parser::ParseNumber(const std::string& text, double& value) const {
  if (text.empty()) return false;
  std::string digits = text;
  // A trailing "f" is a float suffix, but in a hexadecimal number it is a digit.
  const std::size_t sign = (digits[0] == '+' || digits[0] == '-') ? 1 : 0;
  // Looks past the sign, so -0x1F counts as hexadecimal, keeps its F and gives -31. By contrast,
  // 0.5f loses its suffix and is read as 0.5.
  const bool isHex = digits.size() > sign + 1 && digits[sign] == '0' &&
                     (digits[sign + 1] == 'x' || digits[sign + 1] == 'X');
  if (!isHex && (digits.back() == 'f' || digits.back() == 'F')) digits.pop_back();
  // strtod follows the C locale's decimal point only when the program never changed it; parse by
  // hand for the plain forms the files use.
  const char* p = digits.c_str();
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    char* end = nullptr;
    // Cleared first because strtoull reports an overflow through errno but does not reset it on
    // success.
    errno = 0;
    const unsigned long long hex = std::strtoull(p + 2, &end, 16);
    // Refuses 0x without digits, trailing characters and anything above 32 bits: 0xFFFFFFFF
    // passes, 0x100000000 does not.
    if (end == p + 2 || *end != '\0' || errno != 0 || hex > 0xFFFFFFFFull) return false;
    value = negative ? -static_cast<double>(hex) : static_cast<double>(hex);
    return true;
  }
  // For 12.5e1 the whole part goes 1, 12, the fraction adds 5 * 0.1, and the exponent then
  // multiplies 12.5 by 10 to give 125.
  double result = 0.0;
  bool any = false;
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    result = result * 10.0 + (*p++ - '0');
    any = true;
  }
  if (*p == '.') {
    ++p;
    double scale = 0.1;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
      result += (*p++ - '0') * scale;
      scale *= 0.1;
      any = true;
    }
  }
  // A lone point is lexed as a number but has no digit, so it fails here; "5." and ".5" both pass.
  if (!any) return false;
  if (*p == 'e' || *p == 'E') {
    ++p;
    bool negativeExponent = false;
    if (*p == '+' || *p == '-') negativeExponent = *p++ == '-';
    int exponent = 0;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    // Capped at 400 so that a long run of digits cannot overflow the int. The cap is already
    // beyond a double's range: 10 to the power 400 is infinite and gets refused below, and 10 to
    // the power -400 is zero.
    while (std::isdigit(static_cast<unsigned char>(*p)))
      exponent = std::min(400, exponent * 10 + (*p++ - '0'));
    result *= std::pow(10.0, negativeExponent ? -exponent : exponent);
  }
  // Every value ends up as a float or a 32-bit integer; a larger one has no meaning here.
  if (*p != '\0' || !std::isfinite(result) || result > 3.4028234663852886e38) return false;
  // The magnitude is now at most the largest finite float, so the casts to float in
  // ParseInitialiser and ParseAssignment stay in range.
  value = negative ? -result : result;
  return true;
}

// Resets `out` before reading, so earlier contents do not mix in, and writes `error` only on
// failure. Text with no declarations is valid and gives an empty EffectFile.
bool Parser::Parse(EffectFile& out, std::string& error) {
  file_ = &out;
  out = EffectFile{};
  bool ok = true;
  while (ok && Peek().type != TokenType::End) {
    const Token& token = Peek();
    if (token.type != TokenType::Identifier) {
      ok = Fail("unexpected '" + token.text + "'");
      break;
    }
    // A lowered copy that outlasts the token: `token` refers to peek_, which the next token
    // overwrites.
    const std::string word = Lower(token.text);
    if (word == "technique") {
      Take();
      ok = ParseTechnique();
    } else if (word == "vertexshader" || word == "pixelshader") {
      Take();
      ok = ParseProgram(word == "vertexshader");
    } else if (word == "glsl") {
      // Leaves pos_ right behind the word, where ReadBody starts. Peeking at the '{' here would
      // make ReadBody fail.
      Take();
      peeked_ = false;
      std::string body;
      ok = ReadBody(body);
      out.commonCode += body;
      // Blocks are joined in file order. The newline keeps the end of one, perhaps a // comment,
      // from running into the start of the next.
      out.commonCode += '\n';
    } else if (word == "shared") {
      Take();
      ok = ParseParameter(true);
    } else {
      // Every other word is taken for the start of a parameter, so a misspelt keyword is reported
      // as a type: "techniqe Main" gives unknown type 'techniqe'.
      ok = ParseParameter(false);
    }
  }
  if (ok) ok = Resolve();
  if (!ok) {
    error = error_.empty() ? "invalid effect file" : error_;
    out = EffectFile{};
  }
  return ok;
}

struct TypeRow {
  const char* name;
  D3DXPARAMETER_CLASS cls;
  D3DXPARAMETER_TYPE type;
  UINT rows, columns;
};

// Lower case, because ParseParameter lowers the type name before comparing. float1 is a scalar
// like float, a vector is one row with its length in `columns`, and matrix means the same as
// float4x4. The floatRxC forms are matched by hand in ParseParameter.
constexpr TypeRow kTypes[] = {
    {"bool", D3DXPC_SCALAR, D3DXPT_BOOL, 1, 1},
    {"int", D3DXPC_SCALAR, D3DXPT_INT, 1, 1},
    {"float", D3DXPC_SCALAR, D3DXPT_FLOAT, 1, 1},
    {"float1", D3DXPC_SCALAR, D3DXPT_FLOAT, 1, 1},
    {"float2", D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 2},
    {"float3", D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 3},
    {"float4", D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4},
    {"vector", D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4},
    {"matrix", D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 4, 4},
    {"texture", D3DXPC_OBJECT, D3DXPT_TEXTURE, 1, 1},
    {"texture2d", D3DXPC_OBJECT, D3DXPT_TEXTURE2D, 1, 1},
    {"texturecube", D3DXPC_OBJECT, D3DXPT_TEXTURECUBE, 1, 1},
};

// Reads up to and including the ';', with an optional `uniform` in front. The declaration is built
// in a local and appended as the last step; its position in file_->parameters is the index that
// assignments and readParameters store.
bool Parser::ParseParameter(bool shared) {
  TakeWord("uniform");
  std::string typeName;
  if (!ExpectIdentifier(typeName)) return false;
  const std::string lower = Lower(typeName);
  EffectParameterDecl decl;
  decl.shared = shared;
  bool known = false;
  for (const TypeRow& row : kTypes) {
    if (lower == row.name) {
      decl.cls = row.cls;
      decl.type = row.type;
      decl.rows = row.rows;
      decl.columns = row.columns;
      known = true;
    }
  }
  // floatRxC
  if (!known && lower.size() == 8 && lower.rfind("float", 0) == 0 && lower[6] == 'x' &&
      lower[5] >= '1' && lower[5] <= '4' && lower[7] >= '1' && lower[7] <= '4') {
    // In float3x4 the characters at 5 and 7 give 3 rows and 4 columns. float1x4 also lands here,
    // so it is classed as a matrix and not as a vector.
    decl.cls = D3DXPC_MATRIX_ROWS;
    decl.type = D3DXPT_FLOAT;
    decl.rows = static_cast<UINT>(lower[5] - '0');
    decl.columns = static_cast<UINT>(lower[7] - '0');
    known = true;
  }
  if (!known) return Fail("unknown type '" + typeName + "'");
  if (!ExpectIdentifier(decl.name)) return false;
  // An exact comparison: unlike types and keywords, parameter names that differ only in case are
  // different names.
  if (file_->FindParameter(decl.name) >= 0)
    return Fail("parameter '" + decl.name + "' declared twice");
  if (TakeSymbol('[')) {
    double count = 0;
    // The order of the tests matters: the token is taken only if it is a number, and count is
    // compared only after ParseNumber has set it.
    if (Peek().type != TokenType::Number || !ParseNumber(Take().text, count) || count < 1 ||
        count > 1024 || count != std::floor(count))
      return Fail("array size must be a whole number from 1 to 1024");
    if (decl.IsTexture()) return Fail("texture arrays are not supported");
    decl.elements = static_cast<UINT>(count);
    if (!ExpectSymbol(']')) return false;
  }
  if (TakeSymbol(':') && !ExpectIdentifier(decl.semantic)) return false;
  // Zero-filled to full length before the initialiser is read, so a parameter without one still
  // has ValueCount values and ParseInitialiser can store by index. A float4x4 with [2] gets 4 * 4
  // * 2 = 32. A texture keeps both lists empty.
  if (decl.type == D3DXPT_FLOAT) decl.defaultFloats.assign(decl.ValueCount(), 0.0f);
  if (decl.type == D3DXPT_INT || decl.type == D3DXPT_BOOL)
    decl.defaultInts.assign(decl.ValueCount(), 0);
  if (TakeSymbol('=') && !ParseInitialiser(decl)) return false;
  if (!ExpectSymbol(';')) return false;
  file_->parameters.push_back(std::move(decl));
  return true;
}

// Gathers the values as doubles first, because their number must be right before they are
// converted into the lists that ParseParameter has sized. Braces are optional, so a scalar may be
// written as 1 or {1}. They do not nest, so a matrix is one flat list.
bool Parser::ParseInitialiser(EffectParameterDecl& decl) {
  if (decl.IsTexture()) return Fail("a texture parameter takes no initial value");
  std::vector<double> values;
  auto readValue = [&]() {
    const Token token = Take();
    double value = 0;
    if (token.type == TokenType::Identifier && Lower(token.text) == "true")
      value = 1;
    else if (token.type == TokenType::Identifier && Lower(token.text) == "false")
      value = 0;
    else if (token.type != TokenType::Number || !ParseNumber(token.text, value))
      return FailAt(token.line, "expected a number but found '" + token.text + "'");
    values.push_back(value);
    return true;
  };
  if (TakeSymbol('{')) {
    // An empty {} gets through here but fails the count below, since a parameter that is not a
    // texture has at least one value.
    if (!TakeSymbol('}')) {
      do {
        if (!readValue()) return false;
      } while (TakeSymbol(','));
      if (!ExpectSymbol('}')) return false;
    }
  } else if (!readValue()) {
    return false;
  }
  // Values are neither repeated nor padded: a float4 set to 1 is refused, as it needs 4 values and
  // got 1.
  if (values.size() != decl.ValueCount())
    return Fail("parameter '" + decl.name + "' needs " + std::to_string(decl.ValueCount()) +
                " values, not " + std::to_string(values.size()));
  // For int the range is tested before the cast, because converting a double outside the range of
  // int is undefined. A bool takes any number and stores 1 for whatever is not 0, so 0.5 becomes
  // 1.
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (decl.type == D3DXPT_FLOAT)
      decl.defaultFloats[i] = static_cast<float>(values[i]);
    else if (decl.type == D3DXPT_BOOL)
      decl.defaultInts[i] = values[i] != 0 ? 1 : 0;
    else if (values[i] < -2147483648.0 || values[i] > 2147483647.0 ||
             values[i] != std::floor(values[i]))
      return Fail("parameter '" + decl.name + "' needs whole numbers");
    else
      decl.defaultInts[i] = static_cast<int>(values[i]);
  }
  return true;
}

// Vertex and pixel programs share one set of names, so a vertexshader and a pixelshader cannot
// both be called Main. The position in file_->programs becomes the index that Resolve gives to
// assignments.
bool Parser::ParseProgram(bool vertex) {
  EffectProgram program;
  program.vertex = vertex;
  if (!ExpectIdentifier(program.name)) return false;
  for (const EffectProgram& other : file_->programs)
    if (other.name == program.name) return Fail("program '" + program.name + "' declared twice");
  if (peeked_) {
    if (Peek().type != TokenType::Symbol || Peek().text != "{") return Fail("expected '{'");
    // Put the look-ahead back: the body is read raw.
    pos_ -= 1;
    peeked_ = false;
  }
  if (!ReadBody(program.source)) return false;
  file_->programs.push_back(std::move(program));
  return true;
}

bool Parser::ParseTechnique() {
  EffectTechnique technique;
  if (!ExpectIdentifier(technique.name)) return false;
  for (const EffectTechnique& other : file_->techniques)
    if (other.name == technique.name)
      return Fail("technique '" + technique.name + "' declared twice");
  // The list is optional. Without it `requirements` stays empty, and MeetsRequirements accepts
  // whatever device it is given.
  if (TakeWord("requires")) {
    do {
      std::string word;
      if (!ExpectIdentifier(word)) return false;
      const std::string lower = Lower(word);
      // The kind is a placeholder until one of the branches below sets it; an unknown word returns
      // before the push.
      EffectRequirement requirement{EffectRequirementKind::Anisotropy, 0};
      // The size test makes characters 3 to 5 exist and limits each half of the version to one
      // digit. vs_1_1 gives 1 and 1, while ps_2_a falls through to the unknown requirement error.
      if ((lower.rfind("vs_", 0) == 0 || lower.rfind("ps_", 0) == 0) && lower.size() == 6 &&
          std::isdigit(static_cast<unsigned char>(lower[3])) && lower[4] == '_' &&
          std::isdigit(static_cast<unsigned char>(lower[5]))) {
        const unsigned major = static_cast<unsigned>(lower[3] - '0'),
                       minor = static_cast<unsigned>(lower[5] - '0');
        requirement.kind = lower[0] == 'v' ? EffectRequirementKind::VertexShader
                                           : EffectRequirementKind::PixelShader;
        requirement.value =
            lower[0] == 'v' ? D3DVS_VERSION(major, minor) : D3DPS_VERSION(major, minor);
      } else if (lower == "textures") {
        double count = 0;
        if (Peek().type != TokenType::Number || !ParseNumber(Take().text, count) || count < 1 ||
            count > 16)
          return Fail("'textures' needs a count from 1 to 16");
        requirement.kind = EffectRequirementKind::Textures;
        requirement.value = static_cast<DWORD>(count);
      } else if (lower == "anisotropy") {
        requirement.kind = EffectRequirementKind::Anisotropy;
      } else if (lower == "cubemaps") {
        requirement.kind = EffectRequirementKind::CubeMaps;
      } else {
        return Fail("unknown requirement '" + word + "'");
      }
      technique.requirements.push_back(requirement);
    } while (TakeSymbol(','));
  }
  if (!ExpectSymbol('{')) return false;
  // Stored before its passes are read, because ParseAssignment takes its indices from the last
  // technique. The local is moved from and must not be used after this. No technique is added
  // until this one is closed, so the reference given to ParsePass stays valid.
  file_->techniques.push_back(std::move(technique));
  while (!TakeSymbol('}')) {
    // Tested first so that a missing '}' gets its own message and not the one about 'pass'.
    if (Peek().type == TokenType::End) return Fail("technique is not closed");
    if (!TakeWord("pass")) return Fail("expected 'pass' but found '" + Peek().text + "'");
    if (!ParsePass(file_->techniques.back())) return false;
  }
  return true;
}

bool Parser::ParsePass(EffectTechnique& technique) {
  EffectPass pass;
  // The name is optional; a pass without one keeps an empty string.
  if (Peek().type == TokenType::Identifier) pass.name = Take().text;
  if (!ExpectSymbol('{')) return false;
  // Stored before its states for the same reason as the technique: passIndex in ParseAssignment is
  // the last pass.
  technique.passes.push_back(std::move(pass));
  while (!TakeSymbol('}')) {
    if (Peek().type == TokenType::End) return Fail("pass is not closed");
    if (!ParseAssignment(technique.passes.back())) return false;
  }
  return true;
}

// Reads one "name[index] = value;" and appends it, so states keep the order in which they were
// written. `pass` must be the last pass of the last technique, since the queued entries take their
// indices from there.
bool Parser::ParseAssignment(EffectPass& pass) {
  const Token nameToken = Take();
  if (nameToken.type != TokenType::Identifier)
    return FailAt(nameToken.line, "expected a state name");
  const StateName* state = FindState(nameToken.text);
  if (!state) return FailAt(nameToken.line, "unknown state '" + nameToken.text + "'");
  EffectStateAssignment assignment;
  assignment.kind = state->kind;
  assignment.valueType = state->valueType;
  assignment.state = state->state;
  const bool indexed = state->kind == EffectStateKind::Stage ||
                       state->kind == EffectStateKind::Sampler ||
                       state->kind == EffectStateKind::Texture;
  // Without brackets the index stays 0, so ColorOp means ColorOp[0].
  if (TakeSymbol('[')) {
    double index = -1;
    if (!indexed) return FailAt(nameToken.line, "state '" + nameToken.text + "' takes no index");
    // Stages run from 0 to 7, samplers and textures from 0 to 15.
    const UINT limit = state->kind == EffectStateKind::Stage ? 8 : 16;
    if (Peek().type != TokenType::Number || !ParseNumber(Take().text, index) || index < 0 ||
        index >= limit || index != std::floor(index))
      return FailAt(nameToken.line, "index of '" + nameToken.text + "' must be from 0 to " +
                                        std::to_string(limit - 1));
    assignment.index = static_cast<UINT>(index);
    if (!ExpectSymbol(']')) return false;
  }
  if (!ExpectSymbol('=')) return false;

  const UINT techniqueIndex = static_cast<UINT>(file_->techniques.size() - 1);
  const UINT passIndex = static_cast<UINT>(file_->techniques.back().passes.size() - 1);
  // The position this assignment gets when it is pushed at the end. Nothing else may be added to
  // pass.states before then, or the queued entry would lead to the wrong state.
  const UINT stateIndex = static_cast<UINT>(pass.states.size());
  if (TakeSymbol('<')) {
    std::string parameter;
    if (!ExpectIdentifier(parameter) || !ExpectSymbol('>')) return false;
    if (state->valueType == EffectValueType::Program)
      return Fail("a program cannot come from a parameter");
    // `parameter` in the assignment stays -1 for now. Whether the type fits can be checked only in
    // Resolve, when the declaration is sure to have been read.
    pendingParameters_.push_back(
        {techniqueIndex, passIndex, stateIndex, parameter, nameToken.line});
  } else if (state->valueType == EffectValueType::Program) {
    std::string program;
    if (!ExpectIdentifier(program)) return false;
    // null queues nothing, so assignment.program keeps its -1 for no program.
    if (Lower(program) != "null")
      pendingPrograms_.push_back({techniqueIndex, passIndex, stateIndex, program, nameToken.line});
  } else if (state->valueType == EffectValueType::Texture) {
    // null leaves `parameter` at -1 and `value` at 0.
    if (!TakeWord("null")) return Fail("texture states take <parameter> or null");
  } else {
    DWORD value = 0;
    // Terms of an Enum state are combined with OR. For other types the loop runs once, and a '|'
    // then fails at the ';' check below.
    do {
      const Token token = Take();
      // FindValue fills this from inside the conditions below, which is why the branches for names
      // have empty bodies.
      DWORD term = 0;
      double number = 0;
      if (token.type == TokenType::Number && ParseNumber(token.text, number)) {
        // Direct3D takes these states as the bits of a float in a DWORD, so 1 is stored as
        // 0x3F800000.
        if (state->valueType == EffectValueType::Float) {
          term = std::bit_cast<DWORD>(static_cast<float>(number));
        } else if (number < -2147483648.0 || number > 4294967295.0 ||
                   number != std::floor(number)) {
          return FailAt(token.line, "state '" + nameToken.text + "' needs a whole number");
        } else {
          // Goes through a signed 64-bit integer because converting a negative double straight to
          // an unsigned type is undefined. -1 becomes 0xFFFFFFFF, the same bits as 4294967295.
          term = static_cast<DWORD>(static_cast<std::int64_t>(number));
        }
      } else if (token.type == TokenType::Identifier &&
                 FindValue(state->values, token.text, term)) {
      } else if (token.type == TokenType::Identifier && state->valueType != EffectValueType::Enum &&
                 FindValue(Table(kBools), token.text, term)) {
      } else {
        return FailAt(token.line,
                      "'" + token.text + "' is not a value of state '" + nameToken.text + "'");
      }
      value |= term;
    } while (state->valueType == EffectValueType::Enum && TakeSymbol('|'));
    assignment.value = value;
  }
  if (!ExpectSymbol(';')) return false;
  pass.states.push_back(assignment);
  return true;
}

// Adds whatever looks like a name. It does not know GLSL, so keywords, swizzles and words in
// comments go in too. Resolve only asks whether a parameter's name is in the set, so an extra word
// matters only if it equals one.
void CollectIdentifiers(const std::string& code, std::set<std::string>& names) {
  std::size_t i = 0;
  while (i < code.size()) {
    const char c = code[i];
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      const std::size_t start = i;
      while (i < code.size() &&
             (std::isalnum(static_cast<unsigned char>(code[i])) || code[i] == '_'))
        ++i;
      names.insert(code.substr(start, i - start));
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      // Swallows a number together with its letters, so that the f of 2.0f or the e5 of 1e5 does
      // not pass for a name.
      while (i < code.size() &&
             (std::isalnum(static_cast<unsigned char>(code[i])) || code[i] == '.'))
        ++i;
    } else {
      ++i;
    }
  }
}

// Links programs, then parameters, then builds the read lists. The last step must come after the
// other two, because it uses the indices they store in the assignments.
bool Parser::Resolve() {
  for (const PendingProgram& pending : pendingPrograms_) {
    EffectStateAssignment& assignment =
        file_->techniques[pending.technique].passes[pending.pass].states[pending.state];
    // Only the two program kinds are queued in pendingPrograms_, so one flag is enough to tell
    // them apart.
    const bool wantVertex = assignment.kind == EffectStateKind::VertexProgram;
    // ParseProgram refuses duplicates, so at most one program matches and the loop need not stop
    // early.
    int found = -1;
    for (std::size_t i = 0; i < file_->programs.size(); ++i)
      if (file_->programs[i].name == pending.name) found = static_cast<int>(i);
    if (found < 0) return FailAt(pending.line, "unknown program '" + pending.name + "'");
    if (file_->programs[static_cast<std::size_t>(found)].vertex != wantVertex)
      return FailAt(pending.line, "program '" + pending.name + "' is not a " +
                                      (wantVertex ? "vertex" : "pixel") + " shader");
    assignment.program = found;
  }
  for (const PendingParameter& pending : pendingParameters_) {
    EffectStateAssignment& assignment =
        file_->techniques[pending.technique].passes[pending.pass].states[pending.state];
    const int found = file_->FindParameter(pending.name);
    if (found < 0) return FailAt(pending.line, "unknown parameter '" + pending.name + "'");
    const EffectParameterDecl& decl = file_->parameters[static_cast<std::size_t>(found)];
    const bool wantTexture = assignment.valueType == EffectValueType::Texture;
    // A colour state may read a float3 or float4 as well as a scalar. The same float4 on ZFunc is
    // refused, and so is an array on either, even an array of scalars.
    const bool colourVector = assignment.valueType == EffectValueType::Colour &&
                              decl.type == D3DXPT_FLOAT && decl.rows == 1 &&
                              (decl.columns == 4 || decl.columns == 3) && decl.elements == 0;
    const bool scalar = decl.cls == D3DXPC_SCALAR && decl.elements == 0;
    if (wantTexture != decl.IsTexture() || (!wantTexture && !scalar && !colourVector))
      return FailAt(pending.line, "parameter '" + pending.name + "' does not fit its state");
    assignment.parameter = found;
  }
  // What each pass reads.
  std::set<std::string> common;
  CollectIdentifiers(file_->commonCode, common);
  for (EffectTechnique& technique : file_->techniques) {
    for (EffectPass& pass : technique.passes) {
      // Starts from the words of the shared code, so a parameter named in a glsl block counts as
      // read by each pass, even one that sets no program.
      std::set<std::string> names = common;
      // A set, so a parameter named in several places is listed once and the indices come out in
      // ascending order, as readParameters requires.
      std::set<UINT> read;
      // If a pass sets the same kind of program twice, the later assignment wins, and a later null
      // puts the index back to -1.
      for (const EffectStateAssignment& assignment : pass.states) {
        if (assignment.kind == EffectStateKind::VertexProgram)
          pass.vertexProgram = assignment.program;
        if (assignment.kind == EffectStateKind::PixelProgram)
          pass.pixelProgram = assignment.program;
        if (assignment.parameter >= 0) read.insert(static_cast<UINT>(assignment.parameter));
      }
      if (pass.vertexProgram >= 0)
        CollectIdentifiers(file_->programs[static_cast<std::size_t>(pass.vertexProgram)].source,
                           names);
      if (pass.pixelProgram >= 0)
        CollectIdentifiers(file_->programs[static_cast<std::size_t>(pass.pixelProgram)].source,
                           names);
      // With neither a program nor shared code `names` is empty, so the search is skipped and only
      // the parameters named in state assignments remain.
      if (pass.vertexProgram >= 0 || pass.pixelProgram >= 0 || !file_->commonCode.empty()) {
        for (std::size_t i = 0; i < file_->parameters.size(); ++i)
          if (names.count(file_->parameters[i].name)) read.insert(static_cast<UINT>(i));
      }
      pass.readParameters.assign(read.begin(), read.end());
    }
  }
  return true;
}

}  // namespace

// Linear search for an exact match, giving the index or -1. During the parse it sees only the
// parameters read so far, which is what makes it work as the duplicate check in ParseParameter.
int EffectFile::FindParameter(std::string_view name) const {
  for (std::size_t i = 0; i < parameters.size(); ++i)
    if (parameters[i].name == name) return static_cast<int>(i);
  return -1;
}

bool ParseEffectFile(const char* text, std::size_t length, EffectFile& out, std::string& error) {
  // Null with a length is refused before `out` is touched. Null with length 0 counts as an empty
  // file and succeeds.
  if (!text && length > 0) {
    error = "line 1: no text";
    return false;
  }
  // The Parser goes by the length, so the text needs no terminating zero.
  Parser parser(text ? text : "", length);
  return parser.Parse(out, error);
}

// The requirements are joined by "and": the first one not met gives false, and an empty list gives
// true.
bool MeetsRequirements(const EffectTechnique& technique, const D3DCAPS9& caps) {
  for (const EffectRequirement& requirement : technique.requirements) {
    switch (requirement.kind) {
      case EffectRequirementKind::VertexShader:
        // The low 16 bits hold major * 256 + minor, so a plain comparison orders versions: a
        // device at 1.1 has 0x0101 and fails vs_2_0 at 0x0200, while 3.0 at 0x0300 passes. The
        // upper half marks the kind of shader and is masked off.
        if ((caps.VertexShaderVersion & 0xFFFFu) < (requirement.value & 0xFFFFu)) return false;
        break;
      case EffectRequirementKind::PixelShader:
        if ((caps.PixelShaderVersion & 0xFFFFu) < (requirement.value & 0xFFFFu)) return false;
        break;
      case EffectRequirementKind::Textures:
        if (caps.MaxSimultaneousTextures < requirement.value) return false;
        break;
      case EffectRequirementKind::Anisotropy:
        // A maximum of 1 means no anisotropic filtering, so the device must report at least 2.
        if (caps.MaxAnisotropy <= 1) return false;
        break;
      case EffectRequirementKind::CubeMaps:
        if (!(caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP)) return false;
        break;
    }
  }
  return true;
}

}  // namespace platform::gfx

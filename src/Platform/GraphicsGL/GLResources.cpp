/*
 * Keeps GL objects in step with Direct3D textures, surfaces and buffers, and binds them for
 * drawing and reading. Each resource carries its GL data in backendData, made on creation or on
 * first use. CPU writes to ordinary textures and buffers are only marked as dirty, by level or by
 * byte range, and uploaded when the resource is next bound for a draw. Render targets work the
 * other way round: the GL image holds the current contents, a lock reads it back and an unlock
 * writes it out at once. Bindings go through a shared cache that must be told before a GL name is
 * deleted.
 */
#include "Platform/GraphicsGL/GLDevice.h"

#include "Platform/Graphics/PixelFormat.h"

#include <algorithm>
#include <cstring>

namespace platform::gfx::gl {

// Gives the sample count for GL, limited to what the device supports; 0 means not multisampled.
// For the non-maskable type the quality level selects it: quality 0 gives 2 samples, 1 gives 4 and
// 3 gives 8.
GLsizei OpenGLBackend::SamplesOf(const Surface& surface) const {
  D3DSURFACE_DESC desc;
  const_cast<Surface&>(surface).GetDesc(&desc);
  GLsizei samples = 0;
  if (desc.MultiSampleType == D3DMULTISAMPLE_NONMASKABLE)
    samples = static_cast<GLsizei>(2 * (desc.MultiSampleQuality + 1));
  else if (desc.MultiSampleType >= D3DMULTISAMPLE_2_SAMPLES)
    samples = static_cast<GLsizei>(desc.MultiSampleType);
  return std::min<GLsizei>(samples, maxSamples_);
}

// Storage of a render target or depth surface that is not a texture level: a texture when it can
// be sampled from or written through a lock, a renderbuffer when multisampled or depth.
void OpenGLBackend::CreateSurfaceStorage(Surface& surface) {
  // A texture level uses its container's storage and needs none of its own. A surface that already
  // has storage is left alone, so this can be called before every use.
  if (surface.Container() || surface.backendData) return;
  auto data = std::make_unique<GLSurface>();
  const GLsizei samples = SamplesOf(surface);
  const auto width = static_cast<GLsizei>(surface.Width());
  const auto height = static_cast<GLsizei>(surface.Height());
  const GLenum depthFormat = DepthFormatOf(surface.Format());
  if (depthFormat || samples > 1) {
    const GLenum internal =
        depthFormat ? depthFormat : TextureFormatOf(surface.Format()).internalFormat;
    gl_.GenRenderbuffers(1, &data->renderbuffer);
    gl_.BindRenderbuffer(GL_RENDERBUFFER, data->renderbuffer);
    if (samples > 1)
      gl_.RenderbufferStorageMultisample(GL_RENDERBUFFER, samples, internal ? internal : GL_RGBA8,
                                         width, height);
    else
      gl_.RenderbufferStorage(GL_RENDERBUFFER, internal, width, height);
  } else {
    TextureFormat format = TextureFormatOf(surface.Format());
    // GL cannot render into compressed formats, so these and unsupported ones are stored as 32-bit
    // colour.
    if (!format.supported || format.compressed) format = TextureFormatOf(D3DFMT_A8R8G8B8);
    gl_.GenTextures(1, &data->texture);
    cache_.BindForUpload(GL_TEXTURE_2D, data->texture);
    gl_.TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format.internalFormat), width, height, 0,
                   format.format, format.type, nullptr);
    // There is just one level. With GL's default maximum level the texture would count as
    // incomplete under a mipmapping filter.
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl_.TexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, format.swizzle);
  }
  surface.backendData = std::move(data);
}

// Describes where a surface's image lives in GL, creating the storage of a standalone surface if
// needed. When there is no GL image, the result has the serial but no names, and Attach then
// empties the attachment point.
Attachment OpenGLBackend::AttachmentOf(Surface& surface) {
  Attachment out;
  out.serial = surface.Serial();
  if (ResourceObject* container = surface.Container()) {
    auto* texture = dynamic_cast<GLTexture*>(container->backendData.get());
    if (!texture || !texture->name) return out;
    out.texture = texture->name;
    // The six cube face targets are consecutive values in the order of Direct3D's faces, so face 2
    // gives the positive Y target.
    out.textureTarget = texture->target == GL_TEXTURE_CUBE_MAP
                            ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + surface.face
                            : GL_TEXTURE_2D;
    out.level = static_cast<GLint>(surface.level);
    out.valid = true;
    return out;
  }
  CreateSurfaceStorage(surface);
  auto* data = dynamic_cast<GLSurface*>(surface.backendData.get());
  if (!data) return out;
  out.texture = data->texture;
  out.renderbuffer = data->renderbuffer;
  out.valid = true;
  return out;
}

// A renderbuffer takes precedence over a texture. With neither, the point is detached, which is
// how a missing colour or depth target is expressed.
void OpenGLBackend::Attach(GLenum target, GLenum point, const Attachment& attachment) {
  if (attachment.renderbuffer)
    gl_.FramebufferRenderbuffer(target, point, GL_RENDERBUFFER, attachment.renderbuffer);
  else if (attachment.texture)
    gl_.FramebufferTexture2D(target, point, attachment.textureTarget, attachment.texture,
                             attachment.level);
  else
    gl_.FramebufferRenderbuffer(target, point, GL_RENDERBUFFER, 0);
}

// Points the draw framebuffer at the wanted targets and returns whether GL can draw to it. Only
// attachments that differ from the last call are changed. Either pointer may be null.
bool OpenGLBackend::BindDrawTargets(Surface* color, Surface* depth) {
  cache_.BindDrawFramebuffer(drawFramebuffer_);
  const Attachment colorWanted = color ? AttachmentOf(*color) : Attachment{};
  const Attachment depthWanted = depth ? AttachmentOf(*depth) : Attachment{};
  bool changed = false;
  // GL may reuse the name of a deleted object, so equal names alone do not prove that it is the
  // same image. The serial tells them apart.
  if (colorWanted.serial != colorAttached_.serial ||
      colorWanted.texture != colorAttached_.texture ||
      colorWanted.renderbuffer != colorAttached_.renderbuffer) {
    Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, colorWanted);
    colorAttached_ = colorWanted;
    changed = true;
  }
  const GLenum point =
      depth && HasStencil(depth->Format()) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
  if (depthWanted.serial != depthAttached_.serial ||
      depthWanted.renderbuffer != depthAttached_.renderbuffer || point != depthAttachPoint_) {
    // Empties both depth and stencil before attaching. Otherwise, going from a surface with
    // stencil to one without would leave the old stencil image attached beside the new depth
    // image.
    gl_.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                0);
    Attach(GL_DRAW_FRAMEBUFFER, point, depthWanted);
    depthAttached_ = depthWanted;
    depthAttachPoint_ = point;
    changed = true;
  }
  // The completeness check is made only after a change; in between, the last answer remains valid.
  if (changed)
    framebufferComplete_ =
        gl_.CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  return framebufferComplete_;
}

void OpenGLBackend::BindRead(Surface& surface) {
  cache_.BindReadFramebuffer(readFramebuffer_);
  const Attachment attachment = AttachmentOf(surface);
  const bool depth = IsDepthFormat(surface.Format());
  // Only one kind of image is read at a time; the other attachment points are emptied.
  gl_.FramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
  gl_.FramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
  if (depth)
    Attach(GL_READ_FRAMEBUFFER,
           HasStencil(surface.Format()) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
           attachment);
  else
    Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, attachment);
  // For a depth read the colour point is empty, and a read buffer that names an empty point can
  // make the framebuffer incomplete.
  gl_.ReadBuffer(depth ? GL_NONE : GL_COLOR_ATTACHMENT0);
}

// A lock of a render target reads back what was drawn into the surface's CPU copy.
void OpenGLBackend::ReadSurface(Surface& surface) {
  // Depth, compressed and multisampled surfaces are not read back, and their CPU copy stays as it
  // was. ReadPixels cannot read a multisampled framebuffer directly.
  const TextureFormat format = TextureFormatOf(surface.Format());
  if (!format.supported || format.compressed || IsDepthFormat(surface.Format()) ||
      SamplesOf(surface) > 1)
    return;
  const UINT bytesPerPixel = DescribeFormat(surface.Format()).blockBytes;
  if (bytesPerPixel == 0 || surface.Bits().empty()) return;
  BindRead(surface);
  // The row length is given in pixels while the pitch is in bytes: a pitch of 1024 with 4 bytes
  // per pixel gives 256. It is reset to 0 afterwards because it is context state and would skew
  // later reads.
  gl_.PixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(surface.Pitch() / bytesPerPixel));
  gl_.ReadPixels(0, 0, static_cast<GLsizei>(surface.Width()),
                 static_cast<GLsizei>(surface.Height()), format.format, format.type,
                 surface.Bits().data());
  gl_.PixelStorei(GL_PACK_ROW_LENGTH, 0);
}

// Bytes written into a render target through a lock go back into its texture.
void OpenGLBackend::WriteSurface(Surface& surface) {
  // Only surfaces stored as a texture can be written. One backed by a renderbuffer has no texture
  // name and is left unchanged.
  auto* data = dynamic_cast<GLSurface*>(surface.backendData.get());
  const TextureFormat format = TextureFormatOf(surface.Format());
  if (!data || !data->texture || !format.supported || format.compressed) return;
  const UINT bytesPerPixel = DescribeFormat(surface.Format()).blockBytes;
  if (bytesPerPixel == 0) return;
  cache_.BindForUpload(GL_TEXTURE_2D, data->texture);
  gl_.PixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(surface.Pitch() / bytesPerPixel));
  gl_.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(surface.Width()),
                    static_cast<GLsizei>(surface.Height()), format.format, format.type,
                    surface.Bits().data());
  gl_.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// ---------------------------------------------------------------------------------------------
// Resources

void OpenGLBackend::ResourceCreated(ResourceObject& resource) {
  // Without a current context nothing is created here. The functions that use textures, buffers
  // and standalone surfaces make the missing data on first use.
  if (!MakeCurrent()) return;
  switch (resource.Type()) {
    case D3DRTYPE_TEXTURE:
      if (auto* texture = dynamic_cast<Texture*>(&resource))
        CreateTextureStorage(resource, texture->Store());
      break;
    case D3DRTYPE_CUBETEXTURE:
      if (auto* cube = dynamic_cast<CubeTexture*>(&resource))
        CreateTextureStorage(resource, cube->Store());
      break;
    case D3DRTYPE_VERTEXBUFFER:
    case D3DRTYPE_INDEXBUFFER:
      // Only the bookkeeping is made now. The GL buffer itself is generated and filled by
      // UploadBuffer, when a draw first needs it.
      resource.backendData = std::make_unique<GLBuffer>();
      break;
    case D3DRTYPE_SURFACE:
      if (auto* surface = dynamic_cast<Surface*>(&resource)) CreateSurfaceStorage(*surface);
      break;
    default:
      break;
  }
}

void OpenGLBackend::ResourceDestroyed(ResourceObject& resource) {
  if (!resource.backendData || !MakeCurrent()) return;
  if (auto* texture = dynamic_cast<GLTexture*>(resource.backendData.get())) {
    // The cache has to forget the name along with the deletion. GL may give the same name to the
    // next texture, which the cache would then take for already bound.
    cache_.ForgetTexture(texture->name);
    gl_.DeleteTextures(1, &texture->name);
  } else if (auto* buffer = dynamic_cast<GLBuffer*>(resource.backendData.get())) {
    if (buffer->name) {
      cache_.ForgetBuffer(buffer->name);
      gl_.DeleteBuffers(1, &buffer->name);
    }
    // The attribute pointers refer to the deleted buffer. Clearing the record makes the next draw
    // set them again, even if a new buffer gets the same name.
    if (vertexInput_.buffer == buffer->name) vertexInput_ = VertexInputCache{};
  } else if (auto* surface = dynamic_cast<GLSurface*>(resource.backendData.get())) {
    if (surface->texture) {
      cache_.ForgetTexture(surface->texture);
      gl_.DeleteTextures(1, &surface->texture);
    }
    if (surface->renderbuffer) gl_.DeleteRenderbuffers(1, &surface->renderbuffer);
  }
  // Attachments name resources by serial; a deleted one is never matched again.
  if (colorAttached_.serial == resource.Serial()) ForgetAttachment(colorAttached_);
  if (depthAttached_.serial == resource.Serial()) ForgetAttachment(depthAttached_);
  resource.backendData.reset();
}

// Runs when a resource is locked. A render-target surface is read back so the application sees
// what was drawn; for a buffer the locked range is noted, and UploadBuffer sends it later.
void OpenGLBackend::ResourceLocked(ResourceObject& resource, Surface* surface, UINT offset,
                                   UINT size, DWORD flags) {
  if (surface) {
    if ((surface->Usage() & D3DUSAGE_RENDERTARGET) && MakeCurrent()) ReadSurface(*surface);
    return;
  }
  auto* buffer = dynamic_cast<GLBuffer*>(resource.backendData.get());
  // Indices written through a read-only lock still reach the copy the draw checks were made
  // against; vertices so written are only wrong, never unsafe.
  if (!buffer || ((flags & D3DLOCK_READONLY) && resource.Type() != D3DRTYPE_INDEXBUFFER)) return;
  // After a discard the old contents no longer matter, so the whole buffer is replaced and the
  // range need not be tracked.
  if (flags & D3DLOCK_DISCARD) {
    buffer->wholeDirty = true;
    return;
  }
  // Equal ends mean an empty range. Otherwise the range grows to span both locks: 0 to 64 and then
  // 128 to 192 become 0 to 192, including the untouched bytes between, which are sent again
  // unchanged.
  if (buffer->dirtyBegin == buffer->dirtyEnd) {
    buffer->dirtyBegin = offset;
    buffer->dirtyEnd = offset + size;
  } else {
    buffer->dirtyBegin = std::min(buffer->dirtyBegin, offset);
    buffer->dirtyEnd = std::max(buffer->dirtyEnd, offset + size);
  }
}

void OpenGLBackend::ResourceUpdated(ResourceObject& resource, Surface* surface) {
  if (!surface) return;  // buffers keep the range their lock marked
  if (auto* texture = dynamic_cast<GLTexture*>(resource.backendData.get())) {
    // The flags hold all levels of face 0, then those of face 1 and so on. A cube texture with 24
    // flags has 24 / 6 = 4 levels, and face 2, level 1 is entry 2 * 4 + 1 = 9.
    const std::size_t levels =
        texture->dirty.size() / (texture->target == GL_TEXTURE_CUBE_MAP ? 6 : 1);
    const std::size_t index = static_cast<std::size_t>(surface->face) * levels + surface->level;
    if (texture->renderTarget) {
      // A render-target texture keeps what was drawn; written bytes go straight in.
      if (!MakeCurrent()) return;
      const GLenum target = texture->target == GL_TEXTURE_CUBE_MAP
                                ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + surface->face
                                : GL_TEXTURE_2D;
      const UINT bytesPerPixel = DescribeFormat(surface->Format()).blockBytes;
      if (texture->format.compressed || bytesPerPixel == 0) return;
      cache_.BindForUpload(texture->target, texture->name);
      gl_.PixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(surface->Pitch() / bytesPerPixel));
      gl_.TexSubImage2D(target, static_cast<GLint>(surface->level), 0, 0,
                        static_cast<GLsizei>(surface->Width()),
                        static_cast<GLsizei>(surface->Height()), texture->format.format,
                        texture->format.type, surface->Bits().data());
      gl_.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      return;
    }
    // Only the flag is set. The upload waits for UploadDirtyLevels, so several writes between two
    // draws cost one transfer per level.
    if (index < texture->dirty.size()) texture->dirty[index] = 1;
  } else if ((surface->Usage() & D3DUSAGE_RENDERTARGET) && MakeCurrent()) {
    WriteSurface(*surface);
  }
}

// Creates the GL texture for a store and picks the format its data will have in GL. The face and
// level counts fix the size of the dirty flags, which other functions index by face * levels +
// level.
void OpenGLBackend::CreateTextureStorage(ResourceObject& resource, const TextureStore& store) {
  auto data = std::make_unique<GLTexture>();
  data->target = store.faces == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
  data->renderTarget = (resource.Usage() & D3DUSAGE_RENDERTARGET) != 0;
  data->format = TextureFormatOf(store.format);
  if (!data->format.supported) data->format = TextureFormatOf(D3DFMT_A8R8G8B8);
  // Without S3TC support, or for a render target, compressed data is unpacked on the CPU and the
  // texture is plain 32-bit colour. format then describes the GL side and no longer the surface's
  // own bytes.
  if (data->format.compressed && (!s3tc_ || data->renderTarget)) {
    data->decodeOnCpu = true;
    data->format = TextureFormatOf(D3DFMT_A8R8G8B8);
  }
  // Ordinary textures start with every level dirty, so the first bind uploads all of them. A
  // render target starts clean, since its contents come from drawing.
  data->dirty.assign(static_cast<std::size_t>(store.faces) * store.levels,
                     data->renderTarget ? 0 : 1);
  gl_.GenTextures(1, &data->name);
  cache_.BindForUpload(data->target, data->name);
  gl_.TexParameteri(data->target, GL_TEXTURE_BASE_LEVEL, 0);
  // GL expects a chain down to 1 x 1 unless told where it ends. Without this limit a texture with
  // fewer levels would be incomplete when sampled with mipmaps.
  gl_.TexParameteri(data->target, GL_TEXTURE_MAX_LEVEL,
                    static_cast<GLint>(store.levels ? store.levels - 1 : 0));
  gl_.TexParameteriv(data->target, GL_TEXTURE_SWIZZLE_RGBA, data->format.swizzle);
  // Compressed levels are not allocated here. CompressedTexImage2D defines each one together with
  // its data in UploadDirtyLevels.
  if (!data->format.compressed) {
    // Every level exists from the start, so that a render target or a partly written chain is
    // complete.
    for (UINT face = 0; face < store.faces; ++face) {
      for (UINT level = 0; level < store.levels; ++level) {
        const Surface* surface = store.At(face, level);
        const GLenum target = data->target == GL_TEXTURE_CUBE_MAP
                                  ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face
                                  : GL_TEXTURE_2D;
        gl_.TexImage2D(
            target, static_cast<GLint>(level), static_cast<GLint>(data->format.internalFormat),
            static_cast<GLsizei>(surface->Width()), static_cast<GLsizei>(surface->Height()), 0,
            data->format.format, data->format.type, nullptr);
      }
    }
  }
  resource.backendData = std::move(data);
}

void OpenGLBackend::UploadDirtyLevels(GLTexture& data, const TextureStore& store) {
  bool bound = false;
  for (UINT face = 0; face < store.faces; ++face) {
    for (UINT level = 0; level < store.levels; ++level) {
      std::uint8_t& dirty = data.dirty[static_cast<std::size_t>(face) * store.levels + level];
      if (!dirty) continue;
      // Cleared before the checks, so a level that has no bytes or cannot be decoded is not tried
      // again at each bind, only after the next write.
      dirty = 0;
      const Surface* surface = store.At(face, level);
      if (!surface || surface->Bits().empty()) continue;
      // Binds at the first level that has something to send. A texture without changes passes
      // through without a GL call.
      if (!bound) {
        cache_.BindForUpload(data.target, data.name);
        bound = true;
      }
      const GLenum target = data.target == GL_TEXTURE_CUBE_MAP
                                ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face
                                : GL_TEXTURE_2D;
      const auto width = static_cast<GLsizei>(surface->Width());
      const auto height = static_cast<GLsizei>(surface->Height());
      // This call defines the level anew with its size and format, so it serves for the first
      // upload as well as for later ones.
      if (data.format.compressed) {
        gl_.CompressedTexImage2D(target, static_cast<GLint>(level), data.format.internalFormat,
                                 width, height, 0, static_cast<GLsizei>(surface->Bits().size()),
                                 surface->Bits().data());
      } else if (data.decodeOnCpu) {
        // One element per pixel and no padding between rows, so no row length is set here. That
        // relies on the other uploads resetting GL_UNPACK_ROW_LENGTH to 0.
        scratchPixels_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        if (!DecodeToArgb(surface->Format(), surface->Bits().data(), surface->Pitch(),
                          surface->Width(), surface->Height(), scratchPixels_.data()))
          continue;
        gl_.TexSubImage2D(target, static_cast<GLint>(level), 0, 0, width, height, GL_BGRA,
                          GL_UNSIGNED_BYTE, scratchPixels_.data());
      } else {
        const UINT bytesPerPixel = DescribeFormat(surface->Format()).blockBytes;
        if (bytesPerPixel == 0) continue;
        gl_.PixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(surface->Pitch() / bytesPerPixel));
        gl_.TexSubImage2D(target, static_cast<GLint>(level), 0, 0, width, height,
                          data.format.format, data.format.type, surface->Bits().data());
        gl_.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      }
    }
  }
}

// Fetches the GL data and the CPU-side store of a texture, creating the GL part if it does not
// exist yet. Returns null for a null texture or one without a store or resource object.
GLTexture* OpenGLBackend::TextureData(IDirect3DBaseTexture9* texture, const TextureStore*& store) {
  store = texture ? TextureStoreOf(texture) : nullptr;
  ResourceObject* object = texture ? ResourceOf(texture) : nullptr;
  if (!store || !object) return nullptr;
  if (!object->backendData) CreateTextureStorage(*object, *store);
  return dynamic_cast<GLTexture*>(object->backendData.get());
}

// Brings one sampler object in line with the Direct3D states. The states last applied are
// remembered per sampler and an equal set returns at once. samplerKnown_ forces the first pass,
// when the remembered values do not yet describe the GL object.
void OpenGLBackend::ApplySampler(UINT unit, const DWORD* states) {
  auto& known = samplerStates_[unit];
  if (samplerKnown_[unit] && std::equal(known.begin(), known.end(), states)) return;
  samplerKnown_[unit] = true;
  std::copy(states, states + kSamplerStateCount, known.begin());
  const GLuint sampler = samplers_[unit];
  gl_.SamplerParameteri(sampler, GL_TEXTURE_WRAP_S,
                        AddressMode(states[D3DSAMP_ADDRESSU], mirrorClamp_));
  gl_.SamplerParameteri(sampler, GL_TEXTURE_WRAP_T,
                        AddressMode(states[D3DSAMP_ADDRESSV], mirrorClamp_));
  gl_.SamplerParameteri(sampler, GL_TEXTURE_WRAP_R,
                        AddressMode(states[D3DSAMP_ADDRESSW], mirrorClamp_));
  float border[4];
  ColorToFloats(states[D3DSAMP_BORDERCOLOR], border);
  gl_.SamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
  gl_.SamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                        Linear(states[D3DSAMP_MAGFILTER]) ? GL_LINEAR : GL_NEAREST);
  gl_.SamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER,
                        MinFilter(states[D3DSAMP_MINFILTER], states[D3DSAMP_MIPFILTER]));
  // The bias is a float stored as bits in a DWORD state, so it is reinterpreted rather than
  // converted.
  gl_.SamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, AsFloat(states[D3DSAMP_MIPMAPLODBIAS]));
  if (maxAnisotropy_ > 1.0f) {
    const bool anisotropic = states[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC ||
                             states[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
    // GL rejects an anisotropy below 1, and the upper bound is the device's limit. With a limit of
    // 8, a state of 16 becomes 8 and a state of 0 becomes 1. Other filters use 1, which turns it
    // off again.
    const float amount = anisotropic ? std::clamp(static_cast<float>(states[D3DSAMP_MAXANISOTROPY]),
                                                  1.0f, maxAnisotropy_)
                                     : 1.0f;
    gl_.SamplerParameterf(sampler, kMaxAnisotropyParameter, amount);
  }
}

// Makes a texture ready on a unit: pending uploads first, then the base level, then the texture
// and its sampler. Without usable texture data the unit's 2D binding is cleared and the result is
// false. samplerStates must hold kSamplerStateCount values.
bool OpenGLBackend::BindTexture(UINT unit, IDirect3DBaseTexture9* texture,
                                const DWORD* samplerStates, UINT samplerIndex) {
  const TextureStore* store = nullptr;
  GLTexture* data = TextureData(texture, store);
  if (!data) {
    cache_.BindTexture(unit, GL_TEXTURE_2D, 0);
    return false;
  }
  if (!data->renderTarget) UploadDirtyLevels(*data, *store);
  // The texture's LOD and the sampler's most detailed level both start the chain further down.
  const DWORD skip = std::max<DWORD>(store->lod, samplerStates[D3DSAMP_MAXMIPLEVEL]);
  // The larger skip wins, limited to the last existing level. A LOD of 1 and a sampler level of 3
  // give 3 in a chain of six levels, but 1 in a chain of two.
  const GLint base =
      static_cast<GLint>(std::min<DWORD>(skip, store->levels ? store->levels - 1 : 0));
  // The base level belongs to the texture and not to the sampler object, so it applies on every
  // unit the texture is bound to. The last value is remembered to avoid needless calls.
  if (base != data->baseLevel) {
    cache_.BindForUpload(data->target, data->name);
    gl_.TexParameteri(data->target, GL_TEXTURE_BASE_LEVEL, base);
    data->baseLevel = base;
  }
  cache_.BindTexture(unit, data->target, data->name);
  ApplySampler(samplerIndex, samplerStates);
  cache_.BindSampler(unit, samplers_[samplerIndex]);
  return true;
}

// Brings the GL buffer up to date with the CPU bytes and returns its name, or 0 if the resource
// holds another kind of data. Call it before drawing from the buffer, as locks only mark ranges.
GLuint OpenGLBackend::UploadBuffer(ResourceObject& resource, const ByteBlock& bytes) {
  if (!resource.backendData) resource.backendData = std::make_unique<GLBuffer>();
  auto* buffer = dynamic_cast<GLBuffer*>(resource.backendData.get());
  if (!buffer) return 0;
  if (!buffer->name) gl_.GenBuffers(1, &buffer->name);
  const GLenum usage = (resource.Usage() & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
  if (!buffer->allocated || buffer->wholeDirty) {
    // Index data goes through GL_ARRAY_BUFFER too. A buffer object is not tied to one target, and
    // binding to the element array target would change the current vertex array object. BufferData
    // replaces the storage, so draws still using the old contents need not be waited for.
    cache_.BindBuffer(GL_ARRAY_BUFFER, buffer->name);
    gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes.size()), bytes.data(), usage);
    buffer->allocated = true;
  } else if (buffer->dirtyEnd > buffer->dirtyBegin) {
    // The noted range may reach past the end of the data, so it is cut off. With 100 bytes and a
    // range of 80 to 120, the 20 bytes from 80 are sent; a range that starts beyond the end sends
    // nothing.
    const UINT end = std::min<UINT>(buffer->dirtyEnd, static_cast<UINT>(bytes.size()));
    cache_.BindBuffer(GL_ARRAY_BUFFER, buffer->name);
    if (end > buffer->dirtyBegin)
      gl_.BufferSubData(GL_ARRAY_BUFFER, buffer->dirtyBegin, end - buffer->dirtyBegin,
                        bytes.data() + buffer->dirtyBegin);
  }
  buffer->wholeDirty = false;
  buffer->dirtyBegin = buffer->dirtyEnd = 0;
  return buffer->name;
}

// Points the vertex attributes at a buffer, unless buffer, offset, stride and format are those of
// the last call. currentFvf_ stands in for the layout in that comparison, so the layout passed in
// has to be the one that belongs to it.
void OpenGLBackend::SetVertexInput(const VertexLayout& layout, GLuint buffer, std::size_t offset,
                                   UINT stride) {
  if (vertexInput_.buffer == buffer && vertexInput_.offset == offset &&
      vertexInput_.stride == stride && vertexInput_.signature == currentFvf_)
    return;
  vertexInput_ = VertexInputCache{buffer, offset, stride, currentFvf_};
  // VertexAttribPointer records the buffer bound to GL_ARRAY_BUFFER at the time of the call, so
  // this must come before the pointers are set.
  cache_.BindBuffer(GL_ARRAY_BUFFER, buffer);
  auto pointer = [&](GLuint location, int at, GLint size, GLenum type, GLboolean normalised) {
    // A negative offset marks an element the vertex lacks. Its array is switched off, or GL would
    // go on fetching from the pointer of an earlier layout.
    if (at < 0) {
      gl_.DisableVertexAttribArray(location);
      return;
    }
    // With a buffer bound, the pointer argument is a byte offset into it: vertices starting at 240
    // with the normal at 12 give 252.
    gl_.EnableVertexAttribArray(location);
    gl_.VertexAttribPointer(location, size, type, normalised, static_cast<GLsizei>(stride),
                            reinterpret_cast<const void*>(offset + static_cast<std::size_t>(at)));
  };
  pointer(kAttribPosition, 0, layout.positionSize, GL_FLOAT, GL_FALSE);
  pointer(kAttribNormal, layout.normal, 3, GL_FLOAT, GL_FALSE);
  // D3DCOLOR is B, G, R, A in memory.
  pointer(kAttribDiffuse, layout.diffuse, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE);
  // GL allows GL_BGRA in place of a component count only for normalised data, so the last argument
  // has to stay GL_TRUE.
  pointer(kAttribSpecular, layout.specular, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE);
  // Goes through all sets and not just those in the layout, so that sets used by an earlier,
  // larger vertex format are disabled. Each set is read as two floats.
  for (UINT i = 0; i < kTexCoordSets; ++i)
    pointer(kAttribTexCoord0 + i, i < layout.texCoordCount ? layout.texCoords[i] : -1, 2, GL_FLOAT,
            GL_FALSE);
}

}  // namespace platform::gfx::gl

// The volume cloud: a soft cloud texture blended by the vertex colours. Loaded with every sky and
// not drawn.
texture tex0;

pixelshader VolumeCloudPS {
  void main() { out_Color = texture(tex0, ff_TexCoord0.xy) * ff_Diffuse; }
}

technique VolumeCloud {
  pass P0 {
    Lighting = false;
    FogEnable = false;
    ZEnable = false;
    ZWriteEnable = false;
    CullMode = None;
    AlphaBlendEnable = true;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    Texture[0] = <tex0>;
    PixelShader = VolumeCloudPS;
  }
}

// A sky object (the sun, the moon): colour from its texture, only the alpha from the vertices,
// which the weather dims.
texture tex0;

pixelshader SkyObjectPS {
  void main() {
    vec4 texel = texture(tex0, ff_TexCoord0.xy);
    out_Color = vec4(texel.rgb, texel.a * ff_Diffuse.a);
  }
}

technique SkyObject {
  pass P0 {
    Lighting = false;
    FogEnable = false;
    ZEnable = false;
    ZWriteEnable = false;
    CullMode = None;
    AlphaBlendEnable = true;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    AddressU[0] = Clamp;
    AddressV[0] = Clamp;
    MinFilter[0] = Linear;
    MagFilter[0] = Linear;
    MipFilter[0] = Linear;
    Texture[0] = <tex0>;
    PixelShader = SkyObjectPS;
  }
}

// A glowing sky object: as sky_object.fx, added to the sky instead of blended over it.
texture tex0;

pixelshader SkyGlowPS {
  void main() {
    vec4 texel = texture(tex0, ff_TexCoord0.xy);
    out_Color = vec4(texel.rgb, texel.a * ff_Diffuse.a);
  }
}

technique SkyGlow {
  pass P0 {
    Lighting = false;
    FogEnable = false;
    ZEnable = false;
    ZWriteEnable = false;
    CullMode = None;
    AlphaBlendEnable = true;
    SrcBlend = SrcAlpha;
    DestBlend = One;
    AddressU[0] = Clamp;
    AddressV[0] = Clamp;
    MinFilter[0] = Linear;
    MagFilter[0] = Linear;
    MipFilter[0] = Linear;
    Texture[0] = <tex0>;
    PixelShader = SkyGlowPS;
  }
}

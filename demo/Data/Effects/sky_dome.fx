// The sky dome: the dome texture times the vertex colours, whose alpha is the key's dome alpha.
// Positions go through the device transforms the frame set (the sky view and projection).
texture tex0;

pixelshader SkyDomePS {
  void main() { out_Color = texture(tex0, ff_TexCoord0.xy) * ff_Diffuse; }
}

technique SkyDome {
  pass P0 {
    Lighting = false;
    FogEnable = false;
    ZEnable = false;
    ZWriteEnable = false;
    CullMode = None;
    AlphaBlendEnable = true;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    MinFilter[0] = Linear;
    MagFilter[0] = Linear;
    MipFilter[0] = Linear;
    Texture[0] = <tex0>;
    PixelShader = SkyDomePS;
  }
}

// Interface screens, their cursor and their texts: tex0 times the vertex colour, placed by the
// device's own transforms (the interface layer's orthographic camera), unlit, without fog or
// depth, blended by alpha; texels blended, for screens drawn "smooth".
texture tex0;

pixelshader InterfacePS {
  void main() { out_Color = texture(tex0, ff_TexCoord0.xy) * ff_Diffuse; }
}

technique Programs requires ps_2_0 {
  pass P0 {
    CullMode = None;
    Lighting = false;
    FogEnable = false;
    ZEnable = false;
    ZWriteEnable = false;
    AlphaBlendEnable = true;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    Texture[0] = <tex0>;
    MinFilter[0] = Linear;
    MagFilter[0] = Linear;
    MipFilter[0] = None;
    AddressU[0] = Clamp;
    AddressV[0] = Clamp;
    PixelShader = InterfacePS;
  }
}

// Without programs: the same through the fixed-function stages.
technique FixedFunction {
  pass P0 {
    CullMode = None;
    Lighting = false;
    FogEnable = false;
    ZEnable = false;
    ZWriteEnable = false;
    AlphaBlendEnable = true;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    Texture[0] = <tex0>;
    MinFilter[0] = Linear;
    MagFilter[0] = Linear;
    MipFilter[0] = None;
    AddressU[0] = Clamp;
    AddressV[0] = Clamp;
    ColorOp[0] = Modulate;
    ColorArg1[0] = Texture;
    ColorArg2[0] = Diffuse;
    AlphaOp[0] = Modulate;
    AlphaArg1[0] = Texture;
    AlphaArg2[0] = Diffuse;
    ColorOp[1] = Disable;
    AlphaOp[1] = Disable;
  }
}

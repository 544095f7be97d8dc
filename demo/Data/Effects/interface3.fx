// The race's minimap: the level's map (tex1, first texture coordinates: the turned window) under
// the round mask's alpha (tex0) and the frame drawn over it (tex2, both on the second
// coordinates, which span the quad once); unlit, without fog or depth, blended by alpha.
texture tex0;
texture tex1;
texture tex2;

pixelshader MiniMapPS {
  void main()
  {
    vec4 map = texture(tex1, ff_TexCoord0.xy);
    vec4 mask = texture(tex0, ff_TexCoord1.xy);
    vec4 frame = texture(tex2, ff_TexCoord1.xy);
    out_Color = vec4(mix(map.rgb, frame.rgb, frame.a), mask.a);
  }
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
    Texture[1] = <tex1>;
    Texture[2] = <tex2>;
    MinFilter[0] = Linear;
    MagFilter[0] = Linear;
    MinFilter[1] = Linear;
    MagFilter[1] = Linear;
    MinFilter[2] = Linear;
    MagFilter[2] = Linear;
    AddressU[0] = Clamp;
    AddressV[0] = Clamp;
    AddressU[1] = Clamp;
    AddressV[1] = Clamp;
    AddressU[2] = Clamp;
    AddressV[2] = Clamp;
    PixelShader = MiniMapPS;
  }
}

// Without programs: the map alone, opaque.
technique FixedFunction {
  pass P0 {
    CullMode = None;
    Lighting = false;
    FogEnable = false;
    ZEnable = false;
    ZWriteEnable = false;
    AlphaBlendEnable = false;
    Texture[0] = <tex1>;
    MinFilter[0] = Linear;
    MagFilter[0] = Linear;
    AddressU[0] = Clamp;
    AddressV[0] = Clamp;
    ColorOp[0] = SelectArg1;
    ColorArg1[0] = Texture;
    AlphaOp[0] = SelectArg1;
    AlphaArg1[0] = Texture;
    ColorOp[1] = Disable;
    AlphaOp[1] = Disable;
  }
}

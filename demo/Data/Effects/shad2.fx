// The vehicle's ground shadow: the ground under the car darkened, softest at the footprint's
// edges. The footprint's texture coordinates run over u in [-1, 0] and v in [0, 1].
pixelshader ShadowPS {
  void main()
  {
    vec2 uv = vec2(ff_TexCoord0.x + 1.0, ff_TexCoord0.y);
    vec2 edge = min(uv, vec2(1.0) - uv);
    float inside = clamp(min(edge.x, edge.y) * 6.0, 0.0, 1.0);
    out_Color = vec4(0.0, 0.0, 0.0, 0.55 * inside);
  }
}

technique Programs requires ps_2_0 {
  pass P0 {
    CullMode = None;
    Lighting = false;
    ZWriteEnable = false;
    AlphaBlendEnable = true;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    PixelShader = ShadowPS;
  }
}

// Without programs: an even, translucent black.
technique FixedFunction {
  pass P0 {
    CullMode = None;
    Lighting = false;
    ZWriteEnable = false;
    AlphaBlendEnable = true;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    TextureFactor = 0x8C000000;
    ColorOp[0] = SelectArg1;
    ColorArg1[0] = TFactor;
    AlphaOp[0] = SelectArg1;
    AlphaArg1[0] = TFactor;
  }
}

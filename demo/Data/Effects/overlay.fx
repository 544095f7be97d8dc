// Flat pieces over a scene: tex0 times the vertex colour, unlit, placed by the device's own
// transforms (the layer's camera), blended by alpha and kept out of the depth buffer.
texture tex0;

technique FixedFunction {
  pass P0 {
    CullMode = None;
    Lighting = false;
    FogEnable = false;
    ZWriteEnable = false;
    AlphaBlendEnable = true;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    Texture[0] = <tex0>;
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

// What an effect that cannot be made is drawn with: plain magenta from the texture factor, no
// programs and no textures, so that it always builds and is never mistaken for a real surface.
float4 g_vErrorColour = {1, 0, 1, 1};

technique Error {
  pass P0 {
    Lighting = false;
    FogEnable = false;
    TextureFactor = <g_vErrorColour>;
    Texture[0] = null;
    ColorOp[0] = SelectArg1;
    ColorArg1[0] = TFactor;
    AlphaOp[0] = SelectArg1;
    AlphaArg1[0] = TFactor;
    ColorOp[1] = Disable;
    AlphaOp[1] = Disable;
  }
}

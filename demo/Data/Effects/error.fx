// What an effect that cannot be made is drawn with: plain magenta from the texture factor, no
// programs and no textures, so that it always builds and is never mistaken for a real surface.
technique Error {
  pass P0 {
    Lighting = false;
    FogEnable = false;
    TextureFactor = 0xFFFF00FF;
    Texture[0] = null;
    ColorOp[0] = SelectArg1;
    ColorArg1[0] = TFactor;
    AlphaOp[0] = SelectArg1;
    AlphaArg1[0] = TFactor;
    ColorOp[1] = Disable;
    AlphaOp[1] = Disable;
  }
}

// A surface lit by the device's own lights: the sun and the point lamps near it, per vertex, as
// the fixed-function pipeline lights; tex0 times the lit vertex colour, fogged by the device.
texture tex0;

technique FixedFunction {
  pass P0 {
    Lighting = true;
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

// lamplit.fx with a baked shadow texture: tex0 times the vertex colour lit by the device's own
// lights, then times tex1 (the object's shadow texture, on the same coordinates as tex0). The
// loader picks it for a lamplit.fx surface that has a shadow texture of its own.
texture tex0;
texture tex1;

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
    Texture[1] = <tex1>;
    TexCoordIndex[1] = 0;
    ColorOp[1] = Modulate;
    ColorArg1[1] = Texture;
    ColorArg2[1] = Current;
    AlphaOp[1] = SelectArg1;
    AlphaArg1[1] = Current;
    ColorOp[2] = Disable;
    AlphaOp[2] = Disable;
  }
}

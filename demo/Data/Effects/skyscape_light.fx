// The sky's alternate effect: the dome lit by the vertex colours alone. Loaded with every sky;
// the frame always draws the dome with its own effect.
texture tex0;

pixelshader SkyLightPS {
  void main() { out_Color = ff_Diffuse; }
}

technique SkyLight {
  pass P0 {
    Lighting = false;
    FogEnable = false;
    ZEnable = false;
    ZWriteEnable = false;
    CullMode = None;
    PixelShader = SkyLightPS;
  }
}

// A car's blob shadow: its texture (the car's shadow texture) times the vertex colour, unlit and
// unfogged, laid on the ground it was projected onto, blended by alpha and kept out of the depth
// buffer so it never hides the road's own decals.
float4x4 g_mWorldViewProjection;
texture tex0;

vertexshader ShadowVS {
  out vec4 v_Colour;
  out vec2 v_TexCoord;
  void main()
  {
    gl_Position = vec4(in_Position.xyz, 1.0) * g_mWorldViewProjection;
    v_Colour = in_Color0;
    v_TexCoord = in_TexCoord0;
  }
}

pixelshader ShadowPS {
  in vec4 v_Colour;
  in vec2 v_TexCoord;
  void main()
  {
    // The projection puts the footprint at u in [-1, 0]; ground beyond it takes no shadow.
    vec2 footprint = v_TexCoord + vec2(1.0, 0.0);
    if (any(lessThan(footprint, vec2(0.0))) || any(greaterThan(footprint, vec2(1.0)))) discard;
    out_Color = texture(tex0, footprint) * v_Colour;
  }
}

technique AlphaBlended requires vs_2_0 {
  pass P0 {
    CullMode = None;
    Lighting = false;
    FogEnable = false;
    ZWriteEnable = false;
    AlphaBlendEnable = true;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    AddressU[0] = Clamp;
    AddressV[0] = Clamp;
    MinFilter[0] = Linear;
    MagFilter[0] = Linear;
    Texture[0] = <tex0>;
    VertexShader = ShadowVS;
    PixelShader = ShadowPS;
  }
}

technique FixedFunction {
  pass P0 {
    CullMode = None;
    Lighting = false;
    FogEnable = false;
    ZWriteEnable = false;
    AlphaBlendEnable = true;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    AddressU[0] = Clamp;
    AddressV[0] = Clamp;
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

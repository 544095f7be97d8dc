// The shadow pass of surfaces with holes: the holes cut the shadow too; what is left darkens
// what lies below by half.
float4x4 g_mWorldViewProjection;
texture tex0;

vertexshader HoleyShadowVS {
  out vec2 uv;
  void main()
  {
    gl_Position = vec4(in_Position.xyz, 1.0) * g_mWorldViewProjection;
    uv = in_TexCoord0;
  }
}

pixelshader HoleyShadowPS {
  in vec2 uv;
  void main()
  {
    if (texture(tex0, uv).a < 0.5) discard;
    out_Color = vec4(0.0, 0.0, 0.0, 0.5);
  }
}

technique Programs requires vs_2_0, ps_2_0 {
  pass P0 {
    CullMode = None;
    ZWriteEnable = false;
    AlphaBlendEnable = true;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    Texture[0] = <tex0>;
    VertexShader = HoleyShadowVS;
    PixelShader = HoleyShadowPS;
  }
}

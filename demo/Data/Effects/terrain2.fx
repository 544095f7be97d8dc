// The level's ground quad: the level's colour map stretched once across it (tex0, first texture
// coordinates) times a detail texture repeated across it (tex1, second coordinates, doubled so
// mid-grey leaves the colour as it is), lit by the shared sun and ambient, fogged by the device.
// The quad is plain geometry already in world space, so only the view matrices place it.

shared float4x4 g_mViewInv;
shared float4 g_vLight = {0, 0, -1, 1};      // the direction the sunlight travels
shared float4 g_vLightColor = {1, 1, 1, 1};
shared float4 g_vAmbient = {0.3, 0.3, 0.3, 1};
shared float4 g_vCameraPos = {0, 0, 0, 1};

float4x4 g_mViewProjection;
float4x4 g_mView;

texture tex0;
texture tex1;

vertexshader TerrainVS {
  uniform vec4 kv_Fog;  // the device's fog: mode, start, end, density
  void main()
  {
    vec4 position = vec4(in_Position.xyz, 1.0);
    gl_Position = position * g_mViewProjection;
    vec3 normal = in_Normal;
    float length2 = dot(normal, normal);
    float sun = length2 > 0.0 ? max(dot(normal * inversesqrt(length2), -g_vLight.xyz), 0.0) : 0.0;
    vec3 light = clamp(g_vAmbient.rgb + g_vLightColor.rgb * sun, 0.0, 1.0);
    ff_Diffuse = vec4(in_Color0.rgb * light, in_Color0.a);
    // The texture coordinates start as the stages name them (TexCoordIndex).
    // The corners lie hundreds of units away, all far beyond the fog's end: a factor clamped at
    // them would fog the whole quad. Unclamped, the factor is linear in the view depth, so the
    // interpolated value is the right one at every pixel; it is clamped where it is read.
    float depth = (position * g_mView).z;
    if (int(kv_Fog.x) == 3)
      ff_Fog = (kv_Fog.z - depth) / max(kv_Fog.z - kv_Fog.y, 1e-6);
    else
      ff_Fog = 1.0;
  }
}

technique Programs requires vs_2_0 {
  pass P0 {
    Texture[0] = <tex0>;
    Texture[1] = <tex1>;
    TexCoordIndex[1] = 1;
    AddressU[1] = Wrap;
    AddressV[1] = Wrap;
    ColorOp[0] = Modulate;
    ColorArg1[0] = Texture;
    ColorArg2[0] = Diffuse;
    AlphaOp[0] = SelectArg1;
    AlphaArg1[0] = Diffuse;
    ColorOp[1] = Modulate2x;
    ColorArg1[1] = Texture;
    ColorArg2[1] = Current;
    AlphaOp[1] = SelectArg1;
    AlphaArg1[1] = Current;
    ColorOp[2] = Disable;
    AlphaOp[2] = Disable;
    VertexShader = TerrainVS;
  }
}

technique FixedFunction {
  pass P0 {
    Texture[0] = <tex0>;
    Texture[1] = <tex1>;
    TexCoordIndex[1] = 1;
    AddressU[1] = Wrap;
    AddressV[1] = Wrap;
    ColorOp[0] = Modulate;
    ColorArg1[0] = Texture;
    ColorArg2[0] = Diffuse;
    AlphaOp[0] = SelectArg1;
    AlphaArg1[0] = Diffuse;
    ColorOp[1] = Modulate2x;
    ColorArg1[1] = Texture;
    ColorArg2[1] = Current;
    AlphaOp[1] = SelectArg1;
    AlphaArg1[1] = Current;
    ColorOp[2] = Disable;
    AlphaOp[2] = Disable;
  }
}

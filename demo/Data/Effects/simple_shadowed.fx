// simple.fx with a baked shadow texture: tex0 times the vertex colour, lit by the shared sun and
// ambient, then times tex1 (the object's shadow texture, laid on the same coordinates as tex0),
// fogged as the device's fog states say. The loader picks it for a surface that has a shadow
// texture of its own.

// Set once per frame on the shared effect; every effect of the pool reads them.
shared float4x4 g_mViewInv;
shared float4 g_vLight = {0, 0, -1, 1};      // the direction the sunlight travels
shared float4 g_vLightColor = {1, 1, 1, 1};
shared float4 g_vAmbient = {0.3, 0.3, 0.3, 1};
shared float4 g_vCameraPos = {0, 0, 0, 1};

// Set per chunk and per object by the frame.
float4x4 g_mViewProjection;
float4x4 g_mView;
float4x4 g_mWorldViewProjection;
float4x4 g_mWorldView;
float4x4 g_mWorld;

texture tex0;
texture tex1;

// The vertex half only: the texture stage and the fog blend stay the device's own, as the
// fixed-function pipeline would run them.
vertexshader ShadowedVS {
  uniform vec4 kv_Fog;  // the device's fog: mode, start, end, density
  void main()
  {
    vec4 position = vec4(in_Position.xyz, 1.0);
    gl_Position = position * g_mWorldViewProjection;
    // A vertex without a normal gets the ambient light alone.
    vec3 normal = (vec4(in_Normal, 0.0) * g_mWorld).xyz;
    float length2 = dot(normal, normal);
    float sun = length2 > 0.0 ? max(dot(normal * inversesqrt(length2), -g_vLight.xyz), 0.0) : 0.0;
    vec3 light = clamp(g_vAmbient.rgb + g_vLightColor.rgb * sun, 0.0, 1.0);
    ff_Diffuse = vec4(in_Color0.rgb * light, in_Color0.a);
    // The texture coordinates start as the stages name them (TexCoordIndex).
    float distance = abs((position * g_mWorldView).z);
    if (int(kv_Fog.x) == 3)
      ff_Fog = clamp((kv_Fog.z - distance) / max(kv_Fog.z - kv_Fog.y, 1e-6), 0.0, 1.0);
    else
      ff_Fog = 1.0;
  }
}

technique Programs requires vs_2_0 {
  pass P0 {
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
    VertexShader = ShadowedVS;
  }
}

// Without programs: the device's own lights and fog, the same stages.
technique FixedFunction {
  pass P0 {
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

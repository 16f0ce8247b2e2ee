// The texture times the vertex colour times the light of the object's
// place, which its owner sets on the material every frame; alpha-tested
// for clipped materials, then fog.
#ifdef USE_ARRAY_TEXTURE
uniform mediump sampler2DArray baseTexture;
#else
uniform sampler2D baseTexture;
#endif
uniform lowp vec4 materialColor;
uniform lowp vec4 fogColor;
uniform highp float fogDistance;
uniform highp float fogShadingParameter;

VARYING_ lowp vec4 varColor;
VARYING_ mediump vec2 varTexCoord;
VARYING_ highp float eyeDepth;
#ifdef USE_ARRAY_TEXTURE
flat VARYING_ mediump float varTexLayer;
#endif

void main(void)
{
#ifdef USE_ARRAY_TEXTURE
	vec4 base = texture(baseTexture, vec3(varTexCoord, varTexLayer));
#else
	vec4 base = texture2D(baseTexture, varTexCoord);
#endif
#ifdef USE_DISCARD
	if (base.a == 0.0)
		discard;
#endif
#ifdef USE_DISCARD_REF
	if (base.a < 0.5)
		discard;
#endif
	vec4 color = base * varColor;
	color.rgb *= materialColor.rgb;
	float fog = clamp(fogShadingParameter - fogShadingParameter * eyeDepth / fogDistance, 0.0, 1.0);
	color.rgb = mix(fogColor.rgb, color.rgb, fog);
	gl_FragColor = color;
}

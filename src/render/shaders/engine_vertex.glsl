	attribute vec4 vin;	varying vec2 uv;	uniform mat4 m;	uniform mat3 mm;	void main(void)	{		uv = (mm * vin.xyw).xy;		gl_Position = m*vin;	}

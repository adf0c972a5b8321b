// The shader texts the shader tests load: a pass-through (the picture as it
// is) and the same with red and blue swapped, so a test can see that the
// shader, not the plain copy, drew the picture.
#pragma once

#include <string>

inline const char *const kPassThroughShader = R"(#version 330 core
#ifdef VERTEX
layout(location = 0) in vec2 VertexCoord;
layout(location = 1) in vec2 TexCoord;
out vec2 uv;
void main() { uv = TexCoord; gl_Position = vec4(VertexCoord * 2.0 - 1.0, 0.0, 1.0); }
#endif
#ifdef FRAGMENT
in vec2 uv;
out vec4 color;
uniform sampler2D Texture;
void main() { color = texture(Texture, uv); }
#endif
)";

// The pass-through shader with red and blue swapped.
inline std::string swap_rb_shader() {
    std::string s = kPassThroughShader;
    s.replace(s.find("texture(Texture, uv);"), 21, "texture(Texture, uv).bgra;");
    return s;
}

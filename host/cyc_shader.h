// Optional post-processing shader: draws the picture texture through a user's
// GLSL program on SDL's "opengl" renderer. One ".glsl" file holds both stages
// (compiled with VERTEX and FRAGMENT defined), or a one-pass ".glslp" preset
// names it and sets its filter and wrap mode. Anything that cannot work gives
// null or 0 and the window draws the plain way.
#pragma once
#include <SDL2/SDL.h>
#include <cstddef>
#include <cstdint>
#include <string>

struct cyc_shader;

// What a one-pass preset says.
struct cyc_shader_preset {
  std::string shader0;  // the .glsl path, joined to the preset's folder
  uint32_t filter;      // 0 follow the caller, else GL_LINEAR or GL_NEAREST
  uint32_t wrap;        // GL_CLAMP_TO_EDGE or GL_CLAMP_TO_BORDER
};

// Parses a ".glslp" preset's text. `preset_path` gives the folder that
// shader0 is relative to. Returns false for a rejected preset (unknown key,
// a value not accepted, a line without '=', no "shaders = 1", an empty
// shader0, or a joined path of 1,024 bytes or more).
bool cyc_shader_parse_preset(const char *text, size_t len, const char *preset_path,
                             cyc_shader_preset *out);

// Splits a .glsl source for its two compiles: `version` is its first line when
// that starts with "#version " (kept with its newline), else "#version 130\n";
// `rest` is the remainder. Never fails.
void cyc_shader_split_source(const std::string &src, std::string *version, std::string *rest);

// Reads a shader or preset file of 1 to 131,072 bytes whole; false otherwise.
bool cyc_shader_read_file(const char *path, std::string *out);

// 1: shaders are supported on this platform.
int cyc_shader_available();
// Builds the shader for `path` on `renderer`; null when the renderer is not
// SDL's "opengl" driver, OpenGL is below 3.3, an entry point is missing, the
// file or preset is unusable, or GLSL fails (with a "[Video shader]" line).
cyc_shader *cyc_shader_create(SDL_Renderer *renderer, const char *path);
// Draws `texture` through the shader into `dst` (logical coordinates).
// 1 when drawn; 0 when the caller must draw the plain way.
int cyc_shader_draw(cyc_shader *s, SDL_Window *window, SDL_Renderer *renderer, SDL_Texture *texture,
                    const SDL_Rect *dst, int linear);
// Frees the GL objects (unless the context was lost or is not the shader's),
// then the record.
void cyc_shader_destroy(cyc_shader *s, int context_lost);
// The frame counter the next draw passes as FrameCount (tests).
int32_t cyc_shader_frame_count(const cyc_shader *s);
void cyc_shader_set_frame_count(cyc_shader *s, int32_t count);

// Fuzzes the shader preset reader: any bytes either give a preset whose path
// ends with a non-empty shader0 under the preset's folder, or a refusal.
#include "host/cyc_shader.h"

#include <SDL2/SDL_opengl.h>

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  cyc_shader_preset p;
  const char *text = reinterpret_cast<const char *>(data);
  if (!cyc_shader_parse_preset(text, size, "presets/x.glslp", &p)) return 0;
  if (p.shader0.size() <= 8 || p.shader0.compare(0, 8, "presets/") != 0 || p.shader0.size() >= 1024)
    std::abort();
  if (p.filter != 0 && p.filter != GL_LINEAR && p.filter != GL_NEAREST) std::abort();
  if (p.wrap != GL_CLAMP_TO_EDGE && p.wrap != GL_CLAMP_TO_BORDER) std::abort();
  std::string version, rest;
  cyc_shader_split_source(std::string(text, size), &version, &rest);
  if (version.empty() || version.back() != '\n') std::abort();
  return 0;
}

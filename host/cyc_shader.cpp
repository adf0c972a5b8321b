// Post-processing shader over SDL's OpenGL renderer. The GL entry points are
// fetched from SDL at creation; every draw saves the GL state SDL relies on
// and restores it, so SDL's own drawing (overlay, menu) continues unharmed.
#include "host/cyc_shader.h"

#include "platform/qarn_file_open.h"

#include <SDL2/SDL_opengl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Runs one GLSL program over an SDL texture and draws the result into a rectangle of the window.
// Creation is a chain in which each step needs the one before: entry points, version check, source
// text (a .glsl file, or a .glslp preset that names one), program, then quad and uniform
// locations. If a link fails, the half-built object goes to the destroy function, which copes
// because untouched fields are still zero. Drawing returns 0 when it has drawn nothing and 1 after
// the quad is issued. The GL objects belong to the context that was current at creation, so both
// drawing and deletion compare against it first.
constexpr size_t kMaxShaderFile = 131072;
// A joined path must be shorter than this, so at most 1023 characters pass.
constexpr size_t kMaxPath = 1024;

// The 39 entry points, in the order they are fetched.
struct gl_api {
  const GLubyte *(APIENTRY *GetString)(GLenum);
  void(APIENTRY *GetIntegerv)(GLenum, GLint *);
  GLboolean(APIENTRY *IsEnabled)(GLenum);
  void(APIENTRY *Enable)(GLenum);
  void(APIENTRY *Disable)(GLenum);
  void(APIENTRY *ActiveTexture)(GLenum);
  void(APIENTRY *BindTexture)(GLenum, GLuint);
  void(APIENTRY *Viewport)(GLint, GLint, GLsizei, GLsizei);
  GLuint(APIENTRY *CreateShader)(GLenum);
  void(APIENTRY *ShaderSource)(GLuint, GLsizei, const GLchar *const *, const GLint *);
  void(APIENTRY *CompileShader)(GLuint);
  void(APIENTRY *GetShaderiv)(GLuint, GLenum, GLint *);
  void(APIENTRY *GetShaderInfoLog)(GLuint, GLsizei, GLsizei *, GLchar *);
  void(APIENTRY *DeleteShader)(GLuint);
  GLuint(APIENTRY *CreateProgram)();
  void(APIENTRY *AttachShader)(GLuint, GLuint);
  void(APIENTRY *BindAttribLocation)(GLuint, GLuint, const GLchar *);
  void(APIENTRY *LinkProgram)(GLuint);
  void(APIENTRY *GetProgramiv)(GLuint, GLenum, GLint *);
  void(APIENTRY *GetProgramInfoLog)(GLuint, GLsizei, GLsizei *, GLchar *);
  void(APIENTRY *UseProgram)(GLuint);
  void(APIENTRY *DeleteProgram)(GLuint);
  GLint(APIENTRY *GetUniformLocation)(GLuint, const GLchar *);
  void(APIENTRY *Uniform1i)(GLint, GLint);
  void(APIENTRY *Uniform2f)(GLint, GLfloat, GLfloat);
  void(APIENTRY *GenVertexArrays)(GLsizei, GLuint *);
  void(APIENTRY *BindVertexArray)(GLuint);
  void(APIENTRY *DeleteVertexArrays)(GLsizei, const GLuint *);
  void(APIENTRY *GenBuffers)(GLsizei, GLuint *);
  void(APIENTRY *BindBuffer)(GLenum, GLuint);
  void(APIENTRY *BufferData)(GLenum, GLsizeiptr, const void *, GLenum);
  void(APIENTRY *DeleteBuffers)(GLsizei, const GLuint *);
  void(APIENTRY *VertexAttribPointer)(GLuint, GLint, GLenum, GLboolean, GLsizei, const void *);
  void(APIENTRY *EnableVertexAttribArray)(GLuint);
  void(APIENTRY *GenSamplers)(GLsizei, GLuint *);
  void(APIENTRY *BindSampler)(GLuint, GLuint);
  void(APIENTRY *SamplerParameteri)(GLuint, GLenum, GLint);
  void(APIENTRY *DeleteSamplers)(GLsizei, const GLuint *);
  void(APIENTRY *DrawArrays)(GLenum, GLint, GLsizei);
};

// Slot i of gl_api receives the address of name i, so both lists must keep the same order. The
// assertion below compares only the counts; two swapped names would compile and then call the
// wrong function.
const char *const kEntryNames[] = {
    "glGetString", "glGetIntegerv", "glIsEnabled", "glEnable", "glDisable", "glActiveTexture",
    "glBindTexture", "glViewport", "glCreateShader", "glShaderSource", "glCompileShader",
    "glGetShaderiv", "glGetShaderInfoLog", "glDeleteShader", "glCreateProgram", "glAttachShader",
    "glBindAttribLocation", "glLinkProgram", "glGetProgramiv", "glGetProgramInfoLog",
    "glUseProgram", "glDeleteProgram", "glGetUniformLocation", "glUniform1i", "glUniform2f",
    "glGenVertexArrays", "glBindVertexArray", "glDeleteVertexArrays", "glGenBuffers",
    "glBindBuffer", "glBufferData", "glDeleteBuffers", "glVertexAttribPointer",
    "glEnableVertexAttribArray", "glGenSamplers", "glBindSampler", "glSamplerParameteri",
    "glDeleteSamplers", "glDrawArrays"};
static_assert(sizeof(kEntryNames) / sizeof(kEntryNames[0]) == sizeof(gl_api) / sizeof(void *));

// {VertexCoord x, y; TexCoord u, v}, a triangle strip over the unit square.
const float kQuad[16] = {0, 0, 0, 1, 1, 0, 1, 1, 0, 1, 0, 0, 1, 1, 1, 0};

}  // namespace

// Allocated with calloc and released with free, so it must stay plain data: a member with a
// constructor, such as std::string, would never be constructed. Zero in a GL name means "not
// created", which the destroy function relies on.
struct cyc_shader {
  gl_api gl;
  SDL_GLContext context;
  GLuint program, vao, vbo, sampler;
  GLint u_texture, u_input_size, u_texture_size, u_output_size, u_frame_count, u_frame_direction;
  // GL_LINEAR or GL_NEAREST when the preset chose one; 0 leaves the choice to the caller's linear
  // argument on each draw.
  uint32_t filter;
  uint32_t wrap;
  int32_t frame_count;
};

static std::string trim(const std::string &s) {
  size_t b = 0, e = s.size();
  // '\r' counts as blank so that files with CRLF line ends parse the same; '\n' never gets here
  // because lines are cut at it.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (b < e && blank(s[b])) b++;
  while (e > b && blank(s[e - 1])) e--;
  return s.substr(b, e - b);
}

static std::string unquote(const std::string &v) {
  // The length check keeps a lone quote, which is both front and back, from being cut.
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
  return v;
}

// Takes one key of a preset. Only a single pass at viewport scale is supported, so a different
// value for these keys, or a key not listed, refuses the whole preset rather than drawing it
// wrongly. A repeated filter, wrap or shader0 key overwrites the earlier one.
static bool preset_line(const std::string &key, const std::string &value, cyc_shader_preset *out,
                        bool *shaders_one, std::string *shader0) {
  if (key == "shaders") {
    if (value != "1") return false;
    *shaders_one = true;
  } else if (key == "shader0") {
    *shader0 = value;
  } else if (key == "filter_linear0") {
    if (value == "true") out->filter = GL_LINEAR;
    else if (value == "false") out->filter = GL_NEAREST;
    else return false;
  } else if (key == "wrap_mode0") {
    if (value == "clamp_to_border") out->wrap = GL_CLAMP_TO_BORDER;
    else if (value == "clamp_to_edge") out->wrap = GL_CLAMP_TO_EDGE;
    else return false;
  } else if (key == "scale_type0") {
    if (value != "viewport") return false;
  } else if (key == "scale0") {
    if (value != "1" && value != "1.0") return false;
  } else {
    return false;
  }
  return true;
}

// Parses a preset into out and resolves its shader path. The result is valid only on true; on
// false, out may already hold some of the settings. Both shaders = 1 and a non-empty shader0 are
// required, in either order.
bool cyc_shader_parse_preset(const char *text, size_t len, const char *preset_path,
                             cyc_shader_preset *out) {
  if (!text || !out) return false;
  out->shader0.clear();
  out->filter = 0;
  out->wrap = GL_CLAMP_TO_EDGE;
  bool shaders_one = false;
  std::string shader0;
  size_t pos = 0;
  while (pos < len) {
    size_t nl = pos;
    while (nl < len && text[nl] != '\n') nl++;
    std::string line = trim(std::string(text + pos, nl - pos));
    // Steps past the newline. For a last line without one, nl equals len, so pos becomes len + 1
    // and the loop ends.
    pos = nl + 1;
    if (line.empty() || line[0] == '#') continue;
    // The first '=' splits the line, so a value may itself contain '='. For example,
    // filter_linear0 = "true" gives the key filter_linear0 and, once trimmed and unquoted, the
    // value true.
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    std::string key = trim(line.substr(0, eq));
    std::string value = unquote(trim(line.substr(eq + 1)));
    if (!preset_line(key, value, out, &shaders_one, &shader0)) return false;
  }
  if (!shaders_one || shader0.empty()) return false;
  std::string folder;
  if (preset_path) {
    std::string p(preset_path);
    size_t cut = p.find_last_of("/\\");
    // The separator stays in the folder: preset a/b/x.glslp with shader0 = y.glsl gives
    // a/b/y.glsl. A preset path without a separator leaves the folder empty.
    if (cut != std::string::npos) folder = p.substr(0, cut + 1);
  }
  out->shader0 = folder + shader0;
  return out->shader0.size() < kMaxPath;
}

// Separates the #version line, because GLSL wants it ahead of everything but comments and blank
// space, and compile_stage has to insert a #define right after it. "#version 330\nvoid..." gives
// "#version 330\n" and "void...". Source that does not begin with the directive is kept whole and
// gets version 130.
void cyc_shader_split_source(const std::string &src, std::string *version, std::string *rest) {
  if (src.compare(0, 9, "#version ") == 0) {
    size_t nl = src.find('\n');
    if (nl == std::string::npos) {
      *version = src + "\n";
      rest->clear();
    } else {
      *version = src.substr(0, nl + 1);
      *rest = src.substr(nl + 1);
    }
    return;
  }
  *version = "#version 130\n";
  *rest = src;
}

bool cyc_shader_read_file(const char *path, std::string *out) {
  std::string data;
  // An empty file counts as a failure, and out is left as it was on any failure.
  if (!qarn_file_read_all(path, kMaxShaderFile, &data) || data.empty()) return false;
  *out = std::move(data);
  return true;
}

int cyc_shader_available() { return 1; }

static bool ends_with(const std::string &s, const char *suffix) {
  size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// The .glsl source (and preset settings) for `path`; false when unusable.
static bool load_source(cyc_shader *s, const char *path, std::string *src) {
  std::string chosen = path;
  // A bundled shader path is tried beside the executable first, so it is found whatever the
  // working directory is. If that copy cannot be read, the path is used as given.
  if (chosen.rfind("assets/shaders/", 0) == 0) {
    if (char *base = SDL_GetBasePath()) {
      std::string full = std::string(base) + chosen;
      SDL_free(base);
      std::string probe;
      if (full.size() < kMaxPath && cyc_shader_read_file(full.c_str(), &probe)) chosen = full;
    }
  }
  std::string text;
  if (!cyc_shader_read_file(chosen.c_str(), &text)) return false;
  if (ends_with(chosen, ".glsl")) {
    *src = std::move(text);
    return true;
  }
  if (!ends_with(chosen, ".glslp")) return false;
  cyc_shader_preset preset;
  // The resolved path is passed on, so shader0 is looked up beside the preset that was actually
  // read.
  if (!cyc_shader_parse_preset(text.data(), text.size(), chosen.c_str(), &preset)) return false;
  s->filter = preset.filter;
  s->wrap = preset.wrap;
  return cyc_shader_read_file(preset.shader0.c_str(), src);
}

// Builds one stage from three strings: version line, stage define, shared body. The define lets
// one source file hold both stages. Returns 0 on failure with the shader object already deleted;
// otherwise the caller owns it.
static GLuint compile_stage(const gl_api &gl, GLenum stage, const std::string &version,
                            const char *define, const std::string &rest) {
  GLuint sh = gl.CreateShader(stage);
  if (!sh) return 0;
  const GLchar *parts[3] = {version.c_str(), define, rest.c_str()};
  // A null length array makes GL read each string up to its NUL.
  gl.ShaderSource(sh, 3, parts, nullptr);
  gl.CompileShader(sh);
  GLint ok = 0;
  gl.GetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (ok) return sh;
  char log[513] = {0};
  gl.GetShaderInfoLog(sh, 512, nullptr, log);
  std::fprintf(stderr, "[Video shader] compile: %s\n", log);
  gl.DeleteShader(sh);
  return 0;
}

static bool build_program(cyc_shader *s, const std::string &src) {
  const gl_api &gl = s->gl;
  std::string version, rest;
  cyc_shader_split_source(src, &version, &rest);
  GLuint vs = compile_stage(gl, GL_VERTEX_SHADER, version, "#define VERTEX\n", rest);
  if (!vs) return false;
  GLuint fs = compile_stage(gl, GL_FRAGMENT_SHADER, version, "#define FRAGMENT\n", rest);
  if (!fs) {
    gl.DeleteShader(vs);
    return false;
  }
  GLuint prog = gl.CreateProgram();
  gl.AttachShader(prog, vs);
  gl.AttachShader(prog, fs);
  // Attribute locations take effect only at link time, so they are fixed before LinkProgram. They
  // must match the indices 0 and 1 used in build_quad.
  gl.BindAttribLocation(prog, 0, "VertexCoord");
  gl.BindAttribLocation(prog, 1, "TexCoord");
  gl.LinkProgram(prog);
  // Still attached, the shaders are only marked for deletion here; GL frees them together with the
  // program.
  gl.DeleteShader(vs);
  gl.DeleteShader(fs);
  GLint ok = 0;
  gl.GetProgramiv(prog, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[513] = {0};
    gl.GetProgramInfoLog(prog, 512, nullptr, log);
    std::fprintf(stderr, "[Video shader] link: %s\n", log);
    gl.DeleteProgram(prog);
    return false;
  }
  // Stored only after a successful link, so the destroy function never sees the name deleted
  // above.
  s->program = prog;
  return true;
}

// Creates the quad's objects and looks up the uniforms, so the program must be linked already. On
// false, whatever was created stays in s for the destroy function.
static bool build_quad(cyc_shader *s) {
  const gl_api &gl = s->gl;
  GLint old_vao = 0, old_vbo = 0;
  gl.GetIntegerv(GL_VERTEX_ARRAY_BINDING, &old_vao);
  gl.GetIntegerv(GL_ARRAY_BUFFER_BINDING, &old_vbo);
  gl.GenVertexArrays(1, &s->vao);
  gl.GenBuffers(1, &s->vbo);
  gl.GenSamplers(1, &s->sampler);
  if (!s->vao || !s->vbo || !s->sampler) return false;
  gl.BindVertexArray(s->vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, s->vbo);
  gl.BufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
  // Each vertex is 16 bytes: two position floats at offset 0, two texture floats at offset 8. The
  // call records the buffer bound at that moment in the vertex array, which is why drawing binds
  // only the vertex array.
  gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void *>(0));
  gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void *>(8));
  gl.EnableVertexAttribArray(0);
  gl.EnableVertexAttribArray(1);
  gl.BindVertexArray(static_cast<GLuint>(old_vao));
  gl.BindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(old_vbo));
  gl.SamplerParameteri(s->sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(s->wrap));
  gl.SamplerParameteri(s->sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(s->wrap));
  // A uniform the shader does not use yields -1, and GL ignores writes to location -1, so shaders
  // may leave out any of these.
  s->u_texture = gl.GetUniformLocation(s->program, "Texture");
  s->u_input_size = gl.GetUniformLocation(s->program, "InputSize");
  s->u_texture_size = gl.GetUniformLocation(s->program, "TextureSize");
  s->u_output_size = gl.GetUniformLocation(s->program, "OutputSize");
  s->u_frame_count = gl.GetUniformLocation(s->program, "FrameCount");
  s->u_frame_direction = gl.GetUniformLocation(s->program, "FrameDirection");
  return true;
}

static bool fetch_entries(gl_api *gl) {
  void **slots = reinterpret_cast<void **>(gl);
  for (size_t i = 0; i < sizeof(kEntryNames) / sizeof(kEntryNames[0]); i++) {
    slots[i] = SDL_GL_GetProcAddress(kEntryNames[i]);
    if (!slots[i]) return false;
  }
  return true;
}

// A non-null entry point does not prove that the context supports it, so the version is checked
// too; sampler objects are core from 3.3. "4.1 ..." passes and "3.2 ..." fails, as does a string
// that does not start with a number.
static bool version_at_least_33(const gl_api &gl) {
  const char *v = reinterpret_cast<const char *>(gl.GetString(GL_VERSION));
  int major = 0, minor = 0;
  if (!v || std::sscanf(v, "%d.%d", &major, &minor) != 2) return false;
  return major > 3 || (major == 3 && minor >= 3);
}

cyc_shader *cyc_shader_create(SDL_Renderer *renderer, const char *path) {
  if (!renderer || !path) return nullptr;
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name || std::strcmp(info.name, "opengl") != 0)
    return nullptr;
  // Submits SDL's queued drawing before GL is used directly.
  if (SDL_RenderFlush(renderer) != 0) return nullptr;
  SDL_GLContext ctx = SDL_GL_GetCurrentContext();
  if (!ctx) return nullptr;
  auto *s = static_cast<cyc_shader *>(std::calloc(1, sizeof(cyc_shader)));
  if (!s) return nullptr;
  s->context = ctx;
  s->wrap = GL_CLAMP_TO_EDGE;
  std::string src;
  bool ok = fetch_entries(&s->gl) && version_at_least_33(s->gl) && load_source(s, path, &src) &&
            build_program(s, src) && build_quad(s);
  if (!ok) {
    // If fetching stopped before DeleteProgram was found, the context is reported as lost so that
    // only memory is freed. If it stopped later, the GL names are still zero and no delete
    // function is called.
    cyc_shader_destroy(s, s->gl.DeleteProgram ? 0 : 1);
    return nullptr;
  }
  return s;
}

namespace {
struct saved_gl {
  GLboolean blend, scissor, tex2d;
  GLint viewport[4], program, vao, active, texture, sampler;
};

void save_state(const gl_api &gl, saved_gl *st) {
  st->blend = gl.IsEnabled(GL_BLEND);
  st->scissor = gl.IsEnabled(GL_SCISSOR_TEST);
  gl.GetIntegerv(GL_VIEWPORT, st->viewport);
  gl.GetIntegerv(GL_CURRENT_PROGRAM, &st->program);
  gl.GetIntegerv(GL_VERTEX_ARRAY_BINDING, &st->vao);
  gl.GetIntegerv(GL_ACTIVE_TEXTURE, &st->active);
  // Texture and sampler bindings belong to a unit, so the active unit is recorded first and unit 0
  // selected before they are read.
  gl.ActiveTexture(GL_TEXTURE0);
  gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &st->texture);
  gl.GetIntegerv(GL_SAMPLER_BINDING, &st->sampler);
  st->tex2d = gl.IsEnabled(GL_TEXTURE_2D);
}

void restore_state(const gl_api &gl, const saved_gl &st) {
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(st.texture));
  gl.BindSampler(0, static_cast<GLuint>(st.sampler));
  if (st.tex2d) gl.Enable(GL_TEXTURE_2D);
  else gl.Disable(GL_TEXTURE_2D);
  gl.ActiveTexture(static_cast<GLenum>(st.active));
  // Enabling is enough: drawing only ever turns blending and scissoring off, so a state that was
  // off is still off.
  if (st.blend) gl.Enable(GL_BLEND);
  if (st.scissor) gl.Enable(GL_SCISSOR_TEST);
  gl.BindVertexArray(static_cast<GLuint>(st.vao));
  gl.UseProgram(static_cast<GLuint>(st.program));
  gl.Viewport(st.viewport[0], st.viewport[1], st.viewport[2], st.viewport[3]);
}
}  // namespace

int cyc_shader_draw(cyc_shader *s, SDL_Window *window, SDL_Renderer *renderer, SDL_Texture *texture,
                    const SDL_Rect *dst, int linear) {
  if (!s || !window || !renderer || !texture || !dst) return 0;
  // The rectangle is mapped to window pixels and scissoring is turned off, so a render target or a
  // clip rectangle could not be honoured.
  if (SDL_GetRenderTarget(renderer) || SDL_RenderIsClipEnabled(renderer)) return 0;
  if (SDL_RenderFlush(renderer) != 0 || SDL_GL_GetCurrentContext() != s->context) return 0;
  int win_w = 0, win_h = 0, out_w = 0, out_h = 0, tex_w = 0, tex_h = 0;
  SDL_GetWindowSize(window, &win_w, &win_h);
  if (SDL_GetRendererOutputSize(renderer, &out_w, &out_h) != 0 ||
      SDL_QueryTexture(texture, nullptr, nullptr, &tex_w, &tex_h) != 0 || win_w < 1 || win_h < 1)
    return 0;
  int wx0, wy0, wx1, wy1;
  SDL_RenderLogicalToWindow(renderer, static_cast<float>(dst->x), static_cast<float>(dst->y), &wx0, &wy0);
  SDL_RenderLogicalToWindow(renderer, static_cast<float>(dst->x + dst->w),
                            static_cast<float>(dst->y + dst->h), &wx1, &wy1);
  // Window units become output pixels, which differ on high-DPI displays; 64 bits keep the product
  // from overflowing. With an 800x600 window and 1600x1200 output, corners (100,50) and (700,550)
  // become (200,100) and (1400,1100), so w = 1200 and h = 1000.
  int64_t left = int64_t(wx0) * out_w / win_w, top = int64_t(wy0) * out_h / win_h;
  int64_t right = int64_t(wx1) * out_w / win_w, bottom = int64_t(wy1) * out_h / win_h;
  int64_t w = right - left, h = bottom - top;
  if (w <= 0 || h <= 0) return 0;

  const gl_api &gl = s->gl;
  saved_gl st;
  save_state(gl, &st);
  int result = 0;
  float tw = 0, th = 0;
  if (SDL_GL_BindTexture(texture, &tw, &th) == 0) {
    // The quad samples 0..1, so it is drawn only if that range spans the whole texture; a padded
    // or pixel-addressed texture reports other extents.
    if (tw == 1.0f && th == 1.0f) {
      GLint f = s->filter ? static_cast<GLint>(s->filter) : (linear ? GL_LINEAR : GL_NEAREST);
      gl.SamplerParameteri(s->sampler, GL_TEXTURE_MIN_FILTER, f);
      gl.SamplerParameteri(s->sampler, GL_TEXTURE_MAG_FILTER, f);
      // A bound sampler overrides the texture's own filter and wrap, so SDL's settings on the
      // texture need no change.
      gl.BindSampler(0, s->sampler);
      gl.Disable(GL_BLEND);
      gl.Disable(GL_SCISSOR_TEST);
      // GL counts y from the bottom: with output height 1200 and bottom 1100, the viewport starts
      // at y = 100.
      gl.Viewport(static_cast<GLint>(left), static_cast<GLint>(out_h - bottom),
                  static_cast<GLsizei>(w), static_cast<GLsizei>(h));
      // Uniform calls act on the current program, so this comes before them.
      gl.UseProgram(s->program);
      gl.BindVertexArray(s->vao);
      gl.Uniform1i(s->u_texture, 0);
      gl.Uniform2f(s->u_input_size, static_cast<GLfloat>(tex_w), static_cast<GLfloat>(tex_h));
      gl.Uniform2f(s->u_texture_size, static_cast<GLfloat>(tex_w), static_cast<GLfloat>(tex_h));
      gl.Uniform2f(s->u_output_size, static_cast<GLfloat>(w), static_cast<GLfloat>(h));
      gl.Uniform1i(s->u_frame_count, s->frame_count);
      // Restarts at 0 after the largest int32_t instead of overflowing. The count advances only
      // when a frame is really drawn.
      s->frame_count = s->frame_count == 2147483647 ? 0 : s->frame_count + 1;
      gl.Uniform1i(s->u_frame_direction, 1);
      gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      result = 1;
    }
    SDL_GL_UnbindTexture(texture);
  }
  // Runs after SDL's unbind, so the saved bindings have the last word, and also when binding
  // failed.
  restore_state(gl, st);
  return result;
}

// Frees the object, and its GL names only while their own context is current; in another context
// the same numbers could name foreign objects. A non-zero context_lost skips all GL calls. Null is
// accepted.
void cyc_shader_destroy(cyc_shader *s, int context_lost) {
  if (!s) return;
  if (!context_lost && s->context && SDL_GL_GetCurrentContext() == s->context && s->gl.DeleteProgram) {
    const gl_api &gl = s->gl;
    if (s->program) gl.DeleteProgram(s->program);
    if (s->vao) gl.DeleteVertexArrays(1, &s->vao);
    if (s->vbo) gl.DeleteBuffers(1, &s->vbo);
    if (s->sampler) gl.DeleteSamplers(1, &s->sampler);
  }
  std::free(s);
}

int32_t cyc_shader_frame_count(const cyc_shader *s) { return s ? s->frame_count : 0; }
// With the getter above, lets a caller carry the frame count over to a newly created shader, which
// otherwise starts at 0.
void cyc_shader_set_frame_count(cyc_shader *s, int32_t count) {
  if (s) s->frame_count = count;
}

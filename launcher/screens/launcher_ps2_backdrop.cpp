// The "ps2" theme's backdrop: an animated night scene of 90 dark towers on a
// ground grid seen from high above (lit tops with marks and cast shadows,
// sides fading into the ground), four pairs of tumbling glassy cubes, seven
// drifting lights, a centre glow and a vignette. Flat draw-list quads with
// our own perspective projection and back-to-front order; every quad is
// submitted with the same winding. The tower field is built once per
// process; each frame allocates nothing.
#include <algorithm>
#include <array>
#include <cmath>

#include "launcher/screens/launcher_widgets.h"

namespace qui {
namespace ps2_background_detail {

namespace {

// fade_to_foot spells out the same 22, 22, 24, so a change here must be made there too, or the
// tower sides no longer melt into the ground.
constexpr ImU32 kGround = 0xFF181616u;  // RGB (22, 22, 24)

// Gives each cell of a 12 by 10 grid a hashed key, sorts by it and keeps the first kColumnCount
// cells, which leaves scattered gaps that are the same on each run. Breaking ties by index keeps
// the order fully defined.
std::array<Column, kColumnCount> build_field() {
    std::array<Cell, 120> cells{};
    for (int g = 0; g < 120; ++g) {
        const uint32_t m0 = static_cast<uint32_t>(g) * 0x7D7B7073u + 0x767F4D91u;
        const uint32_t m1 = m0 ^ (m0 >> 15);
        const uint32_t m2 = m1 * 0x846CA68Bu;
        const uint32_t m = m2 ^ (m2 >> 16);
        cells[static_cast<size_t>(g)] = {g, static_cast<float>(m & 0xFFFFu) / 65535.0f};
    }
    std::sort(cells.begin(), cells.end(),
              [](const Cell &a, const Cell &b) { return a.key != b.key ? a.key < b.key : a.index < b.index; });
    std::array<Column, kColumnCount> field{};
    for (int i = 0; i < kColumnCount; ++i) {
        const int g = cells[static_cast<size_t>(i)].index;
        const uint32_t seed = 47u * static_cast<uint32_t>(g) + 809u;
        // Cell 0 lands at (-12.375, -7.74) and cell 119 at (12.375, 7.74). The 1.58 by 1.36
        // footprint is smaller than the 2.25 by 1.72 spacing, so towers never touch. Heights run
        // from 3.3 to 11.9.
        field[static_cast<size_t>(i)] = {(static_cast<float>(g % 12) - 5.5f) * 2.25f,
                                         (static_cast<float>(g / 12) - 4.5f) * 1.72f,
                                         1.58f,
                                         1.36f,
                                         3.3f + 8.6f * hash_fraction(seed),
                                         seed};
    }
    return field;
}

// Projects for a camera aimed at (0, 2.6, 0), which lands on (cx, cy). The scale follows the
// height H alone: with H = 1080 and a depth of 30.045, one unit covers about 33 pixels. Flooring
// the depth at 2 keeps the division from blowing up or changing sign.
struct Projector {
    Camera cam;
    float cx, cy, H;
    float depth(float x, float y, float z) const {
        const float a = x * std::sin(cam.theta) + z * std::cos(cam.theta);
        return cam.distance - (1.65f / cam.distance) * a - (cam.descent / cam.distance) * (y - 2.6f);
    }
    ImVec2 screen(float x, float y, float z) const {
        const float st = std::sin(cam.theta), ct = std::cos(cam.theta);
        const float a = x * st + z * ct;
        const float s = 0.92f * H / std::max(depth(x, y, z), 2.0f);
        return ImVec2(cx + (x * ct - z * st) * s,
                      cy - ((y - 2.6f) * 1.65f / cam.distance - a * cam.descent / cam.distance) * s);
    }
};

uint8_t channel(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f))); }
ImU32 rgba(float r, float g, float b, uint32_t a) { return IM_COL32(channel(r), channel(g), channel(b), a); }

// The sort key of a face: the mean over its corners of the same depth formula as Projector::depth,
// without the floor. The two formulas must stay in step, or the drawing order stops matching the
// projection.
float face_depth(const Face &f, const Camera &cam) {
    float sum = 0;
    for (const auto &c : f.corners) {
        const float a = c[0] * std::sin(cam.theta) + c[2] * std::cos(cam.theta);
        sum += cam.distance - (1.65f / cam.distance) * a - (cam.descent / cam.distance) * (c[1] - 2.6f);
    }
    return sum / 4.0f;
}

struct FaceList {
    Face *out;
    int count;
    const Camera &cam;
    void add(const float (&corners)[4][3], ImU32 color, int32_t column, bool shaded) {
        // Faces beyond the cap are dropped silently. With 90 towers of at most three faces and
        // eight cubes of six, a scene needs up to 318 entries.
        if (count >= kFaceCap) return;
        Face &f = out[count++];
        std::copy(&corners[0][0], &corners[0][0] + 12, &f.corners[0][0]);
        f.color = color;
        f.column = column;
        f.shaded = shaded;
        f.depth = face_depth(f, cam);
    }
};

void tower_faces(FaceList &list, const Column &c, int index) {
    const float x0 = c.x - c.size_x / 2, x1 = c.x + c.size_x / 2, z0 = c.z - c.size_z / 2, z1 = c.z + c.size_z / 2;
    const float h = c.height, r = std::hypot(c.x, c.z);
    // Brightness is a random 0.66 to 1.05 per tower, dimmed with distance from the centre: full up
    // to r = 7, 0.81 times at 11.5 and 0.62 times from 16 on. v adds a little blue to the sides,
    // fading out at r = 14.
    const float u = (0.66f + 0.39f * hash_fraction(c.seed + 5)) * (1.0f - 0.38f * std::clamp((r - 7.0f) / 9.0f, 0.0f, 1.0f));
    const float v = std::max(0.0f, 1.0f - r / 14.0f);
    const ImU32 dark = rgba(48 * u, 53 * u, 65 * u + 14 * v, 255);
    const ImU32 light = rgba(69 * u, 74 * u, 87 * u + 15 * v, 255);
    const ImU32 top = rgba(174 * u, 180 * u, 195 * u, 255);
    const float gx = list.cam.ground_x, gz = list.cam.ground_z;
    // A side is visible only when the camera's ground point lies beyond it, so at most one of each
    // opposite pair is added, and neither when the camera is above the tower's span. The sides
    // toward -x and +z get the light colour, matching the shadow direction in top_details.
    if (x1 < gx || x0 > gx) {
        const float x = x1 < gx ? x1 : x0;
        // The first two corners must be the foot and the last two the top edge, because
        // fade_to_foot takes p0-p1 as the foot.
        const float side[4][3] = {{x, 0, z0}, {x, 0, z1}, {x, h, z1}, {x, h, z0}};
        list.add(side, x1 < gx ? dark : light, -1, true);
    }
    if (z1 < gz || z0 > gz) {
        const float z = z1 < gz ? z1 : z0;
        const float side[4][3] = {{x0, 0, z}, {x1, 0, z}, {x1, h, z}, {x0, h, z}};
        list.add(side, z1 < gz ? light : dark, -1, true);
    }
    const float lid[4][3] = {{x0, h, z0}, {x1, h, z0}, {x1, h, z1}, {x0, h, z1}};
    // Only the lid carries the tower's index, which makes the draw loop call top_details for it;
    // the sides pass -1 and are faded instead.
    list.add(lid, top, index, false);
}

// Turns about x first, then y, then z. A pure rotation keeps lengths and angles, so cube_faces can
// turn its normals with the same matrix as its corners.
struct Rotation {
    float m[3][3];
    static Rotation zyx(float gamma, float beta, float alpha) {
        const float ca = std::cos(alpha), sa = std::sin(alpha), cb = std::cos(beta), sb = std::sin(beta);
        const float cg = std::cos(gamma), sg = std::sin(gamma);
        // Rz(γ)·Ry(β)·Rx(α)
        return {{{cg * cb, cg * sb * sa - sg * ca, cg * sb * ca + sg * sa},
                 {sg * cb, sg * sb * sa + cg * ca, sg * sb * ca - cg * sa},
                 {-sb, cb * sa, cb * ca}}};
    }
    void apply(const float v[3], float out[3]) const {
        for (int i = 0; i < 3; ++i) out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    }
};

void cube_faces(FaceList &list, const float centre[3], float half, const Rotation &rot, uint32_t front_alpha,
                uint32_t back_alpha) {
    static const float kSquare[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    // The vector from the cube's centre to the camera, which stands at height descent + 2.6. It
    // only decides which alpha a face gets; faces turned away are still drawn, more faintly, so
    // the cube looks like glass.
    const float eye[3] = {list.cam.ground_x - centre[0], list.cam.descent + 2.6f - centre[1],
                          list.cam.ground_z - centre[2]};
    for (int axis = 0; axis < 3; ++axis)
        for (int sign = -1; sign <= 1; sign += 2) {
            const int u = (axis + 1) % 3, w = (axis + 2) % 3;
            float corners[4][3];
            for (int k = 0; k < 4; ++k) {
                float local[3];
                local[axis] = static_cast<float>(sign) * half;
                local[u] = kSquare[k][0] * half;
                local[w] = kSquare[k][1] * half;
                float turned[3];
                rot.apply(local, turned);
                for (int i = 0; i < 3; ++i) corners[k][i] = turned[i] + centre[i];
            }
            float normal_local[3] = {0, 0, 0}, n[3];
            normal_local[axis] = static_cast<float>(sign);
            rot.apply(normal_local, n);
            // Light comes mostly from above. A face pointing straight up gets 0.93 and the colour
            // (119, 129, 163); one pointing straight down is clamped to 0 and keeps the base (61,
            // 71, 97).
            const float lit = std::max(0.0f, 0.93f * n[1] - 0.31f * n[0] + 0.17f * n[2]);
            const bool facing = n[0] * eye[0] + n[1] * eye[1] + n[2] * eye[2] > 0;
            list.add(corners, rgba(61 + 62 * lit, 71 + 62 * lit, 97 + 71 * lit, facing ? front_alpha : back_alpha), -1,
                     false);
        }
}

void all_cubes(FaceList &list, float t) {
    static const float kCentres[4][3] = {{-8.5f, 11.0f, -4.7f}, {7.6f, 11.3f, -4.0f}, {-7.8f, 11.4f, 6.3f},
                                         {-1.0f, 12.1f, -0.3f}};
    for (int j = 0; j < 4; ++j) {
        const float fj = static_cast<float>(j);
        // The index shifts the phase, so the four pairs bob by 0.25 out of step with one another.
        const float centre[3] = {kCentres[j][0], kCentres[j][1] + 0.25f * std::sin(1.6f * fj + 0.5f * t),
                                 kCentres[j][2]};
        const float gamma = 0.42f * fj + 0.11f * t;
        // Both cubes of a pair share the centre and gamma, but the inner one turns the other way
        // about x. Its corners reach about 1.49 from the centre, so they can poke through the
        // outer faces at 1.37.
        cube_faces(list, centre, 1.37f, Rotation::zyx(gamma, 0.29f * t + 1.4f * fj, 0.2f * t + 1.4f * fj), 0x3F, 0x1F);
        cube_faces(list, centre, 0.86f, Rotation::zyx(gamma, 0.21f * t + 1.4f * fj, -0.17f * t + 1.4f * fj), 0x68,
                   0x38);
    }
}

// Fills the quad with every quad's winding (a non-negative 2D cross product).
void quad(ImDrawList *dl, const ImVec2 (&p)[4], ImU32 color) {
    // Three corners give the turning direction of the whole quad because the projected faces are
    // convex. ImGui's anti-aliased edges expect one winding, so a negative result swaps p1 and p3.
    const float cross = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[1].y - p[0].y) * (p[2].x - p[0].x);
    if (cross < 0)
        dl->AddQuadFilled(p[0], p[3], p[2], p[1], color);
    else
        dl->AddQuadFilled(p[0], p[1], p[2], p[3], color);
}

void flat_quad(ImDrawList *dl, const Projector &pr, float xa, float za, float xb, float zb, float y, ImU32 color) {
    const ImVec2 p[4] = {pr.screen(xa, y, za), pr.screen(xb, y, za), pr.screen(xb, y, zb), pr.screen(xa, y, zb)};
    quad(dl, p, color);
}

// Recolours the vertices from `first` on toward the ground colour at the
// face's foot (the edge p0-p1).
void fade_to_foot(ImDrawList *dl, int first, const ImVec2 (&p)[4], ImU32 color) {
    const ImVec2 m01((p[0].x + p[1].x) / 2, (p[0].y + p[1].y) / 2), m23((p[2].x + p[3].x) / 2, (p[2].y + p[3].y) / 2);
    const ImVec2 axis(m23.x - m01.x, m23.y - m01.y);
    const float len2 = axis.x * axis.x + axis.y * axis.y;
    // When the foot and top midpoints nearly coincide on screen there is no direction to fade
    // along; leaving the flat colour avoids dividing by about zero.
    if (len2 <= 0.001f) return;
    const float R = static_cast<float>((color >> IM_COL32_R_SHIFT) & 0xFF);
    const float G = static_cast<float>((color >> IM_COL32_G_SHIFT) & 0xFF);
    const float B = static_cast<float>((color >> IM_COL32_B_SHIFT) & 0xFF);
    for (int i = first; i < dl->VtxBuffer.Size; ++i) {
        ImDrawVert &v = dl->VtxBuffer[i];
        // k is the vertex's position along the foot-to-top axis, 0 at the foot and 1 at the top.
        // The clamp catches edge vertices that lie slightly outside the face.
        const float k = std::clamp(((v.pos.x - m01.x) * axis.x + (v.pos.y - m01.y) * axis.y) / len2, 0.0f, 1.0f);
        const float s = k * k * (3.0f - 2.0f * k);
        // Only the colour is replaced. Keeping each vertex's alpha preserves the transparent outer
        // rim of the anti-aliased edge. A red of 69 halfway up becomes 22 + 47 * 0.5, rounded to
        // 46.
        v.col = (v.col & IM_COL32_A_MASK) | IM_COL32(channel(22 + (R - 22) * s), channel(22 + (G - 22) * s),
                                                     channel(24 + (B - 24) * s), 0);
    }
}

void top_details(ImDrawList *dl, const Projector &pr, const Column *field, int index) {
    const Column &c = field[index];
    const float x0 = c.x - c.size_x / 2, x1 = c.x + c.size_x / 2, z0 = c.z - c.size_z / 2, z1 = c.z + c.size_z / 2;
    const float h = c.height;
    for (uint32_t k = 0; k < 24; ++k) {
        const uint32_t n = c.seed + 173u * k;
        // A mark starts at 0.04 to 0.92 of the top's width and is at most 0.05 wide, so it ends by
        // 0.97 and never hangs over the edge; the z direction works alike.
        const float mx = x0 + (0.04f + 0.88f * hash_fraction(n + 1)) * c.size_x;
        const float mz = z0 + (0.04f + 0.88f * hash_fraction(n + 2)) * c.size_z;
        const float ex = (0.018f + 0.032f * hash_fraction(n + 3)) * c.size_x;
        const float ez = (0.018f + 0.032f * hash_fraction(n + 4)) * c.size_z;
        flat_quad(dl, pr, mx, mz, mx + ex, mz + ez, h, k % 2 == 0 ? 0x16140C09u : 0x12F4EDEBu);
    }
    int shadows = 0;
    for (int j = 0; j < kColumnCount && shadows < 4; ++j) {
        const Column &o = field[j];
        // Seeds differ from cell to cell, so an equal seed means the tower itself. Only taller
        // towers cast onto this top.
        if (o.seed == c.seed || o.height <= h) continue;
        const float d = o.height - h;
        // The caster's footprint slides by 0.31 in x and -0.17 in z per unit of height difference,
        // so 5 units move it by 1.55 and -0.85. Intersecting it with this top clips the shadow to
        // the lid; an empty overlap is skipped and does not count toward the four.
        const float sx0 = std::max(x0, o.x - o.size_x / 2 + 0.31f * d), sx1 = std::min(x1, o.x + o.size_x / 2 + 0.31f * d);
        const float sz0 = std::max(z0, o.z - o.size_z / 2 - 0.17f * d), sz1 = std::min(z1, o.z + o.size_z / 2 - 0.17f * d);
        if (sx0 >= sx1 || sz0 >= sz1) continue;
        flat_quad(dl, pr, sx0, sz0, sx1, sz1, h, 0x5C190C08u);
        ++shadows;
    }
}

void lights(ImDrawList *dl, const Projector &pr, float t) {
    for (int k = 0; k < 7; ++k) {
        const float fk = static_cast<float>(k);
        // Outer lights circle faster, on radii from 4 to 6.28, and the 0.897 phase step spreads
        // the seven almost evenly around the circle at t = 0.
        const float w = (0.4f + 0.033f * fk) * t + 0.897f * fk, r = 4.0f + 0.38f * fk;
        const ImVec2 c = pr.screen(r * std::cos(w), 10.3f + 1.5f * std::sin(1.3f * w), r * std::sin(w));
        const bool warm = k == 1 || k == 5;
        dl->AddCircleFilled(c, 7.0f, warm ? 0x0A4250BCu : 0x0CE69D7Bu, 12);
        dl->AddCircleFilled(c, 3.2f, warm ? 0x23576CDCu : 0x2DF4BEA1u, 10);
        dl->AddCircleFilled(c, 1.3f, 0x82F2E4E1u, 8);
    }
}

void vignette(ImDrawList *dl, ImVec2 pos, ImVec2 size) {
    const ImU32 dark = 0x9B000000u, none = 0;
    const float W = size.x, H = size.y;
    // Corner colours go clockwise from the upper left. The side bands cover 18% of the width and
    // the top and bottom ones 16% of the height; they overlap in the corners, which come out
    // darkest.
    dl->AddRectFilledMultiColor(pos, ImVec2(pos.x + 0.18f * W, pos.y + H), dark, none, none, dark);
    dl->AddRectFilledMultiColor(ImVec2(pos.x + W - 0.18f * W, pos.y), ImVec2(pos.x + W, pos.y + H), none, dark, dark,
                                none);
    dl->AddRectFilledMultiColor(pos, ImVec2(pos.x + W, pos.y + 0.16f * H), dark, dark, none, none);
    dl->AddRectFilledMultiColor(ImVec2(pos.x, pos.y + H - 0.16f * H), ImVec2(pos.x + W, pos.y + H), none, none, dark,
                                dark);
}

}  // namespace

// Each step can be undone (xor with a right shift, multiplication by an odd number), so different
// inputs never collide in the full 32 bits. Zero maps to zero.
uint32_t lowbias32(uint32_t h) {
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// Uses the low 16 bits, so both 0 and 1 can occur.
float hash_fraction(uint32_t n) { return static_cast<float>(lowbias32(n) & 0xFFFFu) / 65535.0f; }

const Column *columns() {
    static const std::array<Column, kColumnCount> field = build_field();
    return field.data();
}

// Sways the angle by 0.035 around 0.025 and eases the camera height from 31 to 30 over the first 6
// units of t: 30.5 at t = 3. A non-finite t gives the same pose as t = 0. The 1.65 offset is
// repeated in Projector and face_depth and must match.
Camera camera_at(float t) {
    float theta = 0.025f, f = 0.0f;
    if (std::isfinite(t)) {
        theta = 0.025f + 0.035f * std::sin(0.045f * t);
        f = std::clamp(t / 6.0f, 0.0f, 1.0f);
    }
    const float D = 31.0f - f * f * (3.0f - 2.0f * f);
    return {theta, D, std::sqrt(D * D + 1.65f * 1.65f), 1.65f * std::sin(theta), 1.65f * std::cos(theta)};
}

// out must have room for kFaceCap faces. Sorting farthest first lets nearer faces paint over the
// ones behind; a NaN depth would break the comparison, hence the replacement of a non-finite t.
int scene_faces(const Camera &camera, float t, Face *out) {
    FaceList list{out, 0, camera};
    const Column *field = columns();
    for (int i = 0; i < kColumnCount; ++i) tower_faces(list, field[i], i);
    all_cubes(list, std::isfinite(t) ? t : 0.0f);
    std::sort(out, out + list.count, [](const Face &a, const Face &b) { return a.depth > b.depth; });
    return list.count;
}

}  // namespace ps2_background_detail

void draw_ps2_startup_background(ImDrawList *dl, ImVec2 pos, ImVec2 size, float t) {
    namespace d = ps2_background_detail;
    // Written as a negated comparison so that a NaN size is rejected as well.
    if (!dl || !(size.x > 0) || !(size.y > 0)) return;
    if (!std::isfinite(t)) t = 0.0f;
    const d::Camera cam = d::camera_at(t);
    const d::Projector pr{cam, pos.x + size.x / 2, pos.y + size.y / 2, size.y};
    dl->PushClipRect(pos, ImVec2(pos.x + size.x, pos.y + size.y), true);
    dl->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), d::kGround);
    const ImVec2 glow = pr.screen(0, 4.0f, 0);
    // Eight faint discs shrink from 0.376 to 0.152 of the height. The middle lies under all of
    // them, which makes the glow strongest there, and the towers drawn later cover it.
    for (int n = 8; n >= 1; --n)
        dl->AddCircleFilled(glow, (0.12f + 0.032f * static_cast<float>(n)) * size.y, 0x05662D1Du, 32);
    d::Face faces[d::kFaceCap];
    const int count = d::scene_faces(cam, t, faces);
    const d::Column *field = d::columns();
    for (int i = 0; i < count; ++i) {
        const d::Face &f = faces[i];
        ImVec2 p[4];
        for (int k = 0; k < 4; ++k) p[k] = pr.screen(f.corners[k][0], f.corners[k][1], f.corners[k][2]);
        // Taken before the quad is added, so the fade recolours only this face's vertices.
        const int first = dl->VtxBuffer.Size;
        d::quad(dl, p, f.color);
        if (f.shaded) d::fade_to_foot(dl, first, p, f.color);
        // Marks and shadows go down right after their lid, so nearer faces later in the order
        // still cover them.
        if (f.column >= 0) d::top_details(dl, pr, field, f.column);
    }
    d::lights(dl, pr, t);
    d::vignette(dl, pos, size);
    dl->PopClipRect();
}

}  // namespace qui

// The generator's drawing kit: random source, value noise, the RGBA canvas with
// its shapes and 5x7 bitmap font, and the DevIL image writer.
#include "tools/assetgen/AssetGen.h"

#include <IL/il.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace assetgen {

// Mixes the seed through multiplies and shifts so that a change in any seed bit spreads over the
// whole state. The same seed gives the same sequence on every run.
Rng::Rng(uint32_t seed)
{
    uint32_t h = seed * 0x9e3779b9u + 0x7f4a7c15u;
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    // Xorshift maps zero to zero, so a zero state would make Next() return 0 forever; a fixed
    // non-zero value replaces it.
    state = h ? h : 0x6d2b79f5u;
}

// Each shift-xor step is reversible, so a non-zero state stays non-zero and Next() never returns
// 0.
uint32_t Rng::Next()
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Keeps the top 24 bits, which a float holds exactly. The largest result is 16777215/16777216, so
// rounding can't push it up to 1.
float Rng::Uniform() { return (Next() >> 8) * (1.0f / 16777216.0f); }

float Rng::Range(float lo, float hi) { return lo + (hi - lo) * Uniform(); }

namespace {

// The casts to unsigned make negative coordinates wrap in a defined way. The result depends only
// on the arguments, so any thread can compute any lattice point in any order.
uint32_t Hash(int x, int y, int z, uint32_t seed)
{
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
                 static_cast<uint32_t>(z) * 83492791u ^ seed * 0x9e3779b9u;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return h;
}

// Random value in [0, 1) fixed to one integer lattice point. Only x and y wrap with period; z
// doesn't repeat.
float Lattice(int x, int y, int z, uint32_t seed, int period)
{
    if (period > 0) {
        // The remainder of a negative number is negative in C++, hence the second step: with
        // period 4, x = -1 gives -1, then 3, and so lands on the same point as x = 3.
        x = ((x % period) + period) % period;
        y = ((y % period) + period) % period;
    }
    return (Hash(x, y, z, seed) >> 8) * (1.0f / 16777216.0f);
}

// Cubic ease with zero slope at 0 and 1, so the noise has no visible creases where lattice cells
// meet.
float Fade(float t) { return t * t * (3.0f - 2.0f * t); }

// 5x7 glyphs, one string of 35 cells per character ('X' set), rows from the top.
struct Glyph {
    char c;
    const char* cells;
};

// Order matters at one place: GlyphCells falls back to entry 40 by index, so a glyph inserted
// before '?' needs that index changed. Each string must hold 35 cells because Text reads them all.
const Glyph kFont[] = {
    {'A', ".XXX.X...XX...XXXXXXX...XX...XX...X"},
    {'B', "XXXX.X...XX...XXXXX.X...XX...XXXXX."},
    {'C', ".XXX.X...XX....X....X....X...X.XXX."},
    {'D', "XXXX.X...XX...XX...XX...XX...XXXXX."},
    {'E', "XXXXXX....X....XXXX.X....X....XXXXX"},
    {'F', "XXXXXX....X....XXXX.X....X....X...."},
    {'G', ".XXX.X...XX....X.XXXX...XX...X.XXXX"},
    {'H', "X...XX...XX...XXXXXXX...XX...XX...X"},
    {'I', ".XXX...X....X....X....X....X...XXX."},
    {'J', "..XXX...X....X....X....X.X..X..XX.."},
    {'K', "X...XX..X.X.X..XX...X.X..X..X.X...X"},
    {'L', "X....X....X....X....X....X....XXXXX"},
    {'M', "X...XXX.XXX.X.XX.X.XX...XX...XX...X"},
    {'N', "X...XX...XXX..XX.X.XX..XXX...XX...X"},
    {'O', ".XXX.X...XX...XX...XX...XX...X.XXX."},
    {'P', "XXXX.X...XX...XXXXX.X....X....X...."},
    {'Q', ".XXX.X...XX...XX...XX.X.XX..X..XX.X"},
    {'R', "XXXX.X...XX...XXXXX.X.X..X..X.X...X"},
    {'S', ".XXXXX....X.....XXX.....X....XXXXX."},
    {'T', "XXXXX..X....X....X....X....X....X.."},
    {'U', "X...XX...XX...XX...XX...XX...X.XXX."},
    {'V', "X...XX...XX...XX...XX...X.X.X...X.."},
    {'W', "X...XX...XX...XX.X.XX.X.XX.X.X.X.X."},
    {'X', "X...XX...X.X.X...X...X.X.X...XX...X"},
    {'Y', "X...XX...X.X.X...X....X....X....X.."},
    {'Z', "XXXXX....X...X...X...X...X....XXXXX"},
    {'0', ".XXX.X...XX..XXX.X.XXX..XX...X.XXX."},
    {'1', "..X...XX....X....X....X....X...XXX."},
    {'2', ".XXX.X...X....X...X...X...X...XXXXX"},
    {'3', "XXXXX...X...X.....X.....XX...X.XXX."},
    {'4', "...X...XX..X.X.X..X.XXXXX...X....X."},
    {'5', "XXXXXX....XXXX.....X....XX...X.XXX."},
    {'6', "..XX..X...X....XXXX.X...XX...X.XXX."},
    {'7', "XXXXX....X...X...X...X....X....X..."},
    {'8', ".XXX.X...XX...X.XXX.X...XX...X.XXX."},
    {'9', ".XXX.X...XX...X.XXXX....X...X..XX.."},
    {' ', "..................................."},
    {'.', ".........................XX...XX..."},
    {',', "....................XX....X...X...."},
    {'!', "..X....X....X....X....X.........X.."},
    {'?', ".XXX.X...X....X...X...X.........X.."},
    {'-', "...............XXXXX..............."},
    {':', ".....XX...XX.........XX...XX......."},
    {'/', "....X....X...X...X...X...X....X...."},
    {'>', ".X.....X.....X.....X...X...X...X..."},
    {'<', "...X...X...X...X.....X.....X.....X."},
    {'%', "XX...XX..X...X...X...X...X..XX...XX"},
    {'+', ".......X....X..XXXXX..X....X......."},
    {'\'', "..X....X...X......................."},
    {'(', "...X...X...X....X....X.....X.....X."},
    {')', ".X.....X.....X....X....X...X...X..."},
    {'=', "..........XXXXX.....XXXXX.........."},
    {'_', "..............................XXXXX"},
};

// Lower case is folded to upper case, since the table has capitals only. A character without a
// glyph draws as '?', which includes a newline and each single byte of a multi-byte UTF-8
// character.
const char* GlyphCells(char c)
{
    if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    for (const Glyph& g : kFont)
        if (g.c == c)
            return g.cells;
    return kFont[40].cells;  // '?'
}

// Returns the DevIL format constant, or 0 for an unsupported extension. Without a dot, npos + 1
// wraps to 0 and the whole path is compared as the extension.
int ExtensionFormat(const std::string& path)
{
    std::string ext = path.substr(path.find_last_of('.') + 1);
    for (char& ch : ext)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (ext == "png")
        return IL_PNG;
    if (ext == "jpg" || ext == "jpeg")
        return IL_JPG;
    if (ext == "bmp")
        return IL_BMP;
    return 0;
}

}  // namespace

// Blends the random values at the eight corners of the lattice cell around the point: four times
// along x, then twice along y, then once along z. At integer coordinates the result is exactly the
// lattice value.
float Noise3(float x, float y, float z, uint32_t seed, int period)
{
    // floor, not a plain cast, keeps cells continuous below zero: -0.25 lies in cell -1 at
    // fraction 0.75, while a cast would put it in cell 0 with a negative fraction.
    int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y)),
        zi = static_cast<int>(std::floor(z));
    float fx = Fade(x - xi), fy = Fade(y - yi), fz = Fade(z - zi);
    float v[2][2][2];
    for (int dz = 0; dz < 2; ++dz)
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
                v[dz][dy][dx] = Lattice(xi + dx, yi + dy, zi + dz, seed, period);
    float a = v[0][0][0] + (v[0][0][1] - v[0][0][0]) * fx;
    float b = v[0][1][0] + (v[0][1][1] - v[0][1][0]) * fx;
    float c = v[1][0][0] + (v[1][0][1] - v[1][0][0]) * fx;
    float d = v[1][1][0] + (v[1][1][1] - v[1][1][0]) * fx;
    float e = a + (b - a) * fy;
    float f = c + (d - c) * fy;
    return e + (f - e) * fz;
}

// Needs at least one octave, because the sum is divided by the total weight.
float Fbm3(float x, float y, float z, uint32_t seed, int octaves, int period)
{
    float sum = 0.0f, weight = 0.5f, total = 0.0f;
    for (int i = 0; i < octaves; ++i) {
        // Each octave gets its own seed, so the layers don't reuse the same lattice values.
        sum += weight * Noise3(x, y, z, seed + 101u * i, period);
        total += weight;
        x *= 2.0f;
        y *= 2.0f;
        z *= 2.0f;
        // The period grows with the frequency so every octave repeats over the same input
        // distance: with period 4, the second octave sees coordinates 0..8 and must wrap at 8.
        if (period > 0)
            period *= 2;
        weight *= 0.5f;
    }
    // Normalises by the weights used; three octaves sum to 0.875, so without this the range would
    // depend on the octave count.
    return sum / total;
}

Color Mix(const Color& a, const Color& b, float t)
{
    return Color{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Color Rgb(float r, float g, float b, float a) { return Color{r, g, b, a}; }

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

float SmoothStep(float e0, float e1, float x)
{
    float t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

Canvas::Canvas(int w, int h, Color fill) : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill) {}

// Coordinates outside the picture read the nearest border pixel, which lets the blur and
// resampling below look past the edges. The canvas must be at least 1x1.
Color Canvas::Get(int x, int y) const
{
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return pixels[static_cast<size_t>(y) * width + x];
}

// Writes outside the picture are dropped, as in Blend and Add, so shapes may hang over the edges
// without clipping themselves.
void Canvas::Set(int x, int y, const Color& c)
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return;
    pixels[static_cast<size_t>(y) * width + x] = c;
}

void Canvas::Blend(int x, int y, const Color& c, float k)
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return;
    Color& p = pixels[static_cast<size_t>(y) * width + x];
    float t = Clamp01(k * c.a);
    p.r += (c.r - p.r) * t;
    p.g += (c.g - p.g) * t;
    p.b += (c.b - p.b) * t;
    // Alpha builds up towards 1 and never drops: a pixel at 0.5 painted with t = 0.5 ends at 0.75.
    p.a = p.a + (1.0f - p.a) * t;
}

void Canvas::Add(int x, int y, const Color& c, float k)
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return;
    Color& p = pixels[static_cast<size_t>(y) * width + x];
    // Sums aren't clamped here, so overlapping lights can exceed 1; Save clamps when it converts
    // to bytes.
    p.r += c.r * k;
    p.g += c.g * k;
    p.b += c.b * k;
}

// Edges may be fractional: each pixel is blended by the share of its area inside the rectangle.
// From x0 = 1.25 to x1 = 3.5, pixels 1, 2 and 3 get 0.75, 1 and 0.5.
void Canvas::FillRect(float x0, float y0, float x1, float y1, const Color& c)
{
    int ix0 = static_cast<int>(std::floor(x0)), iy0 = static_cast<int>(std::floor(y0));
    int ix1 = static_cast<int>(std::ceil(x1)), iy1 = static_cast<int>(std::ceil(y1));
    for (int y = iy0; y < iy1; ++y) {
        float cy = Clamp01(std::min(y + 1.0f, y1) - std::max(static_cast<float>(y), y0));
        for (int x = ix0; x < ix1; ++x) {
            float cx = Clamp01(std::min(x + 1.0f, x1) - std::max(static_cast<float>(x), x0));
            Blend(x, y, c, cx * cy);
        }
    }
}

// The frame lies wholly inside the rectangle. The side strips leave out the top and bottom strips,
// so a translucent colour isn't blended twice in the corners.
void Canvas::FrameRect(float x0, float y0, float x1, float y1, float t, const Color& c)
{
    FillRect(x0, y0, x1, y0 + t, c);
    FillRect(x0, y1 - t, x1, y1, c);
    FillRect(x0, y0 + t, x0 + t, y1 - t, c);
    FillRect(x1 - t, y0 + t, x1, y1 - t, c);
}

void Canvas::VerticalGradient(float x0, float y0, float x1, float y1, const Color& top, const Color& bottom)
{
    for (int y = static_cast<int>(y0); y < static_cast<int>(y1); ++y) {
        // Sampled at the row's centre: for y from 0 to 4 the rows get 0.125, 0.375, 0.625 and
        // 0.875. A fractional y0 can put the first centre above the edge, hence the clamp below.
        float t = (y + 0.5f - y0) / (y1 - y0);
        Color c = Mix(top, bottom, Clamp01(t));
        for (int x = static_cast<int>(x0); x < static_cast<int>(x1); ++x)
            Blend(x, y, c);
    }
}

void Canvas::FillCircle(float cx, float cy, float r, const Color& c)
{
    for (int y = static_cast<int>(cy - r - 1); y <= static_cast<int>(cy + r + 1); ++y)
        for (int x = static_cast<int>(cx - r - 1); x <= static_cast<int>(cx + r + 1); ++x) {
            // Distance is taken from the pixel's centre. Coverage is 1 up to r - 0.5, one half at
            // r and 0 from r + 0.5, so the extra pixel in the loop bounds holds the whole soft
            // edge.
            float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            Blend(x, y, c, Clamp01(r - d + 0.5f));
        }
}

// r is the middle of the band, not its outer edge: r = 10 with thickness 4 covers radii 8 to 12.
void Canvas::Ring(float cx, float cy, float r, float thickness, const Color& c)
{
    float h = thickness * 0.5f;
    for (int y = static_cast<int>(cy - r - h - 1); y <= static_cast<int>(cy + r + h + 1); ++y)
        for (int x = static_cast<int>(cx - r - h - 1); x <= static_cast<int>(cx + r + h + 1); ++x) {
            float d = std::fabs(std::hypot(x + 0.5f - cx, y + 0.5f - cy) - r);
            Blend(x, y, c, Clamp01(h - d + 0.5f));
        }
}

void Canvas::Glow(float cx, float cy, float r, const Color& c, float power)
{
    for (int y = static_cast<int>(cy - r - 1); y <= static_cast<int>(cy + r + 1); ++y)
        for (int x = static_cast<int>(cx - r - 1); x <= static_cast<int>(cx + r + 1); ++x) {
            float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy) / r;
            // Keeps the base of pow positive; a fractional power of a negative number would be
            // NaN. With power 2, half way out the light is 0.25 of c.a.
            if (d < 1.0f)
                Add(x, y, c, std::pow(1.0f - d, power) * c.a);
        }
}

namespace {

float SegmentDistance(float px, float py, float x0, float y0, float x1, float y1)
{
    float dx = x1 - x0, dy = y1 - y0;
    float len2 = dx * dx + dy * dy;
    // Clamping t to the segment makes points past an end measure to that end, which gives lines
    // round caps. A zero-length segment is treated as a point, so it draws as a dot and avoids
    // dividing by zero.
    float t = len2 > 0.0f ? Clamp01(((px - x0) * dx + (py - y0) * dy) / len2) : 0.0f;
    return std::hypot(px - (x0 + t * dx), py - (y0 + t * dy));
}

}  // namespace

void Canvas::Line(float x0, float y0, float x1, float y1, float w, const Color& c)
{
    float h = w * 0.5f;
    int xa = static_cast<int>(std::min(x0, x1) - h - 1), xb = static_cast<int>(std::max(x0, x1) + h + 1);
    int ya = static_cast<int>(std::min(y0, y1) - h - 1), yb = static_cast<int>(std::max(y0, y1) + h + 1);
    for (int y = ya; y <= yb; ++y)
        for (int x = xa; x <= xb; ++x) {
            float d = SegmentDistance(x + 0.5f, y + 0.5f, x0, y0, x1, y1);
            Blend(x, y, c, Clamp01(h - d + 0.5f));
        }
}

// Unlike Line, the light reaches beyond the nominal width: a full-strength core within w / 2, then
// a falloff that ends at w + 0.5 from the axis. The loop bounds therefore grow by w instead of h.
void Canvas::AddLine(float x0, float y0, float x1, float y1, float w, const Color& c)
{
    float h = w * 0.5f;
    int xa = static_cast<int>(std::min(x0, x1) - w - 1), xb = static_cast<int>(std::max(x0, x1) + w + 1);
    int ya = static_cast<int>(std::min(y0, y1) - w - 1), yb = static_cast<int>(std::max(y0, y1) + w + 1);
    for (int y = ya; y <= yb; ++y)
        for (int x = xa; x <= xb; ++x) {
            float d = SegmentDistance(x + 0.5f, y + 0.5f, x0, y0, x1, y1);
            float k = Clamp01(1.0f - d / (w + 0.5f));
            if (d < h)
                k = 1.0f;
            // Squaring makes the skirt fade faster. For w = 4, just outside the core at d = 2, k
            // is about 0.56 and the light added about 0.31.
            Add(x, y, c, k * k * c.a);
        }
}

void Canvas::Text(float x, float y, const std::string& text, float scale, const Color& c)
{
    float pen = x;
    for (char ch : text) {
        const char* cells = GlyphCells(ch);
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (cells[row * 5 + col] == 'X')
                    FillRect(pen + col * scale, y + row * scale, pen + (col + 1) * scale, y + (row + 1) * scale, c);
        // Five cells of glyph plus one empty cell. TextWidth relies on this same advance.
        pen += 6.0f * scale;
    }
}

float Canvas::TextWidth(const std::string& text, float scale)
{
    // Leaves out the gap after the last character so centred text isn't shifted left: three
    // characters at scale 2 take (18 - 1) * 2 = 34 pixels.
    return text.empty() ? 0.0f : (6.0f * text.size() - 1.0f) * scale;
}

void Canvas::TextCentered(float cx, float y, const std::string& text, float scale, const Color& c)
{
    Text(cx - TextWidth(text, scale) * 0.5f, y, text, scale, c);
}

// Paints in three layers whose order matters: glow, then shadow, then the text on top. The glow
// comes from a scratch canvas of the same size, whose alpha marks where the glyphs are.
void Canvas::FancyText(float cx, float y, const std::string& text, float scale, const Color& c, const Color& glow)
{
    float x = cx - TextWidth(text, scale) * 0.5f;
    // Soft glow: the glyph cells as faint wide blobs.
    Canvas halo(width, height, Color{0, 0, 0, 0});
    halo.Text(x, y, text, scale, Color{1, 1, 1, 1});
    int rad = static_cast<int>(scale * 1.5f) + 1;
    std::vector<float> mask(static_cast<size_t>(width) * height, 0.0f);
    // The bounds cover the text plus the blur radius and are clipped to the canvas, because mask
    // is indexed directly without the bounds check that Blend has.
    int y0 = std::max(0, static_cast<int>(y) - rad - 1);
    int y1 = std::min(height, static_cast<int>(y + 7 * scale) + rad + 2);
    int x0 = std::max(0, static_cast<int>(x) - rad - 1);
    int x1 = std::min(width, static_cast<int>(x + TextWidth(text, scale)) + rad + 2);
    for (int py = y0; py < y1; ++py)
        for (int px = x0; px < x1; ++px) {
            float sum = 0.0f;
            int n = 0;
            // Box blur that samples every second pixel to save work: scale 4 gives rad = 7 and 8 x
            // 8 = 64 samples per pixel.
            for (int dy = -rad; dy <= rad; dy += 2)
                for (int dx = -rad; dx <= rad; dx += 2) {
                    sum += halo.Get(px + dx, py + dy).a;
                    ++n;
                }
            mask[static_cast<size_t>(py) * width + px] = sum / n;
        }
    for (int py = y0; py < y1; ++py)
        for (int px = x0; px < x1; ++px)
            Blend(px, py, glow, std::min(1.0f, mask[static_cast<size_t>(py) * width + px] * 2.0f));
    Text(x + scale * 0.4f, y + scale * 0.4f, text, scale, Color{0, 0, 0, 0.8f});
    Text(x, y, text, scale, c);
}

Canvas Canvas::Resized(int nw, int nh) const
{
    Canvas out(nw, nh);
    float sx = static_cast<float>(width) / nw, sy = static_cast<float>(height) / nh;
    for (int y = 0; y < nh; ++y)
        for (int x = 0; x < nw; ++x) {
            // Box filter over the source footprint (at least one pixel, bilinear inside).
            float fx0 = x * sx, fy0 = y * sy;
            // Shrinking takes enough samples to cover the footprint: 100 to 40 pixels gives sx =
            // 2.5 and 3 samples per axis. Enlarging takes one, which is plain bilinear filtering.
            int nx = std::max(1, static_cast<int>(std::ceil(sx))), ny = std::max(1, static_cast<int>(std::ceil(sy)));
            Color acc{0, 0, 0, 0};
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i) {
                    // The final -0.5 turns a position into pixel-centre coordinates. Doubling the
                    // size gives u = -0.25 for x = 0; floor makes that u0 = -1, and Get repeats
                    // the border pixel.
                    float u = fx0 + (i + 0.5f) * sx / nx - 0.5f, v = fy0 + (j + 0.5f) * sy / ny - 0.5f;
                    int u0 = static_cast<int>(std::floor(u)), v0 = static_cast<int>(std::floor(v));
                    float fu = u - u0, fv = v - v0;
                    Color a = Mix(Get(u0, v0), Get(u0 + 1, v0), fu);
                    Color b = Mix(Get(u0, v0 + 1), Get(u0 + 1, v0 + 1), fu);
                    Color c = Mix(a, b, fv);
                    acc.r += c.r;
                    acc.g += c.g;
                    acc.b += c.b;
                    acc.a += c.a;
                }
            float k = 1.0f / (nx * ny);
            out.Set(x, y, Color{acc.r * k, acc.g * k, acc.b * k, acc.a * k});
        }
    return out;
}

// DevIL must be initialised before this runs. It works on a globally bound image, so don't call
// Save from several threads at once.
bool Canvas::Save(const std::string& path, bool withAlpha) const
{
    int format = ExtensionFormat(path);
    if (format == 0)
        return false;
    int channels = withAlpha ? 4 : 3;
    std::vector<unsigned char> bytes(static_cast<size_t>(width) * height * channels);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const Color& c = pixels[i];
        float v[4] = {c.r, c.g, c.b, c.a};
        // Clamping first stops over-bright light from wrapping round in a byte; adding 0.5 rounds
        // to nearest, so 0.5 becomes 128.
        for (int k = 0; k < channels; ++k)
            bytes[i * channels + k] = static_cast<unsigned char>(Clamp01(v[k]) * 255.0f + 0.5f);
    }
    ILuint image = 0;
    ilGenImages(1, &image);
    ilBindImage(image);
    bool ok = ilTexImage(width, height, 1, static_cast<ILubyte>(channels), withAlpha ? IL_RGBA : IL_RGB,
                         IL_UNSIGNED_BYTE, bytes.data()) == IL_TRUE;
    // Our rows run from the top down.
    ilRegisterOrigin(IL_ORIGIN_UPPER_LEFT);
    if (ok)
        ok = ilSave(static_cast<ILenum>(format), path.c_str()) == IL_TRUE;
    ilDeleteImages(1, &image);
    // Empties DevIL's error queue so that errors from this file aren't picked up by a later check.
    while (ilGetError() != IL_NO_ERROR) {
    }
    return ok;
}

void ParallelRows(int rows, const std::function<void(int)>& row)
{
    // hardware_concurrency may return 0 when the count is unknown, so at least one worker is
    // started; 16 is the upper limit.
    unsigned n = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < n; ++i)
        workers.emplace_back([&] {
            // The atomic counter hands each row to exactly one worker, and a quick worker simply
            // takes more rows, so uneven rows balance out. Rows finish in no fixed order.
            for (int y = next++; y < rows; y = next++)
                row(y);
        });
    // The workers hold references to this function's locals and to row, so all must finish before
    // it returns. An exception escaping row would end the program.
    for (std::thread& t : workers)
        t.join();
}

bool MakeDirs(const std::string& path)
{
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 skips a leading slash, so an absolute path starts with its first
        // directory. "a/b/c" tries "a", "a/b" and, once no slash is left, the whole path.
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty())
            continue;
        // An existing entry isn't an error, so repeated calls and parents that are already there
        // pass.
        if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

}  // namespace assetgen

// Shared pieces of the default asset pack generator: a seeded random source,
// smooth noise, an RGBA drawing canvas with a small bitmap font, and the writers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace assetgen {

// Small deterministic random source (xorshift32); never seeded from the clock.
class Rng {
public:
    // Nearby seeds give unrelated sequences: the seed is scrambled first.
    explicit Rng(uint32_t seed);
    uint32_t Next();
    float Uniform();                       // [0, 1)
    float Range(float lo, float hi);       // [lo, hi)
private:
    uint32_t state;
};

// Value noise in 3D, range about 0..1; period > 0 makes x and y repeat every period units.
float Noise3(float x, float y, float z, uint32_t seed, int period = 0);
// Sum of octaves of Noise3 (each twice the frequency, half the weight), range about 0..1.
float Fbm3(float x, float y, float z, uint32_t seed, int octaves, int period = 0);

struct Color {
    float r, g, b, a;
};
Color Mix(const Color& a, const Color& b, float t);
Color Rgb(float r, float g, float b, float a = 1.0f);
float Clamp01(float v);
float SmoothStep(float e0, float e1, float x);

// An RGBA picture with float channels in 0..1; row 0 is the top of the picture.
class Canvas {
public:
    Canvas(int width, int height, Color fill = Color{0, 0, 0, 1});

    int Width() const { return width; }
    int Height() const { return height; }
    Color Get(int x, int y) const;
    void Set(int x, int y, const Color& c);
    // Paints c over the pixel with coverage k (0..1) times c.a; keeps the larger alpha.
    void Blend(int x, int y, const Color& c, float k = 1.0f);
    // Adds c * k to the colour channels (light), alpha untouched.
    void Add(int x, int y, const Color& c, float k = 1.0f);

    void FillRect(float x0, float y0, float x1, float y1, const Color& c);
    void FrameRect(float x0, float y0, float x1, float y1, float thickness, const Color& c);
    void VerticalGradient(float x0, float y0, float x1, float y1, const Color& top, const Color& bottom);
    // Filled disc with a soft edge one pixel wide.
    void FillCircle(float cx, float cy, float r, const Color& c);
    void Ring(float cx, float cy, float r, float thickness, const Color& c);
    // Additive round glow: intensity (1 - d/r)^power inside radius r.
    void Glow(float cx, float cy, float r, const Color& c, float power = 2.0f);
    void Line(float x0, float y0, float x1, float y1, float width, const Color& c);
    void AddLine(float x0, float y0, float x1, float y1, float width, const Color& c);

    // Text in the built-in 5x7 font; scale is the size of one font pixel in canvas pixels.
    void Text(float x, float y, const std::string& text, float scale, const Color& c);
    void TextCentered(float cx, float y, const std::string& text, float scale, const Color& c);
    static float TextWidth(const std::string& text, float scale);
    static float TextHeight(float scale) { return 7.0f * scale; }
    // Text with a dark drop shadow and a soft coloured glow around it.
    void FancyText(float cx, float y, const std::string& text, float scale, const Color& c, const Color& glow);

    // Bilinear/area resampling to another size.
    Canvas Resized(int newWidth, int newHeight) const;

    // Writes 8-bit RGB (withAlpha false) or RGBA; format from the extension (.png .jpg .bmp).
    // Returns false when DevIL cannot write the file.
    bool Save(const std::string& path, bool withAlpha) const;

private:
    int width, height;
    std::vector<Color> pixels;
};

// Runs row(y) for every y in 0..rows-1 on several threads; row must touch only its own row.
void ParallelRows(int rows, const std::function<void(int)>& row);

// Creates every missing directory of path (like mkdir -p); false on failure.
bool MakeDirs(const std::string& path);

// Each writer puts its files under root (the run directory) and returns the number of
// files it failed to write.
int WriteImages(const std::string& root);
int WriteSounds(const std::string& root);
int WriteModels(const std::string& root);

}  // namespace assetgen

// The default textures: menu screens and buttons, head-up display bars and icons, lens-flare
// and particle sprites, sky box faces, planet maps, clouds, portal, lightning and panels.
#include "tools/assetgen/AssetGen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace assetgen {
namespace {

// Computes textures pixel by pixel and writes them below a root directory, so no source pictures
// are needed. WriteImages creates the directory, then calls one painter after another; a painter
// fills a Canvas, squeezes it to its stored size where the two differ, and hands it to Save. The
// painters pass nothing to each other: the state they share is the failure counter, which Save
// raises and WriteImages resets and returns. Random numbers and noise start from fixed seeds, and
// random draws happen in serial loops outside the ParallelRows callbacks, so thread timing cannot
// change a picture.
const float kPi = 3.14159265358979f;

// Colours of the game's interface.
const Color kAmber = Rgb(1.0f, 0.62f, 0.15f);
const Color kPaleBlue = Rgb(0.65f, 0.8f, 1.0f);
const Color kSteel = Rgb(0.35f, 0.42f, 0.55f);
// The alpha of 0.78 lets a little of the backdrop show through the panels filled with this colour.
const Color kDarkPanel = Rgb(0.03f, 0.05f, 0.1f, 0.78f);

// Number of images that could not be written. Save runs outside the ParallelRows callbacks, so a
// plain int is enough; a call from inside a callback would need an atomic.
int failures = 0;

// Writes one canvas to root/rel. A failure is reported and counted but does not stop the run, so
// one bad path still leaves the other textures written. The alpha flag is passed on to the canvas;
// the painters set it for images whose transparency matters.
void Save(const Canvas& c, const std::string& root, const std::string& rel, bool alpha)
{
    if (!c.Save(root + "/" + rel, alpha)) {
        std::fprintf(stderr, "assetgen: cannot write %s/%s\n", root.c_str(), rel.c_str());
        ++failures;
    }
}

// A deep-space backdrop: dark blue gradient, faint nebula and stars.
void SpaceBackdrop(Canvas& c, uint32_t seed, const Color& nebulaTint)
{
    // The backdrop sets each pixel outright, so it has to come first on a canvas: whatever was
    // drawn before it would be lost.
    int w = c.Width(), h = c.Height();
    ParallelRows(h, [&](int y) {
        for (int x = 0; x < w; ++x) {
            float t = static_cast<float>(y) / h;
            Color base = Mix(Rgb(0.01f, 0.02f, 0.06f), Rgb(0.03f, 0.04f, 0.1f), t);
            float n = Fbm3(x / 160.0f, y / 160.0f, 0.3f, seed, 3);
            // Noise below 0.45 adds no nebula, which keeps large parts of the sky dark; from 0.8
            // upwards the tint is added at its full weight of 0.55.
            float k = SmoothStep(0.45f, 0.8f, n) * 0.55f;
            c.Set(x, y, Rgb(base.r + nebulaTint.r * k, base.g + nebulaTint.g * k, base.b + nebulaTint.b * k));
        }
    });
    // The star generator gets a seed derived from the picture's seed, so a new seed changes nebula
    // and stars together. The loop stays serial because the order of draws decides where the stars
    // land.
    Rng rng(seed * 31u + 7u);
    // One star per 900 pixels keeps the density equal on canvases of different sizes: 1056 x 800
    // gives 938 stars, 564 x 512 gives 320.
    int stars = w * h / 900;
    for (int i = 0; i < stars; ++i) {
        float x = rng.Range(0, static_cast<float>(w)), y = rng.Range(0, static_cast<float>(h));
        float b = rng.Uniform();
        // Cubing makes bright stars rare: a draw of 0.5 becomes 0.125. The result drives both size
        // and strength, so brighter stars are also larger.
        b = b * b * b;
        Color tint = Mix(Rgb(0.7f, 0.8f, 1.0f), Rgb(1.0f, 0.9f, 0.75f), rng.Uniform());
        c.Glow(x, y, 1.2f + 2.5f * b, Rgb(tint.r, tint.g, tint.b, 0.35f + 1.2f * b), 1.5f);
    }
}

// A planet disc lit from the upper left, with continents and a thin atmosphere rim.
void PlanetDisc(Canvas& c, float cx, float cy, float r, uint32_t seed, const Color& sea, const Color& land)
{
    // Rows are clipped to the canvas because a planet may hang over the edge. In the main menu the
    // centre lies at y = 900 on a canvas 800 high, so rows 468 to 799 are drawn. Columns are not
    // clipped here.
    int top = std::max(0, static_cast<int>(cy - r - 12)), bottom = std::min(c.Height(), static_cast<int>(cy + r + 13));
    ParallelRows(bottom - top, [&](int row) {
        int y = top + row;
        for (int x = static_cast<int>(cx - r - 12); x <= static_cast<int>(cx + r + 12); ++x) {
            // Offsets are measured from the pixel centre and divided by the radius, so the disc's
            // edge lies at distance 1 whatever its size.
            float dx = (x + 0.5f - cx) / r, dy = (y + 0.5f - cy) / r;
            float d2 = dx * dx + dy * dy;
            if (d2 > 1.0f) {
                float d = std::sqrt(d2);
                // Outside the disc a blue glow is added that fades from 0.6 at the edge to nothing
                // at 1.06 radii; halfway, at 1.03, it is 0.3.
                if (d < 1.06f)
                    c.Add(x, y, Rgb(0.3f, 0.55f, 1.0f), 0.6f * (1.0f - (d - 1.0f) / 0.06f));
                continue;
            }
            // Treats the disc as the front half of a unit sphere. Sampling the noise at this 3D
            // point squeezes the continents towards the edge, as on a real globe.
            float dz = std::sqrt(1.0f - d2);
            float h = Fbm3(dx * 2.5f + 3.0f, dy * 2.5f, dz * 2.5f, seed, 4);
            // Height 0.53 is the coast line. Land keeps its plain colour up to 0.6 and then turns
            // into pale highlands by 0.75.
            Color base = h > 0.53f ? Mix(land, Rgb(0.85f, 0.8f, 0.7f), SmoothStep(0.6f, 0.75f, h)) : sea;
            float cloud = SmoothStep(0.55f, 0.75f, Fbm3(dx * 4.0f, dy * 4.0f, dz * 4.0f, seed + 9u, 3));
            base = Mix(base, Rgb(1, 1, 1), cloud * 0.8f);
            // The dot product with a light direction of about unit length; y grows downwards, so
            // the negative x and y point to the upper left. The added 0.04 keeps the night side
            // from going fully black.
            float light = Clamp01(-0.55f * dx - 0.6f * dy + 0.58f * dz) * 0.95f + 0.04f;
            Color p = Rgb(base.r * light, base.g * light, base.b * light);
            // Nearly zero in the middle of the disc and 1 at its edge, where the view passes
            // through the most air. The factor 0.3 + light below leaves a weak haze on the dark
            // side as well.
            float rim = std::pow(1.0f - dz, 3.0f);
            p = Mix(p, Rgb(0.35f, 0.6f, 1.0f), rim * 0.6f * (0.3f + light));
            // The distance to the edge in pixels plus one half serves as coverage: a pixel centred
            // on the edge gets 0.5 and one half a pixel further in gets 1, which smooths the
            // outline.
            c.Blend(x, y, p, Clamp01((1.0f - std::sqrt(d2)) * r + 0.5f));
        }
    });
}

// Fills an ellipse with a soft outline. Both radii must be above zero because they are divisors.
void FillEllipse(Canvas& c, float cx, float cy, float rx, float ry, const Color& col)
{
    for (int y = static_cast<int>(cy - ry - 1); y <= static_cast<int>(cy + ry + 1); ++y)
        for (int x = static_cast<int>(cx - rx - 1); x <= static_cast<int>(cx + rx + 1); ++x) {
            float dx = (x + 0.5f - cx) / rx, dy = (y + 0.5f - cy) / ry;
            float d = std::sqrt(dx * dx + dy * dy);
            // Scaling by the smaller radius gives the true pixel distance along the short axis
            // only. Along the long axis the edge is softer: for the 62 x 9 nacelles the ramp at
            // the tips is about 7 pixels long.
            c.Blend(x, y, col, Clamp01((1.0f - d) * std::min(rx, ry) + 0.5f));
        }
}

// ---- menus ------------------------------------------------------------------------

void MainMenu(const std::string& root)
{
    // Drawn at the on-screen aspect of the background quad (1.32 : 1), stored at 1024 x 1024.
    Canvas c(1056, 800);
    // From here on later shapes cover earlier ones, so the order of the calls is the stacking
    // order of the picture.
    SpaceBackdrop(c, 11u, Rgb(0.35f, 0.15f, 0.5f));
    // The centre lies 100 pixels below the canvas, so just the upper cap of the planet rises into
    // view, its edge starting at y = 480.
    PlanetDisc(c, 860, 900, 420, 21u, Rgb(0.05f, 0.15f, 0.45f), Rgb(0.2f, 0.45f, 0.2f));
    // Title.
    c.FancyText(640, 70, "VOIDRUN", 16.0f, Rgb(1.0f, 0.85f, 0.5f), Rgb(1.0f, 0.45f, 0.1f, 0.8f));
    c.TextCentered(640, 200, "DEEP SPACE RUN TO THE PORTAL", 4.0f, kPaleBlue);
    // Panel behind the column of buttons (they are drawn over it, nearer the eye).
    c.FillRect(0, 150, 190, 545, kDarkPanel);
    c.FrameRect(0, 150, 190, 545, 3.0f, kSteel);
    c.FillRect(0, 150, 190, 170, Rgb(0.2f, 0.3f, 0.45f, 0.9f));
    c.Text(12, 155, "MAIN MENU", 1.6f, kPaleBlue);
    // The player's ship seen from above, flying to the right: pylons, nacelles with their
    // blue glow and red tips, engineering hull, saucer.
    const Color hull = Rgb(0.72f, 0.75f, 0.8f), dark = Rgb(0.5f, 0.53f, 0.58f);
    // The pylons come first so that the nacelles and the hull cover their ends. The ship is
    // mirrored about y = 446: 440 and 452, 398 and 494, 392 and 500 are pairs.
    c.Line(392, 440, 372, 398, 7, dark);
    c.Line(392, 452, 372, 494, 7, dark);
    for (float y : {392.0f, 500.0f}) {
        FillEllipse(c, 345, y, 62, 9, hull);
        c.AddLine(295, y, 395, y, 3, Rgb(0.3f, 0.6f, 1.0f, 0.8f));
        c.Glow(404, y, 12, Rgb(1.0f, 0.3f, 0.15f, 1.0f), 1.5f);
    }
    FillEllipse(c, 415, 446, 58, 12, hull);
    c.Glow(472, 446, 9, Rgb(1.0f, 0.7f, 0.3f, 1.0f), 1.5f);
    c.Line(440, 446, 478, 446, 10, dark);
    c.FillCircle(520, 446, 52, hull);
    c.Ring(520, 446, 30, 2, dark);
    c.Ring(520, 446, 46, 2, dark);
    c.FillCircle(520, 446, 10, Rgb(0.85f, 0.88f, 0.92f));
    c.FillRect(150, 726, 906, 770, kDarkPanel);
    c.TextCentered(528, 738, "UP / DOWN  CHOOSE      ENTER  SELECT", 3.0f, Rgb(0.75f, 0.8f, 0.9f));
    // Squeezes the wide canvas into a square texture. Shapes look too tall in the file and regain
    // their proportions when the quad stretches them again.
    Save(c.Resized(1024, 1024), root, "textures/mainmenu.jpg", false);
}

// Draws one menu button in one of its two states. The German word goes into the file name and the
// label is what the player reads. A label of n letters is 6n - 1 font units wide, so "PLAY" stays
// at the limit of 7 while "OPTIONS", 41 units, shrinks to about 5.76 and fills 236 of the 280
// pixels. The label must not be empty, or the divisor turns negative.
void Button(const std::string& root, const std::string& german, const std::string& label, bool highlighted)
{
    // Button quads show at 2.33 : 1; drawn at 280 x 120, stored at 256 x 128.
    Canvas c(280, 120, Rgb(0, 0, 0));
    // Labels fill the button but keep a margin: long words get a smaller font.
    float scale = std::min(7.0f, 236.0f / (6.0f * label.size() - 1.0f));
    if (highlighted) {
        c.VerticalGradient(0, 0, 280, 120, Rgb(1.0f, 0.75f, 0.3f), Rgb(0.75f, 0.3f, 0.02f));
        c.FrameRect(0, 0, 280, 120, 6.0f, Rgb(1.0f, 0.95f, 0.7f));
        c.FancyText(140, 36, label, scale, Rgb(1, 1, 1), Rgb(0.5f, 0.15f, 0.0f, 0.8f));
    } else {
        c.VerticalGradient(0, 0, 280, 120, Rgb(0.16f, 0.22f, 0.34f), Rgb(0.05f, 0.08f, 0.15f));
        c.FrameRect(0, 0, 280, 120, 4.0f, kSteel);
        c.TextCentered(140, 36, label, scale, Rgb(0.62f, 0.7f, 0.82f));
    }
    // The word and the state make up the name: "spielen" gives textures/button_spielen_enabled.jpg
    // and textures/button_spielen_disabled.jpg.
    std::string name = "textures/button_" + german + (highlighted ? "_enabled.jpg" : "_disabled.jpg");
    Save(c.Resized(256, 128), root, name, false);
}

// Draws the whole pause screen with one entry lit, so moving the selection means showing another
// texture. Valid values of highlighted are 0 to 2; any other value leaves the three entries dim.
void PauseMenu(const std::string& root, int highlighted, const std::string& file)
{
    // Screen quads show at 1.1 : 1; drawn at 564 x 512, stored at 512 x 512.
    Canvas c(564, 512);
    SpaceBackdrop(c, 31u, Rgb(0.1f, 0.25f, 0.45f));
    c.FillRect(40, 30, 524, 482, kDarkPanel);
    c.FrameRect(40, 30, 524, 482, 4.0f, kSteel);
    c.FancyText(282, 62, "PAUSE", 10.0f, Rgb(1.0f, 0.85f, 0.5f), Rgb(1.0f, 0.45f, 0.1f, 0.7f));
    const char* entries[3] = {"RESUME", "OPTIONS", "EXIT"};
    for (int i = 0; i < 3; ++i) {
        // The entries sit at y = 190, 280 and 370. Their boxes reach from y - 16 to y + 58, which
        // is 74 pixels high and leaves gaps of 16.
        float y = 190 + i * 90.0f;
        if (i == highlighted) {
            c.VerticalGradient(90, y - 16, 474, y + 58, Rgb(1.0f, 0.75f, 0.3f), Rgb(0.75f, 0.3f, 0.02f));
            c.FrameRect(90, y - 16, 474, y + 58, 4.0f, Rgb(1.0f, 0.95f, 0.7f));
            c.TextCentered(282, y, entries[i], 6.0f, Rgb(1, 1, 1));
            c.Text(108, y, ">", 6.0f, Rgb(1, 1, 1));
            c.Text(426, y, "<", 6.0f, Rgb(1, 1, 1));
        } else {
            c.FrameRect(90, y - 16, 474, y + 58, 2.0f, Rgb(0.25f, 0.32f, 0.45f));
            c.TextCentered(282, y, entries[i], 6.0f, Rgb(0.6f, 0.68f, 0.8f));
        }
    }
    Save(c.Resized(512, 512), root, file, false);
}

// Paints the screen for a won or a lost game on the same 564 x 512 canvas as the pause menu. The
// two branches differ in backdrop and title, while the prompt at the bottom and the squeeze to 512
// x 512 are shared.
void EndScreen(const std::string& root, bool won)
{
    Canvas c(564, 512);
    if (won) {
        SpaceBackdrop(c, 41u, Rgb(0.1f, 0.4f, 0.3f));
        // Seed and colours equal those in MainMenu, so the same planet appears again at a smaller
        // size. Change both calls together.
        PlanetDisc(c, 420, 520, 260, 21u, Rgb(0.05f, 0.15f, 0.45f), Rgb(0.2f, 0.45f, 0.2f));
        c.FancyText(282, 90, "MISSION", 10.0f, Rgb(0.7f, 1.0f, 0.7f), Rgb(0.1f, 0.6f, 0.2f, 0.8f));
        c.FancyText(282, 180, "COMPLETE", 10.0f, Rgb(0.7f, 1.0f, 0.7f), Rgb(0.1f, 0.6f, 0.2f, 0.8f));
        c.TextCentered(282, 290, "THE ENEMY SHIP IS DESTROYED", 3.0f, kPaleBlue);
    } else {
        SpaceBackdrop(c, 51u, Rgb(0.5f, 0.1f, 0.05f));
        // The blast is a wide glow with 40 rays of random angle around the same centre, (282,
        // 300). The rays start 20 to 60 pixels out, so they do not pile up in the middle. The
        // title is drawn afterwards to stay readable.
        c.Glow(282, 300, 240, Rgb(1.0f, 0.45f, 0.1f, 0.9f), 2.0f);
        Rng rng(77u);
        for (int i = 0; i < 40; ++i) {
            float a = rng.Range(0, 2 * kPi), r0 = rng.Range(20, 60), r1 = rng.Range(120, 260);
            c.AddLine(282 + r0 * std::cos(a), 300 + r0 * std::sin(a), 282 + r1 * std::cos(a),
                      300 + r1 * std::sin(a), 2.0f, Rgb(1.0f, 0.7f, 0.3f, 0.5f));
        }
        c.FancyText(282, 90, "SHIP", 10.0f, Rgb(1.0f, 0.75f, 0.65f), Rgb(0.7f, 0.05f, 0.0f, 0.9f));
        c.FancyText(282, 180, "DESTROYED", 10.0f, Rgb(1.0f, 0.75f, 0.65f), Rgb(0.7f, 0.05f, 0.0f, 0.9f));
        c.TextCentered(282, 290, "GAME OVER", 4.0f, Rgb(1.0f, 0.85f, 0.8f));
    }
    c.FillRect(112, 400, 452, 450, kDarkPanel);
    c.TextCentered(282, 412, "PRESS SPACE", 4.0f, kAmber);
    Save(c.Resized(512, 512), root, won ? "textures/menue_finished.jpg" : "textures/menue_destroyed.jpg", false);
}

// ---- head-up display --------------------------------------------------------------

// A bar texture: colour runs from left to right, shading is symmetric top to bottom
// (bars are mapped upside down).
void Bar(const std::string& root, const std::string& file, const Color& left, const Color& right)
{
    Canvas c(256, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 256; ++x) {
            // Distance from the middle line, about 0.97 in both the first and the last row.
            // Because the value is equal in mirrored rows, the bar looks the same upside down.
            float v = std::fabs((y + 0.5f) / 16.0f - 1.0f);
            // The middle is raised above the base colour, to about 1.15, and the outer rows fall
            // to about 0.45, which makes the flat bar look like a tube.
            float shade = 1.15f - 0.75f * v * v;
            // Dividing by 255 rather than 256 lets the last column reach the right colour exactly.
            Color base = Mix(left, right, x / 255.0f);
            // Darkens two columns out of 16, which splits the bar into 16 segments.
            float stripe = (x % 16) < 2 ? 0.75f : 1.0f;
            c.Set(x, y, Rgb(base.r * shade * stripe, base.g * shade * stripe, base.b * shade * stripe));
        }
    Save(c, root, file, false);
}

// An empty gauge with a tick at every tenth of its width, 25.6 pixels apart. The loop runs from 1
// to 9 because the frame already marks both ends.
void SpeedBackground(const std::string& root)
{
    Canvas c(256, 32, Rgb(0.04f, 0.06f, 0.1f));
    c.FrameRect(0, 0, 256, 32, 2.0f, kSteel);
    for (int i = 1; i < 10; ++i) {
        float x = i * 25.6f;
        c.FillRect(x - 0.75f, 2, x + 0.75f, 8, kSteel);
        c.FillRect(x - 0.75f, 24, x + 0.75f, 30, kSteel);
    }
    Save(c, root, "textures/speed_background.jpg", false);
}

void WarpCoreIcon(const std::string& root)
{
    Canvas c(64, 64);
    c.FillRect(22, 4, 42, 60, Rgb(0.15f, 0.2f, 0.3f));
    for (int y = 6; y < 58; ++y) {
        // A sine over the rows gives glowing bands about 10.5 rows apart, with brightness between
        // 0.2 and 1.
        float k = 0.6f + 0.4f * std::sin(y * 0.6f);
        c.FillRect(25, y, 39, y + 1, Rgb(0.2f * k, 0.55f * k, 1.0f * k));
    }
    c.Glow(32, 32, 16, Rgb(0.7f, 0.9f, 1.0f, 1.0f), 1.5f);
    // The clamps are drawn after the glow, otherwise its light would wash over them.
    for (int y : {6, 20, 44, 58})
        c.FillRect(19, y - 2, 45, y + 1, Rgb(0.55f, 0.6f, 0.7f));
    Save(c, root, "textures/warpcore.jpg", false);
}

void ShieldIcon(const std::string& root)
{
    Canvas c(64, 64);
    // Shield outline: flat top, pointed bottom.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Shield coordinates: u runs from -1 to 1 over 26 pixels either side of the middle, v
            // from 0 at the top edge, y = 8, to 1 at the tip, y = 58.
            float u = (x + 0.5f - 32) / 26.0f, v = (y + 0.5f - 8) / 50.0f;
            // Half the width at height v. It is full down to 0.45 and then shrinks as a square
            // root to zero at the tip; at v = 0.725, for example, it is about 0.71.
            float half = v < 0.45f ? 1.0f : std::sqrt(Clamp01(1.0f - (v - 0.45f) / 0.55f));
            bool inside = v >= 0.0f && v <= 1.0f && std::fabs(u) <= half;
            // The same shape drawn in by 0.06 of the height and 0.12 of the half width, about 3
            // pixels each way. What lies inside but not in this inner part becomes the pale
            // border.
            bool inner = v >= 0.06f && v <= 0.94f && std::fabs(u) <= half - 0.12f;
            if (inner)
                c.Set(x, y, Mix(Rgb(0.25f, 0.6f, 1.0f), Rgb(0.05f, 0.2f, 0.6f), v));
            else if (inside)
                c.Set(x, y, Rgb(0.85f, 0.92f, 1.0f));
        }
    c.Text(24, 22, "S", 3.0f, Rgb(1, 1, 1));
    Save(c, root, "textures/shield.jpg", false);
}

void EnemyLogo(const std::string& root)
{
    Canvas c(64, 64);
    const Color g = Rgb(0.3f, 1.0f, 0.35f);
    // An isometric cube in green lines.
    float cx = 32, cy = 32, s = 20;
    // Points 0 to 5 go clockwise round the hexagon outline from the top, and point 6 is the
    // centre. The factor 0.87 stands for the cosine of 30 degrees.
    float px[7][2] = {{cx, cy - s},          {cx + s * 0.87f, cy - s * 0.5f}, {cx + s * 0.87f, cy + s * 0.5f},
                      {cx, cy + s},          {cx - s * 0.87f, cy + s * 0.5f}, {cx - s * 0.87f, cy - s * 0.5f},
                      {cx, cy}};
    // The remainder by 6 joins the last outline point back to the first and keeps the centre point
    // out of the outline.
    for (int i = 0; i < 6; ++i)
        c.Line(px[i][0], px[i][1], px[(i + 1) % 6][0], px[(i + 1) % 6][1], 2.5f, g);
    // Joining the centre to the upper right, bottom and upper left corners draws the three edges
    // that meet at the cube's nearest corner; the even points would show a cube seen from below.
    for (int i : {1, 3, 5})
        c.Line(px[6][0], px[6][1], px[i][0], px[i][1], 2.5f, g);
    c.Glow(32, 32, 30, Rgb(0.1f, 0.8f, 0.2f, 0.35f), 2.0f);
    Save(c, root, "textures/borgLogo.jpg", false);
}

// The trail ends just short of the head at (38, 26). A wide orange glow and a small, nearly white
// one share that centre, so the head looks hot inside.
void TorpedoIcon(const std::string& root)
{
    Canvas c(64, 64);
    c.AddLine(8, 54, 34, 30, 6.0f, Rgb(1.0f, 0.35f, 0.1f, 0.6f));
    c.Glow(38, 26, 24, Rgb(1.0f, 0.4f, 0.15f, 1.0f), 1.6f);
    c.Glow(38, 26, 10, Rgb(1.0f, 0.95f, 0.8f, 1.0f), 1.0f);
    Save(c, root, "textures/torp.jpg", false);
}

// ---- sprites ------------------------------------------------------------------------

void RadialSprite(const std::string& root, const std::string& file, int size,
                  float (*profile)(float d), const Color& tint)
{
    // Builds a round sprite from a brightness curve over the distance from the centre. No alpha is
    // stored, so the shape is carried by brightness on black.
    Canvas c(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Distance is 0 at the centre, 1 at the middle of a side and about 1.4 in the corners.
            // A profile must therefore return zero or nearly zero beyond 1, or the square would
            // show.
            float d = std::hypot(x + 0.5f - size * 0.5f, y + 0.5f - size * 0.5f) / (size * 0.5f);
            // Profiles may overshoot: HardGlowProfile returns about 1.6 at the centre. Clamping
            // turns the excess into a flat white core.
            float k = Clamp01(profile(d));
            c.Set(x, y, Rgb(tint.r * k, tint.g * k, tint.b * k));
        }
    Save(c, root, file, false);
}

// A soft falloff with 0.6 added inside 0.18. After clamping the core is solid white and drops at
// once to about 0.73 at its border, which gives the hard centre. The test for d >= 1 also keeps
// pow from getting a negative base, which would yield NaN.
float HardGlowProfile(float d) { return d >= 1.0f ? 0.0f : std::pow(1.0f - d, 1.6f) + 0.6f * (d < 0.18f ? 1.0f : 0.0f); }
// A bell curve alone would not quite reach zero, so the factor 1 - d brings it to exactly zero at
// the rim. Halfway out it gives about 0.14.
float BigGlowProfile(float d) { return d >= 1.0f ? 0.0f : std::exp(-d * d * 5.0f) * (1.0f - d); }
// A ring that peaks at distance 0.78 with strength 0.9 and falls to about a third of that 0.08 to
// either side. The second term fills the inside with a very faint haze.
float HaloProfile(float d) { return std::exp(-std::pow((d - 0.78f) / 0.08f, 2.0f)) * 0.9f + 0.08f * Clamp01(0.78f - d); }
// The factor 1.2 goes beyond full brightness near the centre, so after clamping a small spot out
// to about d = 0.08 is plain white.
float ParticleProfile(float d) { return d >= 1.0f ? 0.0f : std::pow(1.0f - d, 2.2f) * 1.2f; }

void StreakSprite(const std::string& root)
{
    const int size = 256;
    Canvas c(size, size);
    ParallelRows(size, [&](int y) {
        for (int x = 0; x < size; ++x) {
            float dx = (x + 0.5f) / (size * 0.5f) - 1.0f, dy = (y + 0.5f) / (size * 0.5f) - 1.0f;
            float d = std::hypot(dx, dy);
            float a = std::atan2(dy, dx);
            float k = 0.0f;
            // Long thin rays at 0 and 90 degrees, shorter ones on the diagonals.
            for (int i = 0; i < 8; ++i) {
                float ra = i * kPi / 4.0f;
                // atan2 returns angles from -180 to 180 degrees while the rays go up to 315.
                // remainder wraps the difference into the same range, so a pixel at -90 degrees
                // matches the ray at 270.
                float diff = std::fabs(std::remainder(a - ra, 2.0f * kPi));
                float len = (i % 2 == 0) ? 1.0f : 0.55f;
                // Distance of the pixel from the ray's middle line. Without the limit of 90
                // degrees the sine would fall back to zero behind the centre, and the ray would
                // show on the opposite side too.
                float across = d * std::sin(std::min(diff, kPi / 2));
                // Ends the ray at its own length and keeps the base of pow above zero.
                if (d < len)
                    k += std::exp(-across * across * 900.0f) * std::pow(1.0f - d / len, 1.5f);
            }
            k += std::exp(-d * d * 60.0f);
            k = Clamp01(k);
            c.Set(x, y, Rgb(k, k, k));
        }
    });
    Save(c, root, "textures/Streak.bmp", false);
}

void Explosion(const std::string& root)
{
    const int size = 128;
    Canvas c(size, size);
    ParallelRows(size, [&](int y) {
        for (int x = 0; x < size; ++x) {
            float dx = (x + 0.5f) / 64.0f - 1.0f, dy = (y + 0.5f) / 64.0f - 1.0f;
            float d = std::hypot(dx, dy);
            float n = Fbm3(dx * 3.0f + 4.0f, dy * 3.0f + 4.0f, 0.5f, 91u, 4);
            // Heat falls from the centre to zero at the rim, and noise roughens the border. At d =
            // 0.5 and n = 0.5 it is 0.84, which lies in the yellow to white part of the palette
            // below; under 0.66 the colour runs from black to orange.
            float heat = Clamp01((1.0f - d) * 1.6f * (0.55f + n));
            Color col = heat > 0.66f ? Mix(Rgb(1.0f, 0.75f, 0.2f), Rgb(1.0f, 1.0f, 0.85f), (heat - 0.66f) / 0.34f)
                                     : Mix(Rgb(0, 0, 0), Rgb(1.0f, 0.3f, 0.05f), heat / 0.66f);
            c.Set(x, y, col);
        }
    });
    Save(c, root, "textures/explosion.jpg", false);
}

// ---- sky box --------------------------------------------------------------------------

struct SkyFace {
    const char* file;
    float p00[3], p10[3], p01[3];  // cube corners at texture coordinates (0,0), (1,0), (0,1)
};

// Corner placement as the sky box draws its faces (unit cube).
const SkyFace kSkyFaces[6] = {
    {"textures/sky_back.png", {-1, 1, -1}, {1, 1, -1}, {-1, -1, -1}},
    {"textures/sky_front.png", {1, -1, 1}, {-1, -1, 1}, {1, 1, 1}},
    {"textures/sky_bottom.png", {1, -1, 1}, {-1, -1, 1}, {1, -1, -1}},
    {"textures/sky_top.png", {1, 1, -1}, {-1, 1, -1}, {1, 1, 1}},
    {"textures/sky_left.png", {-1, 1, 1}, {-1, 1, -1}, {-1, -1, 1}},
    {"textures/sky_right.png", {1, -1, -1}, {1, -1, 1}, {1, 1, -1}},
};

// Paints the six faces of the star sky. Nebula and stars are defined by direction from the viewer,
// not by image position, which is what makes neighbouring faces fit together. The star list is
// built once, before the loop over the faces.
void Sky(const std::string& root)
{
    const int size = 512;
    // Stars as directions, shared by all faces so the edges meet.
    struct Star {
        float d[3];
        float bright;
        Color tint;
    };
    std::vector<Star> stars;
    Rng rng(2024u);
    for (int i = 0; i < 5000; ++i) {
        // Taking z and the angle evenly spreads the stars evenly over the sphere, while two even
        // angles would crowd them at the poles. r is the radius of the circle at height z.
        float z = rng.Range(-1, 1), a = rng.Range(0, 2 * kPi), r = std::sqrt(1 - z * z);
        // The sixth power below keeps most stars faint: a draw of 0.5 gives a brightness of about
        // 0.12, a draw near 1 about 1.3.
        float b = rng.Uniform();
        stars.push_back({{r * std::cos(a), r * std::sin(a), z},
                         0.1f + 1.2f * std::pow(b, 6.0f),
                         Mix(Rgb(0.7f, 0.8f, 1.0f), Rgb(1.0f, 0.85f, 0.7f), rng.Uniform())});
    }
    for (const SkyFace& f : kSkyFaces) {
        Canvas c(size, size);
        float e1[3], e2[3];
        // The edge vectors of the face. The fourth corner needs no entry in the table, as it is
        // p00 + e1 + e2.
        for (int k = 0; k < 3; ++k) {
            e1[k] = f.p10[k] - f.p00[k];
            e2[k] = f.p01[k] - f.p00[k];
        }
        ParallelRows(size, [&](int y) {
            for (int x = 0; x < size; ++x) {
                float s = (x + 0.5f) / size, t = (y + 0.5f) / size;
                float p[3];
                for (int k = 0; k < 3; ++k)
                    p[k] = f.p00[k] + s * e1[k] + t * e2[k];
                // Scaling the point on the cube to length 1 gives its viewing direction. On the
                // back face s = t = 0.5 leads to (0, 0, -1).
                float l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
                float d[3] = {p[0] / l, p[1] / l, p[2] / l};
                // A faint band of nebula across the sky, tilted.
                float band = std::exp(-std::pow((d[1] * 0.8f + d[0] * 0.35f - 0.1f) / 0.35f, 2.0f));
                float k = 0.0f, m = 0.0f;
                // Skips the costly noise where the band is too weak to matter. m then stays 0,
                // which has no effect because k = 0 removes the tint.
                if (band > 0.02f) {
                    float n = Fbm3(d[0] * 3.0f + 7.0f, d[1] * 3.0f + 7.0f, d[2] * 3.0f + 7.0f, 333u, 5);
                    m = Fbm3(d[0] * 5.0f, d[1] * 5.0f, d[2] * 5.0f, 334u, 2);
                    k = band * SmoothStep(0.35f, 0.75f, n);
                }
                Color col = Mix(Rgb(0.25f, 0.1f, 0.35f), Rgb(0.1f, 0.3f, 0.45f), m);
                c.Set(x, y, Rgb(0.006f + col.r * k * 0.6f, 0.008f + col.g * k * 0.6f, 0.02f + col.b * k * 0.6f));
            }
        });
        for (const Star& st : stars) {
            // Project the direction onto the face's plane along its major axis.
            int axis = 0;
            // The largest component tells which pair of faces the direction can hit, and its sign
            // then picks one of the two.
            for (int k = 1; k < 3; ++k)
                if (std::fabs(st.d[k]) > std::fabs(st.d[axis]))
                    axis = k;
            float sign = st.d[axis] > 0 ? 1.0f : -1.0f;
            // Accepts the face only if it lies on the star's side and its three corners share the
            // same coordinate on that axis, meaning the face is perpendicular to it. A star thus
            // lands on one face and is not drawn twice.
            if (f.p00[axis] * sign <= 0.0f || f.p00[axis] != f.p10[axis] || f.p00[axis] != f.p01[axis])
                continue;
            float p[3];
            // Dividing by the largest component moves the star onto the cube's surface, where that
            // coordinate is 1 or -1.
            for (int k = 0; k < 3; ++k)
                p[k] = st.d[k] / std::fabs(st.d[axis]);
            float s = 0, t = 0;
            for (int k = 0; k < 3; ++k) {
                // Projects the point onto the two edges. An edge is 2 long, so dividing by its
                // squared length, 4, gives 0 to 1. On the back face the point (0.5, 0, -1) gives s
                // = 0.75 and t = 0.5. A cube of another size would need another divisor.
                s += (p[k] - f.p00[k]) * e1[k] / 4.0f;
                t += (p[k] - f.p00[k]) * e2[k] / 4.0f;
            }
            // Most stars are single faint texels; a few bright ones get a small glow.
            float r = 0.9f + 1.2f * std::min(1.0f, st.bright);
            c.Glow(s * size, t * size, r, Rgb(st.tint.r, st.tint.g, st.tint.b, std::min(1.6f, 0.5f + st.bright * 1.5f)),
                   1.6f);
        }
        Save(c, root, f.file, false);
    }
}

// ---- planet maps ----------------------------------------------------------------------
// Longitude/latitude maps as the planet sphere samples them: s = (180 - longitude) / 360,
// t = 0 at the south pole (the image's first row) to 1 at the north pole.

struct SpherePoint {
    // x, y and z form a point on the unit sphere with y towards the north pole; lat is the
    // latitude in radians.
    float x, y, z, lat;
};

// Turns a texel centre into its point on the sphere. The first and last columns lie side by side
// there, near longitude 180, so noise sampled at these points shows no seam where the map closes.
SpherePoint MapPoint(int x, int y, int w, int h)
{
    float s = (x + 0.5f) / w, t = (y + 0.5f) / h;
    float lon = (180.0f - 360.0f * s) * kPi / 180.0f;
    float lat = (t * 180.0f - 90.0f) * kPi / 180.0f;
    return SpherePoint{std::cos(lon) * std::cos(lat), std::sin(lat), std::sin(lon) * std::cos(lat), lat};
}

// Height noise without a unit. The caller decides where the sea ends: 0.55 for the Earth-like
// planet and 0.47 for the other one.
float Elevation(const SpherePoint& p, uint32_t seed)
{
    return Fbm3(p.x * 1.8f + 11.0f, p.y * 1.8f + 11.0f, p.z * 1.8f + 11.0f, seed, 6);
}

// Returns cloud density from 0 to 1. A larger amount lowers both thresholds and so gives more
// cloud: 0.05 makes them 0.43 and 0.63, -0.05 makes them 0.53 and 0.73.
float CloudCover(const SpherePoint& p, uint32_t seed, float amount)
{
    // Stretched along the latitude lines like weather bands.
    float n = Fbm3(p.x * 3.0f + 1.0f, p.y * 5.0f + 1.0f, p.z * 3.0f + 1.0f, seed, 5);
    // 0 at the equator and 1 at a pole. Its cube thins the clouds mainly near the poles: by 7.5
    // percent at 45 degrees and by 60 percent at the pole.
    float polar = std::fabs(p.lat) / (kPi / 2);
    return SmoothStep(0.48f - amount, 0.68f - amount, n) * (1.0f - 0.6f * polar * polar * polar);
}

// Fills five maps in one pass because they share the sphere point, and the day and night maps also
// share height and ice. Callbacks write texels of their own row only, so rows can run side by
// side.
void PlanetMaps(const std::string& root)
{
    const int w = 512, h = 256;
    Canvas day(w, h), night(w, h), earthCloud(w, h), alien(w, h), alienCloud(w, h);
    ParallelRows(h, [&](int y) {
        for (int x = 0; x < w; ++x) {
            SpherePoint p = MapPoint(x, y, w, h);
            float polar = std::fabs(p.lat) / (kPi / 2);
            // Earth-like: seas, green and brown land, ice caps.
            float e = Elevation(p, 7u);
            Color col;
            if (e < 0.55f)
                col = Mix(Rgb(0.02f, 0.08f, 0.3f), Rgb(0.06f, 0.28f, 0.55f), SmoothStep(0.42f, 0.55f, e));
            else
                col = Mix(Rgb(0.2f, 0.45f, 0.15f), Rgb(0.55f, 0.45f, 0.28f), SmoothStep(0.58f, 0.7f, e));
            // The ice cap sets in between about 70 and 77 degrees of latitude. Adding a little of
            // the height makes its border ragged instead of a straight line.
            float ice = SmoothStep(0.78f, 0.86f, polar + 0.1f * (e - 0.5f));
            col = Mix(col, Rgb(0.92f, 0.95f, 1.0f), ice);
            day.Set(x, y, col);
            // Night side: city lights on the land.
            float lights = 0.0f;
            // Uses the same coast value of 0.55 as the day map, so the lights stop at the visible
            // shore. If one changes, change the other.
            if (e >= 0.55f && ice < 0.5f) {
                // Fine noise places single points of light and coarse noise decides which regions
                // are settled. Their product gives clusters of dots, and the small extra term a
                // dim glow around them.
                float n = Noise3(p.x * 120.0f, p.y * 120.0f, p.z * 120.0f, 8u);
                float cluster = Fbm3(p.x * 6.0f, p.y * 6.0f, p.z * 6.0f, 9u, 3);
                lights = SmoothStep(0.55f, 0.8f, n) * SmoothStep(0.4f, 0.6f, cluster) * 1.3f +
                         0.12f * SmoothStep(0.45f, 0.65f, cluster);
            }
            // The dark blue base keeps the night side from being pure black, and the smaller
            // weights for green and blue make the lights warm.
            night.Set(x, y, Rgb(0.01f + lights * 1.0f, 0.01f + lights * 0.8f, 0.03f + lights * 0.4f));
            float cl = CloudCover(p, 10u, 0.05f);
            earthCloud.Set(x, y, Rgb(cl, cl, cl));
            // The planet of the first level: rust deserts, dark seas, pale clouds.
            float a = Elevation(p, 17u);
            Color ac = a < 0.47f ? Mix(Rgb(0.02f, 0.12f, 0.14f), Rgb(0.05f, 0.3f, 0.3f), SmoothStep(0.3f, 0.47f, a))
                                 : Mix(Rgb(0.6f, 0.3f, 0.12f), Rgb(0.85f, 0.7f, 0.45f), SmoothStep(0.5f, 0.7f, a));
            // The caps start at about 76 degrees, further towards the poles than on the Earth-like
            // map, and their border has no height term.
            ac = Mix(ac, Rgb(0.9f, 0.85f, 0.8f), SmoothStep(0.85f, 0.92f, polar));
            alien.Set(x, y, ac);
            float acl = CloudCover(p, 20u, -0.05f);
            alienCloud.Set(x, y, Rgb(acl, acl * 0.95f, acl * 0.85f));
        }
    });
    Save(day, root, "textures/earth-day.jpg", false);
    Save(night, root, "textures/earth-night.jpg", false);
    Save(earthCloud, root, "textures/earth-cloud.jpg", false);
    Save(alien, root, "textures/planet.jpg", false);
    Save(alienCloud, root, "textures/planet-cloud.jpg", false);
}

// ---- scenery --------------------------------------------------------------------------

void EnemyCube(const std::string& root)
{
    const int size = 256;
    Canvas c(size, size, Rgb(0.12f, 0.14f, 0.13f));
    Rng rng(3030u);
    // Machinery plates of random sizes on a grid.
    for (int i = 0; i < 140; ++i) {
        // Rounding down to multiples of 16 lines the plates up on a grid, and their sizes are
        // multiples of 16 too. Later plates cover earlier ones, which breaks up the regular
        // pattern.
        float x = std::floor(rng.Range(0, 16)) * 16, y = std::floor(rng.Range(0, 16)) * 16;
        float w = 16 * (1 + std::floor(rng.Range(0, 3))), h = 16 * (1 + std::floor(rng.Range(0, 3)));
        float g = rng.Range(0.12f, 0.3f);
        // Drawing the plate one pixel smaller on all sides leaves a dark seam of two pixels
        // between neighbours.
        c.FillRect(x + 1, y + 1, x + w - 1, y + h - 1, Rgb(g, g * 1.08f, g));
        c.FrameRect(x + 1, y + 1, x + w - 1, y + h - 1, 1.0f, Rgb(0.05f, 0.06f, 0.05f));
    }
    // Thin dark grooves, running sideways or downwards with equal chance, laid over the finished
    // plates.
    for (int i = 0; i < 50; ++i) {
        float x0 = rng.Range(0, 256), y0 = rng.Range(0, 256);
        if (rng.Uniform() < 0.5f)
            c.Line(x0, y0, x0 + rng.Range(20, 80), y0, 1.5f, Rgb(0.08f, 0.09f, 0.08f));
        else
            c.Line(x0, y0, x0, y0 + rng.Range(20, 80), 1.5f, Rgb(0.08f, 0.09f, 0.08f));
    }
    for (int i = 0; i < 60; ++i)
        c.Glow(rng.Range(0, 256), rng.Range(0, 256), rng.Range(2, 6), Rgb(0.2f, 1.0f, 0.3f, 1.0f), 1.2f);
    c.FrameRect(0, 0, 256, 256, 3.0f, Rgb(0.05f, 0.06f, 0.05f));
    Save(c, root, "textures/cube.jpg", false);
}

void Wormhole(const std::string& root)
{
    const int size = 512;
    Canvas c(size, size, Rgb(0, 0, 0, 0));
    ParallelRows(size, [&](int y) {
        for (int x = 0; x < size; ++x) {
            float dx = (x + 0.5f) / 256.0f - 1.0f, dy = (y + 0.5f) / 256.0f - 1.0f;
            float d = std::hypot(dx, dy);
            // Pixels outside the circle keep the transparent fill of the canvas.
            if (d >= 1.0f)
                continue;
            float a = std::atan2(dy, dx);
            // The logarithm of the distance bends the arms into spirals, and the 0.02 keeps it
            // from plunging near the centre. The angle's factor sets the number of arms, 4, and
            // must be whole so the pattern joins where atan2 jumps from 180 to -180 degrees.
            float swirl = std::sin(a * 4.0f + std::log(d + 0.02f) * 7.0f);
            // Sampling by cosine and sine instead of the raw angle avoids a visible cut along that
            // same line.
            float n = Fbm3(std::cos(a) * 2.0f + 3.0f, std::sin(a) * 2.0f + 3.0f, d * 4.0f, 55u, 3);
            float arms = Clamp01(0.5f + 0.5f * swirl) * (0.6f + 0.6f * n);
            float core = std::exp(-d * d * 18.0f);
            Color col = Mix(Rgb(0.15f, 0.05f, 0.45f), Rgb(0.4f, 0.75f, 1.0f), arms);
            col = Mix(col, Rgb(1.0f, 1.0f, 1.0f), core);
            // The edges are given in reverse, so the factor is 1 up to a distance of 0.6 and falls
            // to 0 at the rim; the disc fades out without a hard border.
            float alpha = Clamp01((arms * 0.8f + core + 0.15f) * SmoothStep(1.0f, 0.6f, d));
            c.Set(x, y, Rgb(col.r, col.g, col.b, alpha));
        }
    });
    Save(c, root, "textures/wurmloch.png", true);
}

void TargetMark(const std::string& root)
{
    Canvas c(256, 256, Rgb(0, 0, 0, 0));
    const Color col = Rgb(0.4f, 1.0f, 0.6f, 0.9f);
    c.Ring(128, 128, 100, 6, col);
    c.Ring(128, 128, 60, 3, col);
    // Four marks at right angles, running from radius 70 to 120. They cross the outer ring and
    // stay clear of the inner one.
    for (int k = 0; k < 4; ++k) {
        float a = k * kPi / 2;
        c.Line(128 + 70 * std::cos(a), 128 + 70 * std::sin(a), 128 + 120 * std::cos(a), 128 + 120 * std::sin(a), 5,
               col);
    }
    c.FillCircle(128, 128, 6, col);
    Save(c, root, "textures/target.png", true);
}

void Transition(const std::string& root)
{
    // Only the part around (0.68, 0.45) reaches the screen: the tunnel is centred there.
    const int size = 1024;
    Canvas c(size, size);
    const float cx = 0.68f * size, cy = 0.45f * size;
    ParallelRows(size, [&](int y) {
        for (int x = 0; x < size; ++x) {
            float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            // Distance in units of 180 pixels, so it goes well beyond 1 towards the borders of the
            // image.
            float d = std::hypot(dx, dy) / 180.0f;
            float a = std::atan2(dy, dx);
            // The noise depends on the angle alone, so a streak keeps its brightness pattern all
            // the way outwards. The large radius of 40 makes many narrow streaks.
            float rays = Noise3(std::cos(a) * 40.0f + 50.0f, std::sin(a) * 40.0f + 50.0f, 0.0f, 66u);
            // The cube thins the streaks, turning 0.5 into 0.125, and the fade keeps them out of
            // the centre, where they would crowd together.
            rays = std::pow(rays, 3.0f) * SmoothStep(0.1f, 0.8f, d);
            float core = std::exp(-d * d * 1.5f);
            Color col = Mix(Rgb(0.05f, 0.1f, 0.35f), Rgb(0.6f, 0.85f, 1.0f), Clamp01(rays * 1.8f));
            col = Mix(col, Rgb(1, 1, 1), core);
            c.Set(x, y, col);
        }
    });
    Save(c, root, "textures/zusch.jpg", false);
}

void Clouds(const std::string& root)
{
    const int size = 512;
    Canvas c(size, size);
    ParallelRows(size, [&](int y) {
        for (int x = 0; x < size; ++x) {
            // Period of 4 lattice cells across the image: the texture tiles.
            float n = Fbm3(x * 4.0f / size, y * 4.0f / size, 0.5f, 123u, 6, 4);
            // The frequency and the last argument must stay equal, 8 cells and a period of 8, or
            // this layer would show a seam when the texture repeats.
            float m = Fbm3(x * 8.0f / size, y * 8.0f / size, 2.5f, 124u, 3, 8);
            float density = SmoothStep(0.3f, 0.75f, n);
            Color col = Mix(Rgb(0.35f, 0.3f, 0.55f), Rgb(0.95f, 0.92f, 1.0f), Clamp01(density * 0.9f + 0.3f * m));
            // Opacity runs from 0.5 in thin places to 1 in dense cloud, so the layer has no full
            // gaps.
            c.Set(x, y, Rgb(col.r, col.g, col.b, Clamp01(0.5f + 0.5f * density)));
        }
    });
    Save(c, root, "textures/nebel.png", true);
}

// Makes four frames of a disturbed screen, buzz1 to buzz4. The seed includes the frame number, so
// band, row brightness and shifts differ from frame to frame.
void Interference(const std::string& root)
{
    const int size = 128;
    for (int frame = 0; frame < 4; ++frame) {
        Canvas c(size, size, Rgb(0, 0, 0, 0));
        Rng rng(900u + frame);
        // The row around which a bright band about 9 rows wide to either side is centred.
        float roll = rng.Range(0, size);
        for (int y = 0; y < size; ++y) {
            float line = rng.Uniform();
            float band = std::exp(-std::pow((y - roll) / 9.0f, 2.0f));
            // Moves the grain of the whole row sideways by up to 3 texels, so neighbouring rows
            // look torn apart.
            float shift = rng.Range(-3, 3);
            for (int x = 0; x < size; ++x) {
                // The third coordinate picks another slice of the noise for each frame; otherwise
                // the grain would stand still.
                float grain = Noise3((x + shift) * 1.4f, y * 1.4f, frame * 3.0f, 901u);
                float v = Clamp01(grain * 0.8f + line * 0.25f + band * 0.6f);
                // Darkens one row in three to imitate the scan lines of a tube screen.
                float scan = (y % 3 == 0) ? 0.55f : 1.0f;
                c.Set(x, y, Rgb(v * 0.75f * scan, v * scan, v * 0.85f * scan, Clamp01(0.35f + 0.6f * v)));
            }
        }
        c.TextCentered(64, 57, frame % 2 == 0 ? "NO SIGNAL" : "TURN BACK", 2.0f, Rgb(1.0f, 0.3f, 0.2f, 0.9f));
        Save(c, root, "textures/buzz" + std::to_string(frame + 1) + ".png", true);
    }
}

// One jagged bolt from (x0, y0) to (x1, y1) by midpoint displacement, drawn as light.
void Bolt(Canvas& c, Rng& rng, float x0, float y0, float x1, float y1, float width, float energy, int depth)
{
    // At depth 0 the piece is drawn as a wide, dim blue halo and a thin, bright core. A start
    // depth of 6 gives 64 such pieces and 5 gives 32.
    if (depth == 0) {
        c.AddLine(x0, y0, x1, y1, width * 4.0f, Rgb(0.35f, 0.45f, 1.0f, 0.35f * energy));
        c.AddLine(x0, y0, x1, y1, width, Rgb(0.9f, 0.95f, 1.0f, energy));
        return;
    }
    // The two ends must differ, since len is a divisor below. The middle point moves by up to a
    // quarter of the line's height sideways and a quarter of its width up or down: from (250, 10)
    // to (270, 300) x may shift by 72.5 and y by 5.
    float len = std::hypot(x1 - x0, y1 - y0);
    float mx = (x0 + x1) * 0.5f + rng.Range(-0.25f, 0.25f) * len * (y1 - y0) / len;
    float my = (y0 + y1) * 0.5f + rng.Range(-0.25f, 0.25f) * len * (x0 - x1) / len;
    // Both halves use the same middle point, so the bolt stays connected. They draw from one
    // generator in turn, so swapping these calls would change the shape.
    Bolt(c, rng, x0, y0, mx, my, width, energy, depth - 1);
    Bolt(c, rng, mx, my, x1, y1, width, energy, depth - 1);
}

void Lightning(const std::string& root)
{
    const int size = 512;
    // Four stages of one flash: leader, full strike, branches, afterglow.
    const float energy[4] = {0.6f, 1.0f, 1.0f, 0.45f};
    // Number of side branches in each of the four stages.
    const int branches[4] = {0, 2, 6, 4};
    for (int frame = 0; frame < 4; ++frame) {
        Canvas c(size, size, Rgb(0, 0, 0, 0));
        Rng rng(700u);  // the same main path in every stage
        // The first stage ends at y = 300, short of the full strike. Offsets scale with the line,
        // so it shows a compressed bolt rather than the upper part of the later ones.
        float endY = frame == 0 ? 300.0f : 500.0f;
        Bolt(c, rng, 250, 10, 270, endY, 2.5f, energy[frame], 6);
        // A generator of its own, seeded by stage, gives different branches in each stage while
        // the main bolt keeps its seed.
        Rng branchRng(710u + frame);
        for (int b = 0; b < branches[frame]; ++b) {
            float sy = branchRng.Range(80, 380), sx = 255 + branchRng.Range(-30, 30);
            Bolt(c, branchRng, sx, sy, sx + branchRng.Range(-180, 180), sy + branchRng.Range(60, 160), 1.5f,
                 energy[frame] * 0.7f, 5);
        }
        // Light becomes opacity so the bolt blends over the clouds.
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                // Has to run after the last bolt, because it converts the light added up so far. A
                // pixel of (0.2, 0.3, 0.6) gets opacity 0.6 and the colour (0.33, 0.5, 1), which
                // gives the same light again when blended over black.
                Color p = c.Get(x, y);
                float a = Clamp01(std::max(p.r, std::max(p.g, p.b)));
                // Pixels without light are left clear, which also avoids dividing by zero.
                if (a > 0.0f)
                    c.Set(x, y, Rgb(Clamp01(p.r / a), Clamp01(p.g / a), Clamp01(p.b / a), a));
            }
        Save(c, root, "textures/blitz" + std::to_string(frame + 1) + ".png", true);
    }
}

void GuideDisplay(const std::string& root)
{
    const int size = 512;
    Canvas c(size, size, Rgb(0, 0, 0, 0));
    const Color green = Rgb(0.4f, 1.0f, 0.7f, 0.95f);
    // A faint, nearly transparent fill, so the scene behind the display stays visible.
    c.FillRect(20, 20, 492, 492, Rgb(0.02f, 0.12f, 0.1f, 0.35f));
    // Corner brackets.
    for (int k = 0; k < 4; ++k) {
        // k counts the corners: upper left, upper right, lower left, lower right. sx and sy point
        // from the corner inwards, so one pair of calls draws all four brackets.
        float x = (k % 2 == 0) ? 20.0f : 492.0f, y = (k < 2) ? 20.0f : 492.0f;
        float sx = (k % 2 == 0) ? 1.0f : -1.0f, sy = (k < 2) ? 1.0f : -1.0f;
        c.Line(x, y, x + 80 * sx, y, 8, green);
        c.Line(x, y, x, y + 80 * sy, 8, green);
    }
    c.Ring(256, 256, 130, 6, green);
    c.Ring(256, 256, 60, 3, green);
    // The four cross hair lines run from 156 to 66 pixels from the centre: they cross the outer
    // ring and stop just outside the inner one, leaving the middle open.
    c.Line(256, 100, 256, 190, 4, green);
    c.Line(256, 322, 256, 412, 4, green);
    c.Line(100, 256, 190, 256, 4, green);
    c.Line(322, 256, 412, 256, 4, green);
    c.TextCentered(256, 40, "PORTAL", 7.0f, green);
    c.TextCentered(256, 430, "FLY THROUGH", 4.0f, green);
    Save(c, root, "textures/display.png", true);
}

}  // namespace

// Paints the whole set and returns the number of images that could not be written, so 0 means
// success. If the directory cannot be made it returns 1 without painting anything. The painters
// can be called in any order, as none reads what another has made.
int WriteImages(const std::string& root)
{
    // Without this reset a second call would also count the failures of the first.
    failures = 0;
    if (!MakeDirs(root + "/textures"))
        return 1;
    MainMenu(root);
    // The two arrays belong together by index: a file word and the label drawn on that button.
    const char* german[4] = {"spielen", "optionen", "hilfe", "exit"};
    const char* labels[4] = {"PLAY", "OPTIONS", "HELP", "EXIT"};
    for (int i = 0; i < 4; ++i) {
        Button(root, german[i], labels[i], true);
        Button(root, german[i], labels[i], false);
    }
    // The letter at the end of the name follows the highlighted entry: a for RESUME, b for
    // OPTIONS, c for EXIT.
    PauseMenu(root, 0, "textures/menue_1a.jpg");
    PauseMenu(root, 1, "textures/menue_1b.jpg");
    PauseMenu(root, 2, "textures/menue_1c.jpg");
    EndScreen(root, false);
    EndScreen(root, true);

    Bar(root, "textures/speed_full.jpg", Rgb(0.1f, 0.7f, 0.2f), Rgb(0.9f, 1.0f, 0.3f));
    Bar(root, "textures/negativ_speed_full.jpg", Rgb(0.8f, 0.15f, 0.05f), Rgb(1.0f, 0.6f, 0.1f));
    Bar(root, "textures/shield_full.jpg", Rgb(0.05f, 0.3f, 0.9f), Rgb(0.4f, 0.9f, 1.0f));
    Bar(root, "textures/borgEnergie.jpg", Rgb(0.05f, 0.45f, 0.1f), Rgb(0.3f, 1.0f, 0.35f));
    SpeedBackground(root);
    WarpCoreIcon(root);
    ShieldIcon(root);
    EnemyLogo(root);
    TorpedoIcon(root);

    RadialSprite(root, "textures/HardGlow.bmp", 128, HardGlowProfile, Rgb(1, 1, 1));
    RadialSprite(root, "textures/BigGlow.bmp", 128, BigGlowProfile, Rgb(1, 1, 1));
    RadialSprite(root, "textures/Halo.bmp", 128, HaloProfile, Rgb(1, 1, 1));
    StreakSprite(root);
    RadialSprite(root, "textures/particle.bmp", 64, ParticleProfile, Rgb(1, 1, 1));
    Explosion(root);

    Sky(root);
    PlanetMaps(root);
    EnemyCube(root);
    Wormhole(root);
    TargetMark(root);
    Transition(root);
    Clouds(root);
    Interference(root);
    Lightning(root);
    GuideDisplay(root);
    return failures;
}

}  // namespace assetgen

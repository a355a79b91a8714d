/*
 * Turns the words of a glyphs statement into a GlyphSpec, builds a glyph-rain layer from it, and
 * paints the two glyph-strip pictures. Parsing fills a local spec and copies it to the caller's
 * only when every word passes. MakeGlyphLayer copies the spec's values into a newly allocated
 * DS_MatrixCodeLight and hands the raw pointer back. Both strip painters share PaintStrip. It
 * stacks glyphs from the stroke table one per band and shades each pixel by its distance to the
 * nearest stroke: a solid core in a fading glow.
 */
#include "tools/scene_builder/glyph_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "layers/matrix_code_light.h"

namespace tessaloom::scene_builder {
namespace {

// Stores the message only when the caller passed a place for it, and always returns false so
// callers can write return Fail(...).
bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// The empty check is needed because strtoll on "" consumes nothing, leaves end at the terminator
// and yields 0, which would pass. strtoll also skips leading spaces and takes a sign, so " 7" and
// "+7" are accepted.
bool Whole(const std::string& text, long long low, long long high, long long& out) {
    if (text.empty() || text.size() > 10) return false;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 10);
    // end must reach the terminator, so trailing text such as "12px" fails even when the number
    // part is in range.
    return *end == '\0' && out >= low && out <= high;
}

// RRGGBB as a COLORREF (0x00BBGGRR).
bool Colour(const std::string& text, uint32_t& out) {
    // Only exactly six characters are taken, and any of them that is not a hex digit stops strtoul
    // short of the terminator and fails the check below.
    if (text.size() != 6) return false;
    char* end = nullptr;
    const unsigned long rgb = std::strtoul(text.c_str(), &end, 16);
    if (*end != '\0') return false;
    // Swaps the red and blue bytes: "FF8000" gives rgb 0xFF8000; red 0xFF moves to the low byte,
    // green 0x80 stays and blue 0x00 moves up, giving 0x000080FF.
    out = static_cast<uint32_t>(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
    return true;
}

// The glyphs' strokes in a unit box (x right, y down), as polylines ended by
// a negative x.  Katakana-like shapes and a few runes.
struct Point {
    float x, y;
};
// Any point with a negative x breaks a polyline. PaintStrip skips both segments that touch it, so
// its y is never read.
constexpr Point kEnd{-1.0f, 0.0f};
// Band g of a strip takes entry g modulo the table's size, so the order here is the order in which
// glyphs appear down a strip.
const std::vector<std::vector<Point>> kGlyphs = {
    {{0.15f, 0.15f}, {0.85f, 0.15f}, {0.55f, 0.45f}, kEnd, {0.5f, 0.32f}, {0.5f, 0.6f}, {0.28f, 0.9f}},
    {{0.78f, 0.1f}, {0.22f, 0.5f}, kEnd, {0.55f, 0.3f}, {0.55f, 0.92f}},
    {{0.5f, 0.05f}, {0.5f, 0.2f}, kEnd, {0.2f, 0.45f}, {0.2f, 0.25f}, {0.8f, 0.25f}, {0.8f, 0.5f}, {0.4f, 0.92f}},
    {{0.2f, 0.2f}, {0.8f, 0.2f}, kEnd, {0.5f, 0.2f}, {0.5f, 0.8f}, kEnd, {0.1f, 0.8f}, {0.9f, 0.8f}},
    {{0.15f, 0.35f}, {0.8f, 0.35f}, {0.75f, 0.88f}, {0.6f, 0.8f}, kEnd, {0.45f, 0.08f}, {0.45f, 0.4f}, {0.2f, 0.9f}},
    {{0.2f, 0.3f}, {0.8f, 0.24f}, kEnd, {0.15f, 0.56f}, {0.85f, 0.5f}, kEnd, {0.44f, 0.08f}, {0.56f, 0.92f}},
    {{0.4f, 0.08f}, {0.15f, 0.45f}, kEnd, {0.3f, 0.25f}, {0.8f, 0.25f}, {0.6f, 0.65f}, {0.28f, 0.92f}},
    {{0.2f, 0.2f}, {0.8f, 0.2f}, {0.8f, 0.8f}, {0.2f, 0.8f}},
    {{0.1f, 0.35f}, {0.9f, 0.35f}, kEnd, {0.3f, 0.12f}, {0.3f, 0.6f}, kEnd, {0.7f, 0.12f}, {0.7f, 0.55f}, {0.45f, 0.9f}},
    {{0.15f, 0.2f}, {0.32f, 0.3f}, kEnd, {0.1f, 0.45f}, {0.27f, 0.55f}, kEnd, {0.2f, 0.88f}, {0.85f, 0.3f}},
    {{0.2f, 0.2f}, {0.75f, 0.2f}, {0.3f, 0.85f}, kEnd, {0.5f, 0.55f}, {0.85f, 0.88f}},
    {{0.1f, 0.4f}, {0.9f, 0.4f}, kEnd, {0.5f, 0.08f}, {0.5f, 0.55f}, {0.3f, 0.92f}},
    {{0.25f, 0.3f}, {0.75f, 0.3f}, kEnd, {0.1f, 0.75f}, {0.9f, 0.75f}},
    {{0.5f, 0.05f}, {0.5f, 0.2f}, kEnd, {0.2f, 0.25f}, {0.75f, 0.25f}, {0.2f, 0.7f}, kEnd, {0.5f, 0.5f}, {0.5f, 0.95f},
     kEnd, {0.62f, 0.55f}, {0.85f, 0.75f}},
    {{0.1f, 0.35f}, {0.9f, 0.35f}, kEnd, {0.5f, 0.08f}, {0.5f, 0.92f}, {0.4f, 0.86f}, kEnd, {0.3f, 0.55f},
     {0.15f, 0.8f}, kEnd, {0.7f, 0.55f}, {0.85f, 0.8f}},
    {{0.25f, 0.2f}, {0.7f, 0.3f}, kEnd, {0.25f, 0.45f}, {0.65f, 0.55f}, kEnd, {0.2f, 0.7f}, {0.8f, 0.86f}},
    {{0.3f, 0.08f}, {0.3f, 0.92f}, kEnd, {0.3f, 0.3f}, {0.75f, 0.1f}, kEnd, {0.3f, 0.55f}, {0.75f, 0.35f}},
    {{0.5f, 0.08f}, {0.5f, 0.92f}, kEnd, {0.2f, 0.3f}, {0.5f, 0.5f}, {0.8f, 0.3f}},
    {{0.3f, 0.08f}, {0.3f, 0.92f}, kEnd, {0.3f, 0.15f}, {0.75f, 0.45f}, {0.3f, 0.75f}},
    {{0.5f, 0.1f}, {0.2f, 0.5f}, {0.5f, 0.9f}, {0.8f, 0.5f}, {0.5f, 0.1f}},
};

// Projects the point onto the line through a and b and clamps t to 0..1, so points beyond an end
// measure to that endpoint. A zero-length segment gives t = 0. Example: a (0,0), b (2,0), p (3,1)
// gives t 1.5, clamped to 1, and a distance of about 1.414.
float SegmentDistance(float px, float py, Point a, Point b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float length2 = dx * dx + dy * dy;
    float t = length2 > 0.0f ? ((px - a.x) * dx + (py - a.y) * dy) / length2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const float ex = a.x + t * dx - px, ey = a.y + t * dy - py;
    return std::sqrt(ex * ex + ey * ey);
}

// Rounds to the nearest step: 0.5 gives 128, and values outside 0..1 give 0 or 255.
uint8_t Byte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

}  // namespace

// Keys that are not given keep GlyphSpec's defaults. A repeated key keeps its last value. A
// failure leaves spec as it was.
bool ParseGlyphStatement(const std::vector<std::string>& words, GlyphSpec& spec, std::string* error) {
    GlyphSpec result;
    for (const std::string& word : words) {
        const size_t eq = word.find('=');
        if (eq == std::string::npos || eq == 0) return Fail(error, "expected KEY=VALUE, not '" + word + "'");
        const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
        long long n = 0;
        // On success n holds the value. On failure the message names the key and the allowed
        // range, so "cell=0" reports "from 1 to 1024".
        auto whole = [&](long long low, long long high) {
            if (Whole(value, low, high, n)) return true;
            Fail(error, key + ": expected a whole number from " + std::to_string(low) + " to " + std::to_string(high));
            return false;
        };
        if (key == "color" || key == "highlight") {
            if (!Colour(value, key == "color" ? result.color : result.highlight))
                return Fail(error, key + ": expected RRGGBB");
        } else if (key == "cell") {
            if (!whole(1, 1024)) return false;
            result.cell = static_cast<unsigned>(n);
        } else if (key == "density") {
            if (!whole(0, 100)) return false;
            result.density = static_cast<unsigned>(n);
        } else if (key == "changes") {
            if (!whole(0, 100000)) return false;
            result.changes = static_cast<unsigned>(n);
        } else if (key == "flicker") {
            if (!whole(0, 1)) return false;
            result.flicker = static_cast<int>(n);
        } else if (key == "background") {
            if (!whole(0, 2)) return false;
            result.background = static_cast<int>(n);
        } else if (key == "mode") {
            if (!whole(0, 2)) return false;
            result.mode = static_cast<int>(n);
        } else if (key == "transparency") {
            if (!whole(0, 100)) return false;
            result.transparency = static_cast<unsigned>(n);
        } else if (key == "strip") {
            // Only an empty name is refused here; whether the picture exists is not checked in
            // this function.
            if (value.empty()) return Fail(error, "strip: expected a picture's name");
            result.strip = value;
        } else {
            return Fail(error, "glyphs take no key '" + key + "'");
        }
    }
    spec = result;
    return true;
}

// Returns a raw pointer from new. With a null strip, glyphImage.key keeps whatever the layer's
// constructor gave it.
DS_2D_Light* MakeGlyphLayer(const GlyphSpec& spec, const DS_LinkKey* strip) {
    auto* layer = new DS_MatrixCodeLight;
    if (strip) layer->glyphImage.key = *strip;
    layer->cellSize.Assign(spec.cell);
    layer->density.Assign(spec.density);
    layer->changeCount.Assign(spec.changes);
    layer->flicker.Assign(spec.flicker);
    layer->background.Assign(spec.background);
    layer->mode.Assign(spec.mode);
    layer->color.Assign(spec.color);
    layer->highlightColor.Assign(spec.highlight);
    layer->transparency.SetValue(spec.transparency);
    return layer;
}

namespace {

// How a strip's glyphs are drawn, in fractions of the strip's width (strokes
// and glow) and of a band (the glyph box).
struct StripStyle {
    float stroke;      // the stroke's half width
    float glow;        // the glow's reach past the stroke
    float shine;       // the glow's opacity next to the stroke
    uint8_t halo;      // the glow's grey
    float boxTop;      // where the glyph box starts in its band
    float boxHeight;   // how much of the band it takes
    float edgeFade;    // rows at each band edge fading to clear (0: none)
};

// Only pixels that get drawn are written. The rest keep the Picture's initial colour with alpha 0.
Picture PaintStrip(int width, int height, const StripStyle& style) {
    Picture p(width, height);
    p.alpha.assign(static_cast<size_t>(width) * height, 0);
    // The width must be positive. Example: 32x512 gives 512/32 + 2 = 18 bands of about 28.44 rows
    // each.
    const int bands = height / width + 2;
    const float band = static_cast<float>(height) / static_cast<float>(bands);
    // The glyph box inside its band, in pixels; strokes and glow in pixels too.
    const float boxW = 0.74f * width, boxH = style.boxHeight * band;
    // The stroke is never thinner than 0.9 px, so narrow strips still get visible lines.
    const float stroke = std::max(0.9f, style.stroke * width);
    const float glow = style.glow * width;
    // White strokes in a grey glow: the layer's colours give the glyphs their hue.
    const Rgb core{255, 255, 255}, halo{style.halo, style.halo, style.halo};
    for (int g = 0; g < bands; ++g) {
        const auto& shape = kGlyphs[static_cast<size_t>(g) % kGlyphs.size()];
        // Past the table the glyphs come again mirrored.
        const bool mirrored = (static_cast<size_t>(g) / kGlyphs.size()) % 2 == 1;
        const float left = 0.13f * width, top = g * band + style.boxTop * band;
        std::vector<std::pair<Point, Point>> segments;
        for (size_t i = 1; i < shape.size(); ++i) {
            if (shape[i].x < 0.0f || shape[i - 1].x < 0.0f) continue;
            auto place = [&](Point q) {
                return Point{left + (mirrored ? 1.0f - q.x : q.x) * boxW, top + q.y * boxH};
            };
            segments.emplace_back(place(shape[i - 1]), place(shape[i]));
        }
        // Rows from floor to ceil of the band's edges, clipped to the picture's height.
        const int y0 = static_cast<int>(std::floor(g * band)), y1 = std::min(height, static_cast<int>(std::ceil((g + 1) * band)));
        for (int y = y0; y < y1; ++y) {
            const float py = y + 0.5f;
            // A fractional band makes the floor/ceil range share a row with its neighbour. Each
            // row goes to the band that holds its centre. Example, band 28.44: row 28 (centre
            // 28.5) belongs to band 1, not band 0.
            if (py < g * band || py >= (g + 1) * band) continue;  // the neighbour's row
            // Near the band's edges the glyph fades out, so that the layer's
            // band edges cut no stroke.
            const float fade = style.edgeFade > 0.0f
                                   ? std::clamp(std::min(py - g * band, (g + 1) * band - py) / style.edgeFade, 0.0f, 1.0f)
                                   : 1.0f;
            for (int x = 0; x < width; ++x) {
                const float px = x + 0.5f;
                float d = 1e9f;
                // Brute force: every pixel is tested against every segment of its glyph.
                for (const auto& [a, b] : segments) d = std::min(d, SegmentDistance(px, py, a, b));
                // Gives a one-pixel antialiased edge: 1 up to d = stroke - 0.5, falling to 0 at d
                // = stroke + 0.5.
                const float body = std::clamp(stroke + 0.5f - d, 0.0f, 1.0f);
                const float outer = d > stroke ? (d - stroke) / glow : 0.0f;
                // Glow opacity falls as a Gaussian of the distance past the stroke: at one glow's
                // reach it is shine times e^-2, about 0.135 of shine.
                const float shine = style.shine * std::exp(-outer * outer * 2.0f);
                const float a = std::max(body, shine) * fade;
                // Below about one step of 255 the pixel is left untouched and fully clear.
                if (a <= 0.004f) continue;
                // Colour goes from the halo grey to white by body, while alpha carries the glow.
                // Example: halo 150 and body 0.5 give 202.5, stored as 203.
                p.At(x, y) = {Byte((halo.r + (core.r - halo.r) * body) / 255.0f),
                              Byte((halo.g + (core.g - halo.g) * body) / 255.0f),
                              Byte((halo.b + (core.b - halo.b) * body) / 255.0f)};
                p.alpha[static_cast<size_t>(y) * width + x] = Byte(a);
            }
        }
    }
    return p;
}

}  // namespace

// No edge fade, so strokes run to the band's edges.
Picture PaintGlyphStrip(int width, int height) {
    return PaintStrip(width, height, {0.05f, 0.12f, 0.45f, 150, 0.1f, 0.8f, 0.0f});
}

// The band is recomputed here so that edgeFade, which PaintStrip reads in pixels, is a tenth of a
// band: 2.84 px for 32x512.
Picture PaintGlyphStripBold(int width, int height) {
    const int bands = height / width + 2;
    const float band = static_cast<float>(height) / static_cast<float>(bands);
    return PaintStrip(width, height, {0.1f, 0.3f, 0.85f, 230, 0.14f, 0.72f, 0.1f * band});
}

}  // namespace tessaloom::scene_builder

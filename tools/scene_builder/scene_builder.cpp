/*
 * Turns a line-based scene source into a SceneSpec and then into document bytes. ParseScene reads
 * statements one at a time, checks each against the pictures, masks and sequences defined above
 * it, and attaches the objects, glyphs, sprites, effects and glass ball settings to the most
 * recent slide, so statement order in the source matters. BuildDocument then paints every picture
 * into TGA bytes and registers each under a path-and-stamp key in a resource manager. It builds
 * one slide container per slide with its layer, sprites and effects, adds the objects to their
 * slides and appends the sounds. The id-to-key map built from the pictures is the shared state
 * that every later layer, sprite and object lookup goes through.
 */
#include "tools/scene_builder/scene_builder.h"

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "document/archive_writer.h"
#include "document/file_link.h"
#include "document/res_manager.h"
#include "document/sound_item.h"
#include "layers/flame_light.h"
#include "scene/objects3d/butterfly.h"
#include "scene/objects3d/clock.h"
#include "scene/objects3d/falling_pieces.h"
#include "scene/slide_show.h"
#include "scene/sprites/base_sprite_prop.h"
#include "tools/scene_builder/lake_builder.h"
#include "tools/scene_builder/rings_builder.h"
#include "tools/scene_builder/sprite_pictures.h"

namespace tessaloom::scene_builder {
namespace {

// Always returns false so a caller can write "return Fail(...)"; a null error pointer just drops
// the message.
bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// The nine-digit limit keeps every accepted word at or below 999999999, which fits a 32-bit
// unsigned, so stoul cannot overflow or throw here; signs, spaces and empty words are rejected
// before it runs.
bool ParseUnsigned(const std::string& word, unsigned& out) {
    if (word.empty() || word.size() > 9) return false;
    for (char c : word)
        if (c < '0' || c > '9') return false;
    out = static_cast<unsigned>(std::stoul(word));
    return true;
}

// Copies each byte into one UTF-16 unit, which gives the same characters only for ASCII input.
std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace

// Fills a local SceneSpec and moves it into scene only at the end, so on any failure the caller's
// scene is left as it was.
bool ParseScene(const std::string& text, SceneSpec& scene, std::string* error) {
    SceneSpec result;
    // One set of ids shared by pictures, masks and sequences, so a mask cannot reuse a picture's
    // id or the reverse.
    std::set<std::string> ids;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // Line numbers count every line, blank and comment lines included, so messages match the
        // source file.
        const std::string where = "line " + std::to_string(number) + ": ";
        // Everything after the first '#' is dropped, including a '#' inside header text.
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string keyword;
        // A line that is empty after stripping the comment is skipped.
        if (!(words >> keyword)) continue;
        if (keyword == "header") {
            std::string rest;
            // std::ws drops the spaces after the keyword, and the loop below trims trailing
            // spaces, tabs and a carriage return left by CRLF files.
            std::getline(words >> std::ws, rest);
            while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) rest.pop_back();
            // The header is later widened byte by byte, which only maps ASCII bytes onto the same
            // characters.
            for (char c : rest)
                if (static_cast<unsigned char>(c) >= 0x80) return Fail(error, where + "the header must be ASCII");
            result.header = rest;
        } else if (keyword == "picture" || keyword == "sprite") {
            PictureSpec p;
            p.withAlpha = keyword == "sprite";
            std::string w, h, extra;
            unsigned uw = 0, uh = 0;
            // Exactly four words must follow the keyword; a fifth word sets extra and fails the
            // statement.
            if (!(words >> p.id >> p.painter >> w >> h) || (words >> extra))
                return Fail(error, where + "expected: " + keyword + " ID PAINTER WIDTH HEIGHT");
            // Width ranges over 1..8192 and height over 2..8192, so "picture sky sunset 800 1"
            // fails on its height.
            if (!ParseUnsigned(w, uw) || !ParseUnsigned(h, uh) || uw < 1 || uh < 2 || uw > 8192 || uh > 8192)
                return Fail(error, where + "picture sizes are whole numbers from 1x2 to 8192x8192");
            p.width = static_cast<int>(uw);
            p.height = static_cast<int>(uh);
            bool known = false;
            // A sprite's painter must be a sprite painter; a plain picture may name any picture
            // painter.
            for (const auto& n : p.withAlpha ? SpritePictureNames() : PictureNames()) known = known || n == p.painter;
            // Rings painters count only for plain pictures, never for sprites.
            for (const auto& n : RingsPictureNames()) known = known || (!p.withAlpha && n == p.painter);
            if (!known) return Fail(error, where + "no painter named '" + p.painter + "'");
            // insert returns false in second when the id is already taken by a picture, mask or
            // sequence.
            if (!ids.insert(p.id).second) return Fail(error, where + "picture '" + p.id + "' is defined twice");
            result.pictures.push_back(p);
        } else if (keyword == "slide") {
            SlideSpec s;
            std::string v[5], extra;
            // Five numbers are read as words first so each bad one can be reported by its text.
            if (!(words >> s.name >> s.picture >> v[0] >> v[1] >> v[2] >> v[3] >> v[4]))
                return Fail(error, where + "expected: slide NAME PICTURE FADE_IN HOLD FADE_OUT ZOOM SPEED [LAYER]");
            // With no sixth word the extraction fails before the string is touched, so the
            // SlideSpec default "picture" stays as the layer.
            if (words >> s.layer && (words >> extra))
                return Fail(error, where + "expected: slide NAME PICTURE FADE_IN HOLD FADE_OUT ZOOM SPEED [LAYER]");
            if (s.layer != "picture" && s.layer != "flame" && s.layer != kGlassBallLayer && !IsWaterLayerName(s.layer) &&
                !IsRingsLayer(s.layer))
                return Fail(error, where + "no layer named '" + s.layer +
                                       "' (picture, flame, glassball, lake, underwater, rings or rings-over)");
            unsigned* fields[5] = {&s.fadeIn, &s.hold, &s.fadeOut, &s.zoom, &s.speed};
            for (int i = 0; i < 5; ++i)
                if (!ParseUnsigned(v[i], *fields[i])) return Fail(error, where + "'" + v[i] + "' is not a whole number");
            // Slides only reference ids defined on earlier lines; a picture declared later is
            // reported as unknown.
            if (!ids.count(s.picture)) return Fail(error, where + "no picture named '" + s.picture + "'");
            result.slides.push_back(s);
        } else if (keyword == "butterflies" || keyword == "clock" || keyword == "leaves") {
            ObjectSpec o;
            size_t numbers = 0;
            std::string usage;
            if (keyword == "butterflies") {
                o.kind = ObjectKind::kButterflies;
                numbers = 5;
                usage = "butterflies COUNT WING_PICTURE LEFT TOP RIGHT BOTTOM";
            } else if (keyword == "clock") {
                o.kind = ObjectKind::kClock;
                numbers = 3;
                usage = "clock X Y SIZE";
            } else {
                o.kind = ObjectKind::kLeaves;
                numbers = 7;
                usage = "leaves COUNT PICTURE MESH SIZE SPEED DEVIATION CHANGE TUMBLE ANGLE";
            }
            std::vector<std::string> v;
            for (std::string word; words >> word;) v.push_back(word);
            // Names are the non-numeric words: butterflies take one (the wing picture) and leaves
            // take two (picture and mesh), so butterflies need 6 words, clock 3 and leaves 9.
            const size_t names = o.kind == ObjectKind::kButterflies ? 1 : o.kind == ObjectKind::kLeaves ? 2 : 0;
            if (v.size() != numbers + names) return Fail(error, where + "expected: " + usage);
            // The names follow the first number (the count) where there is one.
            size_t at = 0;
            auto number = [&](const std::string& word) {
                unsigned n = 0;
                if (!ParseUnsigned(word, n)) return false;
                o.values.push_back(n);
                return true;
            };
            // Word order is COUNT, then the name(s), then the remaining numbers, so for
            // butterflies values becomes count, left, top, right, bottom.
            if (names > 0) {
                if (!number(v[at++])) return Fail(error, where + "'" + v[0] + "' is not a whole number");
                o.picture = v[at++];
                if (names > 1) o.mesh = v[at++];
            }
            for (; at < v.size(); ++at)
                if (!number(v[at])) return Fail(error, where + "'" + v[at] + "' is not a whole number");
            if (names > 0 && !ids.count(o.picture)) return Fail(error, where + "no picture named '" + o.picture + "'");
            // With values {count, left, top, right, bottom}, "butterflies 5 wing 10 20 90 80"
            // passes, while 90 10 or anything over 100 fails.
            if (o.kind == ObjectKind::kButterflies &&
                (o.values[1] >= o.values[3] || o.values[2] >= o.values[4] || o.values[3] > 100 || o.values[4] > 100))
                return Fail(error, where + "the area is LEFT < RIGHT and TOP < BOTTOM, in percent");
            // Checked after parsing, so a malformed object line before any slide reports its
            // format error first.
            if (result.slides.empty()) return Fail(error, where + "an object needs a slide before it");
            // The object belongs to the slide most recently declared above it.
            o.slide = result.slides.size() - 1;
            result.objects.push_back(o);
        } else if (keyword == kGlassBallLayer) {
            // Settings apply only when the latest slide was declared with the glassball layer.
            if (result.slides.empty() || result.slides.back().layer != kGlassBallLayer)
                return Fail(error, where + "a glassball statement follows a glassball slide");
            std::vector<std::string> rest;
            for (std::string w; words >> w;) rest.push_back(w);
            std::string why;
            if (!ParseGlassBallStatement(rest, result.slides.back().glassBall, &why)) return Fail(error, where + why);
        } else if (keyword == "glyphs") {
            if (result.slides.empty()) return Fail(error, where + "glyphs belong to a slide: put a slide first");
            std::vector<std::string> rest;
            for (std::string w; words >> w;) rest.push_back(w);
            std::string why;
            if (!ParseGlyphStatement(rest, result.slides.back().glyphs, &why)) return Fail(error, where + why);
            const std::string& strip = result.slides.back().glyphs.strip;
            if (!strip.empty() && !ids.count(strip)) return Fail(error, where + "no picture named '" + strip + "'");
            // A glyphs statement replaces whatever layer the slide line gave, so a later glassball
            // statement for the same slide is then refused.
            result.slides.back().layer = "glyphs";
        } else if (keyword == "sprites") {
            if (result.slides.empty()) return Fail(error, where + "sprites belong to a slide: put a slide first");
            std::vector<std::string> rest;
            for (std::string w; words >> w;) rest.push_back(w);
            SpriteSpec sprite;
            std::string why;
            if (!ParseSpriteStatement(rest, sprite, &why)) return Fail(error, where + why);
            result.slides.back().sprites.push_back(sprite);
        } else if (keyword == "mask" || keyword == "sequence" || keyword == "effect") {
            std::string message;
            bool ok = false;
            if (keyword == "mask") {
                MaskSpec m;
                ok = ParseMask(words, m, &message);
                // Masks and sequences are added only after their parser succeeds and their id is
                // new.
                if (ok && !ids.insert(m.id).second) return Fail(error, where + "'" + m.id + "' is defined twice");
                if (ok) result.masks.push_back(m);
            } else if (keyword == "sequence") {
                SequenceSpec q;
                ok = ParseSequence(words, q, &message);
                if (ok && !ids.insert(q.id).second) return Fail(error, where + "'" + q.id + "' is defined twice");
                if (ok) result.sequences.push_back(q);
            } else {
                EffectSpec e;
                ok = ParseEffect(words, e, &message);
                // Like objects, effects attach to the latest slide and are rejected when none
                // exists yet.
                if (ok && result.slides.empty()) return Fail(error, where + "an effect belongs to a slide above it");
                if (ok) result.slides.back().effects.push_back(e);
            }
            if (!ok) return Fail(error, where + message);
        } else if (keyword == "sound") {
            std::vector<std::string> rest;
            for (std::string w; words >> w;) rest.push_back(w);
            SoundSpec sound;
            std::string why;
            if (!ParseSoundStatement(rest, sound, &why)) return Fail(error, where + why);
            result.sounds.push_back(sound);
        } else {
            return Fail(error, where + "unknown statement '" + keyword + "'");
        }
    }
    // Sounds, pictures and masks alone do not make a scene; at least one slide is required.
    if (result.slides.empty()) return Fail(error, "the scene has no slide");
    scene = std::move(result);
    return true;
}

namespace {

// The description an object statement asks for, over a picture of the given
// size (the areas are kept both as fractions and as pixels).
DS_ABObj_Constructor* MakeObject(const SceneSpec& scene, const ObjectSpec& o, const std::map<std::string, DS_LinkKey>& keys,
                                 const std::map<std::string, std::vector<uint8_t>>& tgas, int width, int height,
                                 std::string* error) {
    // Percent values become fractions and, truncated, pixel edges: left 25 over an 800-pixel-wide
    // picture gives 0.25 and 200.
    if (o.kind == ObjectKind::kButterflies) {
        auto* d = new DS_ButterflyConstructor;
        d->name = u"Butterflies";
        d->count.Assign(o.values[0]);
        d->textureLink.key = keys.at(o.picture);
        d->leftFraction = o.values[1] / 100.0f;
        d->topFraction = o.values[2] / 100.0f;
        d->rightFraction = o.values[3] / 100.0f;
        d->bottomFraction = o.values[4] / 100.0f;
        d->area.left.value = static_cast<int>(d->leftFraction * width);
        d->area.top.value = static_cast<int>(d->topFraction * height);
        d->area.right.value = static_cast<int>(d->rightFraction * width);
        d->area.bottom.value = static_cast<int>(d->bottomFraction * height);
        return d;
    }
    if (o.kind == ObjectKind::kClock) {
        auto* d = new DS_ClockConstructor;
        d->name = u"Clock";
        const int x = static_cast<int>(o.values[0]), y = static_cast<int>(o.values[1]);
        // Integer halving: x 400, y 300, size 120 give a rect from 340 to 460 and 240 to 360; an
        // odd size such as 121 still gives half 60.
        const int half = static_cast<int>(o.values[2] / 2);
        d->size.Assign(o.values[2]);
        d->clockRect.x.value = x;
        d->clockRect.y.value = y;
        d->clockRect.left.value = x - half;
        d->clockRect.right.value = x + half;
        d->clockRect.top.value = y - half;
        d->clockRect.bottom.value = y + half;
        return d;
    }
    // Relative mesh paths start at scene.folder; an absolute path beginning with '/' is used
    // unchanged.
    const std::string path = o.mesh.empty() || o.mesh[0] == '/' ? o.mesh : scene.folder + "/" + o.mesh;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> mesh((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An unreadable file and an empty file both end up here, since the read yields no bytes either
    // way.
    if (mesh.empty()) {
        Fail(error, "cannot read the mesh file " + path);
        return nullptr;
    }
    auto* d = new DS_3D_in_2D_array_Constructor;
    d->name = u"Leaves";
    d->count.Assign(o.values[0]);
    // When the mesh has no '/', find_last_of returns npos and npos + 1 wraps to 0, so the whole
    // name is kept.
    std::string file = o.mesh.substr(o.mesh.find_last_of('/') + 1);
    d->meshFile.path = u"C:\\Tessaloom\\Meshes\\" + Widen(file);
    d->meshFile.SetBytes(static_cast<DWORD>(mesh.size()), mesh.data());
    // The leaf image embeds the same painted TGA and path already stored for the picture in the
    // resource tables.
    const std::vector<uint8_t>& tga = tgas.at(o.picture);
    d->imageFile.path = keys.at(o.picture).path;
    d->imageFile.SetBytes(static_cast<DWORD>(tga.size()), tga.data());
    d->motion.size.Assign(o.values[1]);
    d->motion.speed.Assign(o.values[2]);
    d->motion.deviation.Assign(o.values[3]);
    d->motion.deviationRate.Assign(o.values[4]);
    d->motion.tumbleSpeed.Assign(o.values[5]);
    // values[1..6] map in source order to size, speed, deviation, change, tumble and angle.
    d->motion.direction.SetAngle(o.values[6]);
    return d;
}

}  // namespace

// An empty result means no painter of that name could paint the picture; BuildDocument treats it
// as a failure.
std::vector<uint8_t> PaintPicture(const PictureSpec& spec) {
    if (spec.withAlpha) {
        PictureRgba sprite;
        if (!PaintSprite(spec.painter, spec.width, spec.height, 0, sprite)) return {};
        return EncodeTga32(sprite);
    }
    Picture picture;
    // Plain pictures try the general painters first and fall back to the rings painters, matching
    // the names the parser accepts.
    if (!PaintNamed(spec.painter, spec.width, spec.height, picture) &&
        !PaintRingsPicture(spec.painter, spec.width, spec.height, picture))
        return {};
    return EncodeTga(picture);
}

// Sprites and pictures go to different folders, so a sprite and a picture can still differ in path
// only by folder; id "sky" gives "sky.tga".
std::u16string PicturePath(const PictureSpec& spec) {
    return (spec.withAlpha ? u"C:\\Tessaloom\\Sprites\\" : u"C:\\Tessaloom\\Pictures\\") + Widen(spec.id) + u".tga";
}

// 2026-01-01 00:00 UTC as a Windows file time, one second apart per picture.
int64_t PictureStamp(size_t index) { return 134116128000000000LL + static_cast<int64_t>(index) * 10000000LL; }

bool BuildDocument(const SceneSpec& scene, std::vector<uint8_t>& bytes, std::string* error) {
    // Checked again here because a SceneSpec may be built in code without ParseScene.
    if (scene.slides.empty()) return Fail(error, "the scene has no slide");
    // The manager whose tables the section is written from.  It is not made
    // the current link store: the pictures travel as saved images only.
    DS_DocResManager manager;
    // keys maps a picture id to its link key, tgas to its painted bytes (reused by leaves), and
    // specs to its spec (for backdrop sizes in objects).
    std::map<std::string, DS_LinkKey> keys;
    std::map<std::string, std::vector<uint8_t>> tgas;
    std::map<std::string, const PictureSpec*> specs;
    for (size_t i = 0; i < scene.pictures.size(); ++i) {
        const PictureSpec& spec = scene.pictures[i];
        specs[spec.id] = &spec;
        // The bytes are painted straight into the map entry; std::map keeps the reference valid as
        // more pictures are added.
        std::vector<uint8_t>& tga = tgas[spec.id];
        tga = PaintPicture(spec);
        if (tga.empty()) return Fail(error, "picture '" + spec.id + "' cannot be painted");
        DS_ResFileData record;
        record.path = PicturePath(spec);
        record.SetBytes(static_cast<DWORD>(tga.size()), tga.data());
        // The stamp comes from the picture's position in scene.pictures, so keys differ per
        // picture and stay the same from build to build.
        const DS_LinkKey key{record.path, PictureStamp(i)};
        // The same record is filed under one key in both the saved-image table and the all-files
        // table.
        manager.Tables().savedImages[key] = {record};
        manager.Tables().allFiles[key] = {record};
        keys[spec.id] = key;
    }

    EffectDocument effects(scene.masks, scene.sequences);
    // Effect resources are added to the manager before any slide, so AddEffects can refer to them
    // per slide below.
    if (!effects.AddResources(manager, error)) return false;

    DS_SlideShow_Light root;
    for (const SlideSpec& s : scene.slides) {
        auto* slide = new DS_SlideContainer;
        // The slide is added to root before its layer is made, so root.slides.size() counts it:
        // the first slide sees 1.
        root.slides.emplace_back(slide);
        slide->fadeIn.value = s.fadeIn;
        slide->hold.value = s.hold;
        slide->fadeOut.value = s.fadeOut;
        slide->name.value = Widen(s.name);
        DS_2D_Light* layer = nullptr;
        if (s.layer == "flame") {
            auto* flame = new DS_FlameLight;
            // A fixed identity for the fire's (unpainted) mask keeps the
            // document the same from build to build.
            flame->fire.maskGuid = GUID{0x7f1a3e00u + static_cast<uint32_t>(root.slides.size()), 0x4d2c, 0x4b1e,
                                        {0x9a, 0x51, 0x46, 0x6c, 0x61, 0x6d, 0x65, 0x00}};
            layer = flame;
        } else if (IsWaterLayerName(s.layer)) {
            layer = MakeWaterLayer(s.layer, manager, root.slides.size());
        } else if (s.layer == kGlassBallLayer) {
            std::string why;
            layer = MakeGlassBallLayer(s.glassBall, keys, &why);
            if (!layer) return Fail(error, "slide '" + s.name + "': " + why);
        } else if (IsRingsLayer(s.layer)) {
            layer = MakeRingsLayer(s.layer);
        } else if (s.layer == "glyphs") {
            // The parser already confirmed that a nonempty strip names a known id; an empty strip
            // passes no key.
            layer = MakeGlyphLayer(s.glyphs, s.glyphs.strip.empty() ? nullptr : &keys.at(s.glyphs.strip));
        } else {
            layer = new DS_2D_Light;
        }
        slide->mainLayer = DS_CountedPtr<DS_2D_Light>(layer);
        layer->pictureLink.key = keys.at(s.picture);
        // A zoom of 0 turns the camera off and stores 100 as its zoom; 120 turns it on with zoom
        // 120.
        layer->camera.enabled.value = s.zoom != 0 ? 1 : 0;
        layer->camera.zoom.SetValue(s.zoom != 0 ? s.zoom : 100);
        layer->camera.speed.SetValue(s.speed);
        for (const SpriteSpec& sprite : s.sprites) {
            std::string why;
            DS_BaseSpriteProp* description = MakeSpriteDescription(sprite, keys, &why);
            if (!description) return Fail(error, "slide '" + s.name + "': " + why);
            // Sprite descriptions go to the slide's prototypes in statement order, before any
            // effects or objects.
            slide->prototypes.push_back(description);
        }
        if (!effects.AddEffects(s.effects, *slide, error)) return false;
    }
    // Objects are added after every slide exists, each appended to the prototypes of the slide it
    // was declared under.
    for (const ObjectSpec& o : scene.objects) {
        // Object areas are computed against the size of that slide's own picture, not a fixed
        // screen size.
        const PictureSpec& backdrop = *specs.at(scene.slides[o.slide].picture);
        DS_ABObj_Constructor* d = MakeObject(scene, o, keys, tgas, backdrop.width, backdrop.height, error);
        if (!d) return false;
        root.slides[o.slide]->prototypes.push_back(d);
    }

    for (const SoundSpec& sound : scene.sounds) {
        DS_AudioFile* item = MakeSoundItem(sound, error);
        if (!item) return false;
        root.sounds.emplace_back(item);
    }

    // The manager's section is written last, after the root record, once pictures, effects and
    // water layers have filled its tables; bytes is only assigned when every step succeeded.
    DS_IOF_W archive;
    archive.WriteString(Widen(scene.header));
    root.Write(archive);
    manager.Write(archive);
    bytes = archive.TakeBytes();
    return true;
}


}  // namespace tessaloom::scene_builder

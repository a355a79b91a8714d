// What the objects of one slide (sprite populations, 3D objects, falling
// pieces, shader effects) may cost a frame together, and the notes on stderr
// when a count a document stores had to be reduced to fit or objects had to
// be left out.
//
// A frame's cost is counted three ways:
//   cover  screen-fulls of blended pixels: one member covers at most the
//          whole picture however large it is stored (the rasteriser clips
//          it), a population drawn in two passes covers twice, an effect
//          draws the picture once more;
//   quads  sprite quads set up and rasterised, however small (a masked
//          sprite is two);
//   draws  draw calls: a sprite population is one call (two masked) however
//          many sprites it has, a 3D instance one call per mesh and side, an
//          effect one.
// The budgets are sized so that the largest slide a document can ask for,
// however many objects it lists, still draws at 5 frames a second or more on
// the software rasteriser at 1280 x 800.
//
// A slide's Init opens a DS_PopulationBudget and makes its objects through
// it, in the slide's order; each takes from the budget as it is made and is
// reduced to what it gets.  When the main budget cannot pay for a single
// member of a population any more, that member comes from a small reserve,
// so the populations listed after a greedy one still show; when the reserve
// cannot pay either, the population gets nothing and is left out: it is not
// kept, and costs nothing a frame.  Every object costs at least one draw
// call, so once the draws are spent the descriptions left are not even made.
// An object made outside a slide gets a whole budget of its own.
#pragma once

#include <cstddef>
#include <cstdint>

class DS_ABObj;
class DS_ABObj_Constructor;

// Screen-fulls of blended pixels per frame for all the objects of a slide.
constexpr double kSlideCoverBudget = 8.0;
// Sprite quads per frame for all the sprite populations of a slide.
constexpr uint32_t kSlideQuadBudget = 4096;
// Draw calls per frame for all the objects of a slide.
constexpr uint32_t kSlideDrawBudget = 200;
// The reserve the single members of populations listed after the main
// budget ran out come from: two screen-fulls, 64 quads, 24 draw calls.
constexpr double kSlideReserveCover = 2.0;
constexpr uint32_t kSlideReserveQuads = 64;
constexpr uint32_t kSlideReserveDraws = 24;

// What one member, or a whole population once, costs a frame.
struct DS_PopulationCost {
    double cover = 0.0;  // screen-fulls
    uint32_t quads = 0;
    uint32_t draws = 0;
};

class DS_PopulationBudget {
public:
    // Opens a slide's budget; the previous one (if any) is back when it closes.
    DS_PopulationBudget();
    ~DS_PopulationBudget();
    DS_PopulationBudget(const DS_PopulationBudget&) = delete;
    DS_PopulationBudget& operator=(const DS_PopulationBudget&) = delete;

    using Cost = DS_PopulationCost;
    // What is left to spend.
    struct Pool {
        double cover;
        uint64_t quads;
        uint64_t draws;
    };

    // How many of `wanted` members of cost `each` (and, when there is at
    // least one, `fixed` once for the population) fit what is left of the
    // open budget (a fresh one when none is open): as many as the main
    // budget pays for, else one from the reserve, else none.  Their cost is
    // taken from the budget.
    static uint32_t Take(uint32_t wanted, const Cost& each, const Cost& fixed = Cost());
    // The count a population stored with `stored` members (at most `cap`)
    // is made with: what Take gives it, said once on stderr as `what` when
    // it is fewer than stored but not none (a population left out is told
    // with the slide's other left-out objects).
    static uint32_t Fit(uint32_t stored, uint32_t cap, const Cost& each, const char* what,
                        const Cost& fixed = Cost());

    // Whether the open budget can no longer pay `fixed` and one member of
    // at least `each`; when so, the population is counted as left out.  A
    // description asks before it makes anything, so that one past the budget
    // costs no more than this question.
    static bool LeavesOut(const Cost& each, const Cost& fixed = Cost());

    // The run-time object of `description`, made within this budget (which
    // must be the open one): null when the budget cannot pay for any
    // object any more (the description is then not made), or when the
    // object was made with no member at all (it is deleted at once).
    DS_ABObj* Make(DS_ABObj_Constructor& description);
    // Says on stderr, once for the whole process, how many of the `listed`
    // descriptions of a slide were left out (nothing when none was).
    void SayLeftOut(size_t listed) const;

    Pool main{kSlideCoverBudget, kSlideQuadBudget, kSlideDrawBudget};
    Pool reserve{kSlideReserveCover, kSlideReserveQuads, kSlideReserveDraws};
    // Populations and effects that got nothing.
    uint64_t leftOut = 0;

private:
    uint32_t TakeHere(uint32_t wanted, Cost each, Cost fixed);

    DS_PopulationBudget* previous_;
    // What the last Take or Fit gave (-1: none was called since Make began).
    int64_t lastGiven_ = -1;
};

// The screen-fulls one member of `area` logical pixels covers on the current
// screen mapping's logical picture: area / (W x H), at most 1 (NaN and
// infinite areas cover the picture).
double DS_CoverOfArea(double area);

// Says on stderr, once per `what` for the whole process, that a document's
// `what` of `stored` was reduced to `used`.
void DS_SayCountReduced(const char* what, uint64_t stored, uint64_t used);
// The `what` under which DS_PopulationBudget::SayLeftOut is said once.
extern const char* const kLeftOutNote;
// Whether DS_SayCountReduced (or SayLeftOut) has spoken for `what` (for
// tests), and a fresh start of the once-only notes.
bool DS_CountReductionSaid(const char* what);
void DS_ResetCountReductionNotes();

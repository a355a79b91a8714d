/*
 * Shares one slide's drawing budget (picture cover, quads and draw calls) among the populations
 * and effects made for it. Budgets nest: the constructor makes a budget the open one and remembers
 * the previous one, which the destructor restores, and the static Take and LeavesOut act on the
 * open one. Each take pays from the main pool as many members as fit, and when it pays none it
 * falls back to one member from the reserve. Failed takes are counted in leftOut, and Make uses
 * lastGiven_ to drop an object whose take gave nothing. Notes go to stderr once per text, through
 * one process-wide set.
 */
#include "scene/population_budget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "scene/object_model.h"
#include "scene/view_2d.h"

const char* const kLeftOutNote = "objects left out";

namespace {

// The innermost open budget, or null when none is open.
DS_PopulationBudget* g_open = nullptr;

std::set<std::string>& Said() {
    static std::set<std::string> said;
    return said;
}

using Cost = DS_PopulationBudget::Cost;
using Pool = DS_PopulationBudget::Pool;

// A cover that is not a number or is infinite covers the picture.
void Sanitize(Cost& c) {
    // A NaN fails the comparison, so it is treated as a full cover too.
    if (!(c.cover >= 0.0) || !std::isfinite(c.cover)) c.cover = 1.0;
}

// How many of `wanted` members of `each` `pool` pays for after `fixed`: none
// when it cannot pay `fixed`.
uint64_t Fits(const Pool& pool, uint64_t wanted, const Cost& each, const Cost& fixed) {
    // A hair over: a quotient that is whole on paper must not round down.
    constexpr double kHair = 1e-9;
    // What remains after the fixed cost is paid is divided per member: pool 0.5, fixed 0.1 and
    // each 0.1 give 0.4 / 0.1 ≈ 3.9999999, which the hair lifts to 4.
    const double cover = pool.cover - fixed.cover;
    if (cover < -kHair || pool.quads < fixed.quads || pool.draws < fixed.draws) return 0;
    uint64_t n = wanted;
    if (each.cover > 0.0) {
        const double fits = std::floor(std::max(cover, 0.0) / each.cover + kHair);
        if (fits < static_cast<double>(n)) n = static_cast<uint64_t>(fits);
    }
    // Quads and draws are integers, so they divide exactly. The least of the three limits wins,
    // and a cost of 0 places no limit.
    if (each.quads > 0) n = std::min(n, (pool.quads - fixed.quads) / each.quads);
    if (each.draws > 0) n = std::min(n, (pool.draws - fixed.draws) / each.draws);
    return n;
}

void Spend(Pool& pool, uint64_t n, const Cost& each, const Cost& fixed) {
    // Each pool stops at zero instead of going negative or wrapping.
    pool.cover = std::max(pool.cover - fixed.cover - static_cast<double>(n) * each.cover, 0.0);
    pool.quads -= std::min<uint64_t>(pool.quads, fixed.quads + n * each.quads);
    pool.draws -= std::min<uint64_t>(pool.draws, fixed.draws + n * each.draws);
}

}  // namespace

DS_PopulationBudget::DS_PopulationBudget() : previous_(g_open) { g_open = this; }

DS_PopulationBudget::~DS_PopulationBudget() { g_open = previous_; }

uint32_t DS_PopulationBudget::Take(uint32_t wanted, const Cost& each, const Cost& fixed) {
    // With no open budget, a fresh whole budget pays this one call and is gone afterward, so
    // nothing is spent across calls.
    if (!g_open) {
        DS_PopulationBudget fresh;
        return fresh.TakeHere(wanted, each, fixed);
    }
    return g_open->TakeHere(wanted, each, fixed);
}

uint32_t DS_PopulationBudget::Fit(uint32_t stored, uint32_t cap, const Cost& each, const char* what,
                                  const Cost& fixed) {
    // The cap applies before the budget. A note comes only when the count is lowered to a nonzero
    // value: stored 200, cap 96 and a fit of 40 print 200 and 40. A result of 0 is counted in
    // leftOut instead.
    const uint32_t n = Take(std::min(stored, cap), each, fixed);
    if (n != stored && n > 0) DS_SayCountReduced(what, stored, n);
    return n;
}

uint32_t DS_PopulationBudget::TakeHere(uint32_t wanted, Cost each, Cost fixed) {
    lastGiven_ = 0;
    // Asking for 0 gives 0 without counting a left-out member, but lastGiven_ is still 0.
    if (wanted == 0) return 0;
    Sanitize(each);
    Sanitize(fixed);
    const uint64_t n = Fits(main, wanted, each, fixed);
    if (n > 0) {
        Spend(main, n, each, fixed);
        lastGiven_ = static_cast<int64_t>(n);
        return static_cast<uint32_t>(n);
    }
    // The reserve pays a single member, and only when the main pool pays none at all.
    if (Fits(reserve, 1, each, fixed) == 1) {
        Spend(reserve, 1, each, fixed);
        lastGiven_ = 1;
        return 1;
    }
    ++leftOut;
    return 0;
}

// Only checks whether one member would be paid; nothing is spent.
bool DS_PopulationBudget::LeavesOut(const Cost& each, const Cost& fixed) {
    DS_PopulationBudget* open = g_open;
    if (!open) return false;  // a whole budget pays one member of anything
    Cost e = each, f = fixed;
    Sanitize(e);
    Sanitize(f);
    if (Fits(open->main, 1, e, f) == 1 || Fits(open->reserve, 1, e, f) == 1) return false;
    ++open->leftOut;
    open->lastGiven_ = 0;
    return true;
}

DS_ABObj* DS_PopulationBudget::Make(DS_ABObj_Constructor& description) {
    // Every object costs a draw call at least.
    if (main.draws == 0 && reserve.draws == 0) {
        ++leftOut;
        return nullptr;
    }
    // The value -1 marks "no take made". An object whose CreateObject never takes is kept, while a
    // take that gave nothing, including one asked for 0, leaves 0 here and the object is deleted.
    lastGiven_ = -1;
    DS_ABObj* object = description.CreateObject();
    if (object && lastGiven_ == 0) {
        delete object;
        return nullptr;
    }
    return object;
}

void DS_PopulationBudget::SayLeftOut(size_t listed) const {
    // Printed once until the notes are reset, whichever slide comes first.
    if (leftOut == 0 || !Said().insert(kLeftOutNote).second) return;
    std::fprintf(stderr,
                 "tessaloom: a slide of the document lists %llu populations and effects; %llu of them are past what "
                 "a frame can show and are left out\n",
                 static_cast<unsigned long long>(listed), static_cast<unsigned long long>(leftOut));
}

double DS_CoverOfArea(double area) {
    const DS_ScreenMapping& m = DS_ScreenMapping::Current();
    // A zero logical size counts as 1, so the division below never divides by zero.
    const double picture = static_cast<double>(std::max(m.logicalWidth, 1)) * std::max(m.logicalHeight, 1);
    if (!(area >= 0.0) || !std::isfinite(area)) return 1.0;
    // A cover never exceeds the whole picture: an area larger than the picture counts as 1.0.
    return std::min(area / picture, 1.0);
}

void DS_SayCountReduced(const char* what, uint64_t stored, uint64_t used) {
    // A reduction is reported once per text, however many objects fit that count.
    if (!Said().insert(what).second) return;
    std::fprintf(stderr, "tessaloom: the document's %s (%llu) is past what a frame can show; %llu is used\n",
                 what, static_cast<unsigned long long>(stored), static_cast<unsigned long long>(used));
}

bool DS_CountReductionSaid(const char* what) { return Said().count(what) != 0; }

// Clearing the set lets every note, including the left-out one, print again.
void DS_ResetCountReductionNotes() { Said().clear(); }

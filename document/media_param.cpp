#include "document/media_param.h"

#include <algorithm>

MediaParam::~MediaParam() {
    if (!controls_) return;
    // Front to back; a detached control never touches this parameter again.
    std::vector<MediaControl*>& list = controls_->list;
    for (size_t i = controls_->first; i < list.size(); ++i)
        if (list[i]) list[i]->Detach();
    delete controls_;
}

void MediaParam::AddControl(MediaControl* control) {
    if (!controls_) controls_ = new Controls;
    controls_->list.push_back(control);
}

void MediaParam::RemoveControl(MediaControl* control) {
    if (!control || !controls_) return;
    std::vector<MediaControl*>& list = controls_->list;
    // A control is added once per parameter (Watch leaves before it adds).
    // Its entry is looked for from both ends at once, and left as a hole:
    // a group torn down in the order it was made, or in the reverse, then
    // finds each entry at once and the teardown stays linear in its size.
    size_t lo = controls_->first, hi = list.size();
    size_t found = hi;
    while (lo < hi) {
        if (list[lo] == control) {
            found = lo;
            break;
        }
        if (list[hi - 1] == control) {
            found = hi - 1;
            break;
        }
        ++lo;
        --hi;
    }
    if (found == list.size()) return;
    list[found] = nullptr;
    ++controls_->holes;
    // During a walk the indices stay as they are.
    if (controls_->walking == 0) Compact();
}

void MediaParam::NotifyControls(MediaControl* source) {
    if (!controls_) return;
    // Only the controls present when the change happened are told; the walk
    // goes by index because a callback may append to (and so reallocate) the
    // list.  The block itself stays while a walk is on: Compact lets it go
    // only at depth 0.
    Controls& controls = *controls_;
    const size_t count = controls.list.size();
    ++controls.walking;
    try {
        for (size_t i = controls.first; i < count && i < controls.list.size(); ++i)
            if (MediaControl* c = controls.list[i]) c->Notify(source);
    } catch (...) {
        if (--controls.walking == 0) Compact();
        throw;
    }
    if (--controls.walking == 0) Compact();
}

void MediaParam::Compact() {
    // Holes at the back go at once, holes at the front move the start on;
    // the rest are squeezed out once they are half the list, so every hole
    // is moved over a bounded number of times.  A list left empty goes with
    // its block.
    Controls& c = *controls_;
    while (!c.list.empty() && !c.list.back()) {
        c.list.pop_back();
        if (c.holes > 0) --c.holes;
    }
    while (c.first < c.list.size() && !c.list[c.first]) {
        ++c.first;
        if (c.holes > 0) --c.holes;
    }
    if (c.first >= c.list.size()) {  // the back's holes may have gone past the start
        delete controls_;
        controls_ = nullptr;
        return;
    }
    if (2 * (c.first + c.holes) <= c.list.size()) return;
    c.list.erase(std::remove(c.list.begin(), c.list.end(), nullptr), c.list.end());
    c.first = 0;
    c.holes = 0;
}

size_t MediaParam::ControlCount() const {
    if (!controls_) return 0;
    const std::vector<MediaControl*>& list = controls_->list;
    return static_cast<size_t>(std::count_if(list.begin(), list.end(), [](MediaControl* c) { return c; }));
}

#include "document/media_param.h"

#include <cstring>
#include <limits>
#include <new>

MediaParam::Controls* MediaParam::NewControls(uint32_t capacity) {
    void* memory = ::operator new(sizeof(Controls) + sizeof(MediaControl*) * static_cast<size_t>(capacity));
    return new (memory) Controls{0, capacity, 0, 0, 0};
}

MediaParam::~MediaParam() {
    if (!controls_) return;
    // Front to back; a detached control never touches this parameter again.
    MediaControl** entries = controls_->Entries();
    for (uint32_t i = controls_->first; i < controls_->size; ++i)
        if (entries[i]) entries[i]->Detach();
    ::operator delete(controls_);
}

void MediaParam::AddControl(MediaControl* control) {
    if (!controls_) controls_ = NewControls(1);
    if (controls_->size == controls_->capacity) {
        // Grown to twice its size; the counts (and the depth of a walk under
        // way, which reads the list through this pointer again) go along.
        if (controls_->capacity > std::numeric_limits<uint32_t>::max() / 2) throw std::bad_alloc();
        Controls* grown = NewControls(2 * controls_->capacity);
        grown->size = controls_->size;
        grown->first = controls_->first;
        grown->holes = controls_->holes;
        grown->walking = controls_->walking;
        std::memcpy(grown->Entries(), controls_->Entries(), sizeof(MediaControl*) * controls_->size);
        ::operator delete(controls_);
        controls_ = grown;
    }
    controls_->Entries()[controls_->size++] = control;
}

void MediaParam::RemoveControl(MediaControl* control) {
    if (!control || !controls_) return;
    MediaControl** entries = controls_->Entries();
    // A control is added once per parameter (Watch leaves before it adds).
    // Its entry is looked for from both ends at once, and left as a hole:
    // a group torn down in the order it was made, or in the reverse, then
    // finds each entry at once and the teardown stays linear in its size.
    uint32_t lo = controls_->first, hi = controls_->size;
    uint32_t found = hi;
    while (lo < hi) {
        if (entries[lo] == control) {
            found = lo;
            break;
        }
        if (entries[hi - 1] == control) {
            found = hi - 1;
            break;
        }
        ++lo;
        --hi;
    }
    if (found == controls_->size) return;
    entries[found] = nullptr;
    ++controls_->holes;
    // During a walk the indices stay as they are.
    if (controls_->walking == 0) Compact();
}

void MediaParam::NotifyControls(MediaControl* source) {
    if (!controls_) return;
    // Only the controls present when the change happened are told.  The walk
    // goes by index, through controls_ each time, because a callback may
    // append to the list and so move it; nothing lets the list go during a
    // walk (Compact does so only at depth 0).
    const uint32_t count = controls_->size;
    const uint32_t first = controls_->first;
    ++controls_->walking;
    try {
        for (uint32_t i = first; i < count && i < controls_->size; ++i)
            if (MediaControl* c = controls_->Entries()[i]) c->Notify(source);
    } catch (...) {
        if (--controls_->walking == 0) Compact();
        throw;
    }
    if (--controls_->walking == 0) Compact();
}

void MediaParam::Compact() {
    // Holes at the back go at once, holes at the front move the start on;
    // the rest are squeezed out once they are half the list, so every hole
    // is moved over a bounded number of times.  A list left empty goes.
    Controls& c = *controls_;
    MediaControl** entries = c.Entries();
    while (c.size > 0 && !entries[c.size - 1]) {
        --c.size;
        if (c.holes > 0) --c.holes;
    }
    while (c.first < c.size && !entries[c.first]) {
        ++c.first;
        if (c.holes > 0) --c.holes;
    }
    if (c.first >= c.size) {  // the back's holes may have gone past the start
        ::operator delete(controls_);
        controls_ = nullptr;
        return;
    }
    if (2 * (static_cast<size_t>(c.first) + c.holes) <= c.size) return;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < c.size; ++i)
        if (entries[i]) entries[kept++] = entries[i];
    c.size = kept;
    c.first = 0;
    c.holes = 0;
}

size_t MediaParam::ControlCount() const {
    if (!controls_) return 0;
    size_t n = 0;
    MediaControl** entries = controls_->Entries();
    for (uint32_t i = 0; i < controls_->size; ++i)
        if (entries[i]) ++n;
    return n;
}

// The start gate of the call-view text replacements (the LCD call view, the
// text before iOS 5, the iOS 8 name label): whether a text that appears on a
// call view starts a lookup. One per process; its rule: a lookup that such a
// replacement started counts as searching until a call view is released, a
// hand-over comes, or 10 s pass, and while it does, those replacements start
// nothing. The incoming-call alert and the call-bar label pass no gate.
#pragma once

#include "platform/foundation/Text.h"

#include <atomic>
#include <execinfo.h>

// The hand-over key that a start which is not recent drops, synchronised.
void removeLastNrIfPresent();

// This library's file name as the call stack shows it.
const Text& ownFileName();

// The caller text of the frame that sent `frames`' replacement its message:
// "<replacement>: caller: <symbol line>", "" (logged) without a call stack.
// The frames are a capture of at most three, taken in the replacement.
Text callerTextOf(const char* replacement, void* const* frames, int count);

// Who sent the message the calling replacement is answering. Inlined, so
// that the replacement's own frame comes first (a sanitizer's interceptor of
// backtrace may stand in front of it).
[[gnu::always_inline]] inline Text callerText(const char* replacement) {
    void* frames[3];
    const int n = backtrace(frames, 3);
    return callerTextOf(replacement, frames, n);
}

class StartGate {
public:
    // Cleared state; `homeScreen` is the home-screen process, where only the
    // phone's incoming-call code may start a lookup on the LCD call view.
    void reset(bool homeScreen);

    // The caller check: false when the text was set by this library
    // ("Skipping4") or, in the home-screen process, by anything but the
    // incoming-call code ("Skipping2").
    bool callerAllows(const Text& caller) const;

    // The ten-second rule: true when the last start was less than 10 s
    // before `now`; one 10 s or more ago no longer counts as searching.
    bool startIsRecent(double now);
    // startIsRecent, and a start that is not recent drops `lastNr`.
    bool recentElseDropHandOver(double now);

    // Whether `text` starts a lookup: it is present and nothing counts as
    // searching. The start then searches, recorded at `now`.
    bool take(const Text& text, double now);
    // The time of the last start, recorded also where no lookup starts.
    void noteStart(double now) { lastFrameStartTime = now; }
    // A released call view or a hand-over: the next text may start.
    void release() { searching = false; }

    bool isSearching() const { return searching; }

private:
    std::atomic<bool> searching{false};
    std::atomic<double> lastFrameStartTime{0};   // 0: no start yet
    std::atomic<bool> homeScreen_{false};
};

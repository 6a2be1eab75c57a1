// The view-change observer: what the host hears about changes on screen.
// One observer per process; every UI class reports through it, and a host's
// own classes may report their own kinds of change through it as well.
#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"

#include <functional>
#include <utility>

struct ViewEvent {
    enum class Kind {
        TextChanged,        // setText: of a label or a search bar; text = the new text
        SubviewAdded,       // view added to (or moved into) superview
        RemovedFromSuperview,   // view taken out of superview
        HiddenChanged,      // setHidden:; hidden = the new flag
        FrameChanged,       // setFrame:; frame = the new frame
        AlertShown,         // view = the alert; text = its title
        AlertClosed,        // view = the alert; index = the button tapped or given to dismiss
        RowsChanged,        // a table loaded or deleted rows; view = the table, index = its row count
        ActivityStarted,    // view = the activity indicator
        ActivityStopped,    // view = the activity indicator
        BubbleShown,        // a transient message bubble; view = the bubble, text = its text
        BubbleHidden,       // view = the bubble, text = its text
        ScreenShown,        // view = the view controller now shown; text = its navigation item's title
        ScreenHidden,       // view = the view controller no longer shown; text as above
        TabSelected,        // view = the tab bar controller; index = the tab, text = its item's title
        Host,               // a change only the host's own classes know; hostKind says which
    };
    explicit ViewEvent(Kind k, id v = nullptr, Text t = Text()) : kind(k), view(v), text(std::move(t)) {}

    Kind kind;
    id view = nullptr;        // the view concerned; valid during the call only
    id superview = nullptr;   // for SubviewAdded / RemovedFromSuperview
    Text text;
    bool hidden = false;
    CGRect frame{};
    long index = -1;
    long hostKind = 0;        // for Kind::Host: numbered by the host
};

// An empty function removes the observer. Called on the thread that made the
// change (the main thread, for UI objects).
void setViewObserver(std::function<void(const ViewEvent&)> observer);
// Hands an event to the observer, when there is one.
void emitViewEvent(const ViewEvent& event);

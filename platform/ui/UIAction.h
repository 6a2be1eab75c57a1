// Actions and scripted touches: what controls, timers and the scripted user
// share. An action is a selector sent to a target, with the sender as its one
// argument when the selector takes one ("buttonClick:") and without it when
// it takes none ("showSearch"), as the platform's target-action does.
#pragma once

#include "platform/objc/Runtime.h"

namespace ui {

// Raises "NSInvalidArgumentException" for an absent selector or one with more
// than one argument, so that a wrong action is caught where it is set up.
SEL checkedAction(SEL action, const char* setter);

// Sends the action to the target; a null target hears nothing.
void sendAction(id target, SEL action, id sender);

// The scripted user touches only what a user could see: raises
// "NSInternalInconsistencyException" when the view or one of its superviews
// is hidden.
void requireTouchable(id view, const char* what);

}  // namespace ui

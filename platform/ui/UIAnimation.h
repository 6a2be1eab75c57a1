// Block animations of views. A frame set inside an animation is not shown at
// once: the view keeps its frame and takes the new one at the end of the
// animation's duration on the clock, from the main run loop (so a test moves
// the clock and pumps). An animation of duration 0 or less sets its frames
// when it ends. A frame set later, animated or not, replaces a pending one,
// so the last frame set is the one a view keeps. Animations nest; each frame
// belongs to the innermost open one. Other properties change at once.
//
//   +"animateWithDuration:animations:" (double, std::function<void()>)
//   +"beginAnimations:context:" (Text name, id context) +"setAnimationDuration:"
//   +"setAnimationBeginsFromCurrentState:" +"commitAnimations"
//                                                (UIView; added by this family)
//
// The block travels as a UIAnimations: send<void, double, UIAnimations>(
// UIView::cls(), "animateWithDuration:animations:", 0.5, [&] { ... }).
#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/objc/Runtime.h"

#include <functional>

using UIAnimations = std::function<void()>;

// Adds the class methods above to the view class.
void addAnimationMethods(Class* viewClass);

// For the view's "setFrame:": true when an open animation took the frame
// (the view must not change yet). Otherwise the view is about to show the
// frame itself, and whatever was pending for it is dropped.
bool deferAnimatedFrame(id view, CGRect frame);

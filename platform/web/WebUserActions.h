// What a scripted user does to the web pages on screen: taps a link, fills
// in and submits a form. Like the other touches (platform/ui/UserActions.h)
// each aims at what the key window shows: the web views under it, not
// hidden, the frontmost first; the first one whose page has what the touch
// names takes it, through the web view's own scripted-user hook.
//
// The rule: a touch that no page on screen can take raises
// "NSInternalInconsistencyException" saying what was missing; it never
// reaches a web view a user could not see.
#pragma once

#include "platform/foundation/Text.h"

#include <map>

namespace user {

// The link whose text, href or address is the given text.
void tapLink(const Text& textOrHref);
// Fills the fields named (name -> value) into the first form that has all
// of them and the button, and presses the button (its name, value or text).
void submitForm(const std::map<Text, Text>& values, const Text& button);

}  // namespace user

// What a scripted user does to the screen: the touches a user makes, aimed at
// what the key window shows. Each finds its target among the views on screen
// — under the key window, not hidden, the frontmost (latest in the tree) when
// there are several — and uses that view's own scripted-user hook, so the
// screen hears exactly what a user's touch would tell it.
//
// The rule: a touch that finds nothing to act on raises
// "NSInternalInconsistencyException" saying what was missing; it never
// reaches a view a user could not see.
#pragma once

#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"

#include <vector>

namespace user {

// The tab whose item has this title or tag.
void tapTab(const Text& titleOrTag);
// The back button of the navigation bar on screen.
void tapBack();
// The button with this title; "info" also names an information button.
void tapButton(const Text& title);
// Types into the search bar on screen, in place of its text.
void typeText(const Text& text);
// The search key of the search bar on screen.
void pressSearch();
// The row of the table on screen (section 0): picks it, taps its accessory
// button or swipes and deletes it.
void pickRow(long row);
void tapAccessory(long row);
void deleteRow(long row);
// The table on screen, beside its rows: what its tap recognisers do.
void tapList();
// A button of the newest alert showing, by title or else by index; answers
// the index pressed.
long pressAlertButton(const Text& titleOrIndex);

// The views on screen of class `cls` (or a subclass), back to front.
std::vector<Ref<Object>> viewsOnScreen(const Class* cls);

}  // namespace user

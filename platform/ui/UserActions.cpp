/*
 * Turns a scripted user's gesture into a call on one live view. Apart from the alert gesture,
 * which reads UIAlertView's own list, each one walks the key window's tree for a class of view,
 * takes the last match and calls that view's hook. Nothing is remembered between gestures, so a
 * view that an earlier one hid or removed is no longer found. An empty search raises instead of
 * returning, which is why callers use the result unchecked.
 */
#include "platform/ui/UserActions.h"

#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UISearchBar.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIWindow.h"

#include <string>

namespace {

[[noreturn]] void missing(const std::string& what) { raise("NSInternalInconsistencyException", what); }

// A navigation bar shows its top item's button views, though they are not its subviews.
std::vector<Ref<Object>> shownChildren(Object* view) {
    std::vector<Ref<Object>> children = send<std::vector<Ref<Object>>>(view, "subviews");
    if (dynamic_cast<UINavigationBar*>(view)) {
        Ref<Object> top = send<Ref<Object>>(view, "topItem");
        // These go after the real subviews, so they count as being in front of them, the right one
        // in front of the left.
        for (const char* side : {"leftBarButtonItem", "rightBarButtonItem"})
            if (Ref<Object> custom = send<Ref<Object>>(send<Ref<Object>>(top, side), "customView"))
                children.push_back(custom);
    }
    return children;
}

void collect(Object* view, const Class* cls, std::vector<Ref<Object>>& out) {
    // Returning before the children are looked at also leaves out a view that is not hidden itself
    // but lies inside a hidden one.
    if (send<bool>(view, "isHidden")) return;
    // A parent is recorded before its children: a window holding A (with A1 inside) and then B
    // gives A, A1, B.
    if (isKindOfClass(view, cls)) out.emplace_back(view);
    for (const auto& child : shownChildren(view)) collect(child.get(), cls, out);
}

template <class T>
Ref<T> frontmost(const char* what) {
    std::vector<Ref<Object>> found = user::viewsOnScreen(T::cls());
    if (found.empty()) missing(std::string(what) + ": none on screen");
    // The cast holds because collect() keeps only objects of class T or a subclass.
    return Ref<T>(static_cast<T*>(found.back().get()));
}

void checkRow(long row, const char* what) {
    // Only negative rows stop here; a row past the end goes on to the table's own hook.
    if (row < 0) raise("NSRangeException", std::string(what) + ": no row " + std::to_string(row));
}

}  // namespace

namespace user {

std::vector<Ref<Object>> viewsOnScreen(const Class* cls) {
    std::vector<Ref<Object>> out;
    // With no key window the list stays empty, so the gestures raise as if the view were missing.
    if (Ref<UIWindow> window = UIWindow::keyWindow()) collect(window.get(), cls, out);
    return out;
}

void tapTab(const Text& titleOrTag) {
    Ref<UITabBar> bar = frontmost<UITabBar>("tab bar");
    const long index = bar->findItem(titleOrTag);
    if (index < 0) missing("tab bar: no tab " + titleOrTag.utf8());
    bar->tapItem(index);
}

void tapBack() { frontmost<UINavigationBar>("navigation bar")->tapBack(); }

void tapButton(const Text& title) {
    std::vector<Ref<Object>> buttons = viewsOnScreen(UIButton::cls());
    // Searched from the back of the list, so of two buttons with the same title the front one is
    // tapped.
    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
        const long type = send<long>(*it, "buttonType");
        const bool info = type == UIButtonTypeInfoLight || type == UIButtonTypeInfoDark;
        if (send<Text>(*it, "currentTitle") == title || (info && title == Text("info"))) {
            static_cast<UIButton*>(it->get())->tap();
            return;
        }
    }
    missing("button: no button " + title.utf8() + " on screen");
}

void typeText(const Text& text) { frontmost<UISearchBar>("search bar")->type(text); }

void pressSearch() { frontmost<UISearchBar>("search bar")->tapSearchButton(); }

void pickRow(long row) {
    checkRow(row, "row");
    frontmost<UITableView>("table")->pickRow(NSIndexPath::indexPathForRowInSection(row, 0));
}

void tapAccessory(long row) {
    checkRow(row, "accessory");
    if (!frontmost<UITableView>("table")->tapAccessory(NSIndexPath::indexPathForRowInSection(row, 0)))
        missing("accessory: row " + std::to_string(row) + " has no accessory button");
}

void deleteRow(long row) {
    checkRow(row, "delete");
    if (!frontmost<UITableView>("table")->swipeToDelete(NSIndexPath::indexPathForRowInSection(row, 0)))
        missing("delete: row " + std::to_string(row) + " offers no deletion");
}

// The temporary Ref lives to the end of the statement, which keeps the raw pointer valid during
// the tap.
void tapList() { tapView(frontmost<UITableView>("table").get()); }

long pressAlertButton(const Text& titleOrIndex) {
    std::vector<Ref<UIAlertView>> alerts = UIAlertView::visibleAlerts();
    if (alerts.empty()) missing("alert: none showing");
    Ref<UIAlertView> alert = alerts.back();
    const long n = send<long>(alert, "numberOfButtons");
    long index = -1;
    // Titles are tried before indexes, and the first match wins: with buttons "Cancel" and "2",
    // asking for "2" presses index 1.
    for (long i = 0; i < n && index < 0; ++i)
        if (send<Text>(alert, "buttonTitleAtIndex:", i) == titleOrIndex) index = i;
    // Only digits are read as an index, so "-1" or "2x" raises. The empty text needs its own test,
    // as a search for non-digits finds none in it either.
    if (index < 0 && !titleOrIndex.isEmpty() &&
        titleOrIndex.utf8().find_first_not_of("0123456789") == std::string::npos)
        index = titleOrIndex.intValue();
    if (index < 0) missing("alert: no button " + titleOrIndex.utf8());
    alert->tapButton(index);
    return index;
}

}  // namespace user

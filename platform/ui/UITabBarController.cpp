/*
 * Builds tabs from three parts: items with a title, image and tag, a bar that shows a row of them,
 * and a controller that pairs each item with a screen. The controller owns the bar and the bar
 * points back weakly, so they don't keep each other alive. A tap runs from the bar to the
 * controller, which asks the delegate, changes the selected index, rebuilds the bar's items and
 * swaps the views. Selection by code joins that path after the delegate's question. The index, the
 * tab list and the bar's items must agree before the views are swapped.
 */
#include "platform/ui/UITabBarController.h"

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/UIAction.h"
#include "platform/ui/UIGraphics.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UISupport.h"
#include "platform/ui/ViewEvent.h"

#include <algorithm>
#include <string>
#include <utility>

using ui::expectKind;

namespace {

// The platform's system items and the titles they bring.
struct SystemItem {
    long item;
    const char* title;
};
// Searched by the item field, not by position, so the order of the rows doesn't matter.
constexpr SystemItem kSystemItems[] = {
    {UITabBarSystemItemMore, "More"},           {UITabBarSystemItemFavorites, "Favorites"},
    {UITabBarSystemItemFeatured, "Featured"},   {UITabBarSystemItemTopRated, "Top Rated"},
    {UITabBarSystemItemRecents, "Recents"},     {UITabBarSystemItemContacts, "Contacts"},
    {UITabBarSystemItemHistory, "History"},     {UITabBarSystemItemBookmarks, "Bookmarks"},
    {UITabBarSystemItemSearch, "Search"},       {UITabBarSystemItemDownloads, "Downloads"},
    {UITabBarSystemItemMostRecent, "Most Recent"}, {UITabBarSystemItemMostViewed, "Most Viewed"},
};

CGRect screenBounds() { return send<CGRect>(send<Ref<Object>>(UIScreen::cls(), "mainScreen"), "bounds"); }

UITabBarItem* item(id self) { return static_cast<UITabBarItem*>(self); }
UITabBar* bar(id self) { return static_cast<UITabBar*>(self); }
UITabBarController* tabs(id self) { return static_cast<UITabBarController*>(self); }

// Nil passes through as an empty reference, which clears a bar's own colour; an object of another
// kind raises with the setter's name in the message.
Ref<Object> colour(id c, const char* selector) { return Ref<Object>(expectKind<UIColor>(c, selector, "a UIColor")); }

}  // namespace

void registerTabBarClasses() {
    UITabBarItem::cls();
    UITabBar::cls();
    UITabBarController::cls();
}

// ---------------------------------------------------------------- UITabBarItem

void UITabBarItem::setUpClass(Class* c) {
    addAlloc<UITabBarItem>(c);
    c->addMethod("initWithTitle:image:tag:", &UITabBarItem::initWithTitleImageTag);
    c->addMethod("initWithTabBarSystemItem:tag:", &UITabBarItem::initWithTabBarSystemItemTag);
    c->addMethod("title", &UITabBarItem::title);
    c->addMethod("setTitle:", &UITabBarItem::setTitle);
    c->addMethod("image", &UITabBarItem::image);
    c->addMethod("setImage:", &UITabBarItem::setImage);
    c->addMethod("tag", &UITabBarItem::tag);
    c->addMethod("setTag:", &UITabBarItem::setTag);
}

Ref<Object> UITabBarItem::initWithTitleImageTag(id self, SEL, Text title, id image, long tag) {
    item(self)->title_ = std::move(title);
    item(self)->image_ = expectKind<UIImage>(image, "initWithTitle:image:tag:", "a UIImage");
    item(self)->tag_ = tag;
    return Ref<Object>(self);
}

Ref<Object> UITabBarItem::initWithTabBarSystemItemTag(id self, SEL, long systemItem, long tag) {
    const auto* found = std::find_if(std::begin(kSystemItems), std::end(kSystemItems),
                                     [systemItem](const SystemItem& s) { return s.item == systemItem; });
    // A number outside the table raises: 12 does, since the listed items run from 0 to 11. Nothing
    // has been changed by then.
    if (found == std::end(kSystemItems))
        raise("NSInvalidArgumentException", "initWithTabBarSystemItem:tag: no system item " + std::to_string(systemItem));
    item(self)->title_ = Text(found->title);
    item(self)->tag_ = tag;
    // From here on setTitle: leaves the title as it is, though image and tag can still be set.
    item(self)->system_ = true;
    return Ref<Object>(self);
}

Text UITabBarItem::title(id self, SEL) { return item(self)->title_; }
void UITabBarItem::setTitle(id self, SEL, Text title) {
    if (!item(self)->system_) item(self)->title_ = std::move(title);
}
Ref<Object> UITabBarItem::image(id self, SEL) { return item(self)->image_; }
void UITabBarItem::setImage(id self, SEL, id image) {
    item(self)->image_ = expectKind<UIImage>(image, "setImage:", "a UIImage");
}
long UITabBarItem::tag(id self, SEL) { return item(self)->tag_; }
void UITabBarItem::setTag(id self, SEL, long tag) { item(self)->tag_ = tag; }

// ---------------------------------------------------------------- UITabBar

UITabBar::UITabBar() : UIView([] {
    // The base class needs its frame before the constructor's body runs, hence the lambda. On a
    // 320 by 480 screen the bar gets y = 480 - 49 = 431 and a size of 320 by 49.
    const CGRect screen = screenBounds();
    return CGRectMake(0, screen.size.height - 49, screen.size.width, 49);
}()) {}

void UITabBar::setUpClass(Class* c) {
    addAlloc<UITabBar>(c);
    c->addClassMethod("appearance", &UIAppearance::appearance);
    c->addMethod("items", &UITabBar::items);
    c->addMethod("selectedItem", &UITabBar::selectedItem);
    c->addMethod("barStyle", &UITabBar::barStyle);
    c->addMethod("setBarStyle:", &UITabBar::setBarStyle);
    c->addMethod("tintColor", &UITabBar::tintColor);
    c->addMethod("setTintColor:", &UITabBar::setTintColor);
    c->addMethod("barTintColor", &UITabBar::barTintColor);
    c->addMethod("setBarTintColor:", &UITabBar::setBarTintColor);
}

void UITabBar::tapItem(long index) {
    // The tap can reach delegate code that releases the bar, so it is held until the method ends.
    Ref<UITabBar> keep(this);
    ui::requireTouchable(this, "tab");
    // The size is cast to long so that a negative index is compared as signed. With three items, 0
    // to 2 pass, while -1 and 3 raise.
    if (index < 0 || index >= static_cast<long>(items_.size()))
        raise("NSRangeException", "tab: the tab bar has no item " + std::to_string(index));
    // With a controller, the tap is its decision, and it updates the bar's selection through
    // itemsChanged. A bar on its own selects the item directly.
    if (Ref<UITabBarController> controller = controller_.load())
        controller->userSelected(index);
    else
        selected_ = items_[static_cast<std::size_t>(index)];
}

// Tries title and tag together for each item in turn, so a first item with tag 5 wins over a
// second one titled "5". Tags are compared as decimal text: "3" matches tag 3, "03" does not.
long UITabBar::findItem(const Text& titleOrTag) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->title_ == titleOrTag || Text(std::to_string(items_[i]->tag_)) == titleOrTag)
            return static_cast<long>(i);
    return -1;
}

std::vector<Ref<Object>> UITabBar::items(id self, SEL) {
    // A copy of the list, so a caller that changes it leaves the bar's row alone.
    return std::vector<Ref<Object>>(bar(self)->items_.begin(), bar(self)->items_.end());
}
Ref<Object> UITabBar::selectedItem(id self, SEL) { return bar(self)->selected_; }
long UITabBar::barStyle(id self, SEL) { return bar(self)->barStyle_; }
void UITabBar::setBarStyle(id self, SEL, long style) { bar(self)->barStyle_ = style; }

Ref<Object> UITabBar::tintColor(id self, SEL) { return UIAppearance::shownBy(self, bar(self)->tintColor_, "tintColor"); }
void UITabBar::setTintColor(id self, SEL, id color) { bar(self)->tintColor_ = colour(color, "setTintColor:"); }

Ref<Object> UITabBar::barTintColor(id self, SEL) {
    return UIAppearance::shownBy(self, bar(self)->barTintColor_, "barTintColor");
}
void UITabBar::setBarTintColor(id self, SEL, id color) { bar(self)->barTintColor_ = colour(color, "setBarTintColor:"); }

// ---------------------------------------------------------------- UITabBarController

UITabBarController::UITabBarController() : bar_(makeObject<UITabBar>()) { bar_->controller_ = this; }

void UITabBarController::setUpClass(Class* c) {
    addAlloc<UITabBarController>(c);
    c->addMethod("loadView", &UITabBarController::loadView);
    c->addMethod("viewControllers", &UITabBarController::viewControllers);
    c->addMethod("setViewControllers:", &UITabBarController::setViewControllers);
    c->addMethod("setViewControllers:animated:", &UITabBarController::setViewControllersAnimated);
    c->addMethod("selectedIndex", &UITabBarController::selectedIndex);
    c->addMethod("setSelectedIndex:", &UITabBarController::setSelectedIndex);
    c->addMethod("selectedViewController", &UITabBarController::selectedViewController);
    c->addMethod("setSelectedViewController:", &UITabBarController::setSelectedViewController);
    c->addMethod("tabBar", &UITabBarController::tabBar);
    c->addMethod("delegate", &UITabBarController::delegate);
    c->addMethod("setDelegate:", &UITabBarController::setDelegate);
}

UIViewController* UITabBarController::shownChild() const {
    // selected_ is either NSNotFound or a valid index into tabs_; the test keeps the marker from
    // being used as an index.
    return selected_ == NSNotFound ? nullptr : tabs_[static_cast<std::size_t>(selected_)].get();
}

// Rebuilds the row from scratch by asking each screen for its item, so that items_[i] belongs to
// tabs_[i]. Callers that change the tabs or the index must do so first, because the selected item
// is looked up by that index.
void UITabBarController::itemsChanged() {
    bar_->items_.clear();
    for (const auto& vc : tabs_)
        bar_->items_.emplace_back(
            expectKind<UITabBarItem>(send<Ref<Object>>(vc, "tabBarItem").get(), "tabBarItem", "a UITabBarItem"));
    bar_->selected_ = selected_ == NSNotFound ? nullptr : bar_->items_[static_cast<std::size_t>(selected_)];
}

void UITabBarController::select(long index) {
    // Taken before selected_ changes; afterwards shownChild would already give the new screen. The
    // strong reference keeps the old one alive through the swap.
    Ref<UIViewController> old(shownChild());
    selected_ = index;
    itemsChanged();
    showInsteadOf(old);
}

// The selected tab's screen takes the place of `old`: views and appearance.
void UITabBarController::showInsteadOf(const Ref<UIViewController>& old) {
    // Appearance callbacks and view messages run outside code, which may release this controller.
    Ref<UITabBarController> self(this);
    Ref<UIViewController> now(shownChild());
    // The same screen before and after means no view moves, no appearance calls and no TabSelected
    // event, as when the selected tab is tapped again.
    if (old == now) return;
    // Read once, so each beginAppearance below gets its matching endAppearance even if a callback
    // changes whether the controller is shown.
    const bool shown = isShown();
    if (shown) {
        if (old) old->beginAppearance(false, false);
        if (now) now->beginAppearance(true, false);
    }
    // Before the controller's own view is loaded there is nothing to swap: loadView will add
    // whichever screen is selected by then.
    if (isViewLoadedHere()) {
        // Checks that the old view is loaded first, so that it isn't loaded just to be removed.
        if (old && old->isViewLoadedHere()) send<void>(old->loadedView(), "removeFromSuperview");
        if (now) {
            // loadedView loads the new screen's view if this is its first showing.
            send<void, id>(loadedView(), "addSubview:", now->loadedView().get());
            send<void, id>(loadedView(), "addSubview:", bar_.get());   // the bar stays on top
        }
    }
    // Ended after the views have changed places, so the begin and end calls enclose the swap.
    if (shown) {
        if (old) old->endAppearance();
        if (now) now->endAppearance();
    }
    // Reported even when the controller is not on screen. When the last tab has gone there is no
    // screen to report.
    if (now) {
        ViewEvent e(ViewEvent::Kind::TabSelected, this, send<Text>(bar_->selected_, "title"));
        e.index = selected_;
        emitViewEvent(e);
    }
}

void UITabBarController::userSelected(long index) {
    Ref<UITabBarController> self(this);
    // Held from before the delegate is asked, so the question and the later message name the same
    // screen.
    Ref<UIViewController> vc = tabs_[static_cast<std::size_t>(index)];
    static const SEL should = sel_registerName("tabBarController:shouldSelectViewController:");
    static const SEL did = sel_registerName("tabBarController:didSelectViewController:");
    Ref<Object> d = delegate_.load();
    // Just an explicit NO stops the selection; without a delegate, or with one that lacks the
    // method, the tap goes through.
    if (d && respondsToSelector(d.get(), should) && !send<bool>(d, should, static_cast<id>(this), vc.get())) return;
    select(index);
    // Loaded again because callbacks during the selection may have replaced or released the
    // delegate.
    d = delegate_.load();
    if (d && respondsToSelector(d.get(), did)) send<void>(d, did, static_cast<id>(this), vc.get());
}

// The selected screen's view, the bar over it.
void UITabBarController::loadView(id self, SEL) {
    // Starts from a plain view of the screen's size. Without tabs it holds the bar alone;
    // otherwise the selected screen's view is loaded here and the other tabs' views are left until
    // they are selected.
    Ref<UIView> container = makeObject<UIView>(screenBounds());
    if (UIViewController* shown = tabs(self)->shownChild())
        send<void, id>(container, "addSubview:", shown->loadedView().get());
    // Added last so that it lies over the screen's view.
    send<void, id>(container, "addSubview:", tabs(self)->bar_.get());
    send<void, id>(self, "setView:", container.get());
}

std::vector<Ref<Object>> UITabBarController::viewControllers(id self, SEL) {
    return std::vector<Ref<Object>>(tabs(self)->tabs_.begin(), tabs(self)->tabs_.end());
}

void UITabBarController::setViewControllers(id self, SEL sel, std::vector<Ref<Object>> controllers) {
    setViewControllersAnimated(self, sel, std::move(controllers), false);
}

// The selected screen stays selected when it is among the new tabs; else the first tab is.
void UITabBarController::setViewControllersAnimated(id self, SEL, std::vector<Ref<Object>> controllers, bool) {
    // Works in stages: check the whole list, detach screens from other parents, swap the list,
    // choose the index, refresh the bar, then swap views. The checks come first so that a raise
    // leaves the present tabs untouched.
    UITabBarController* t = tabs(self);
    Ref<UITabBarController> keep(t);
    std::vector<Ref<UIViewController>> next;
    for (const auto& c : controllers) {
        Ref<UIViewController> vc(expectKind<UIViewController>(c.get(), "setViewControllers:", "a UIViewController"));
        // Nil entries are dropped, so next holds no empty reference and the later search for an
        // empty old finds nothing.
        if (!vc) continue;
        if (vc->presenting_.load() || std::find(next.begin(), next.end(), vc) != next.end())
            raise("NSInvalidArgumentException", "setViewControllers: a screen is presented or listed twice");
        next.push_back(vc);
    }
    // Screens that come from another parent leave it before they are adopted. Those already in
    // this controller are skipped, as leaving would take them out of the list being replaced.
    for (const auto& vc : next)
        if (vc->parent_.load().get() != t) vc->leaveParent();
    // Must be read before tabs_ is exchanged, while selected_ still refers to the old list.
    Ref<UIViewController> old(t->shownChild());
    const auto kept = std::find(next.begin(), next.end(), old);
    const std::vector<Ref<UIViewController>> previous = std::exchange(t->tabs_, next);
    for (const auto& vc : next) vc->setParent(t);
    // With B selected in A, B, C, a new list D, A, B gives index 2 and keeps B on screen; a new
    // list C, D gives 0 and shows C. An empty list gives NSNotFound.
    t->selected_ = next.empty() ? NSNotFound : kept != next.end() ? static_cast<long>(kept - next.begin()) : 0;
    // Comes before the swap because showInsteadOf reads the selected item's title from the bar for
    // its event.
    t->itemsChanged();
    t->showInsteadOf(old);
    // Screens that are gone lose their parent last, after their view was removed and their
    // disappearance ended.
    for (const auto& vc : previous)
        if (std::find(next.begin(), next.end(), vc) == next.end()) vc->setParent(nullptr);
}

// Removes one screen by setting the list without it, so the usual rules apply. With C selected in
// A, B, C, letting A go moves the index from 2 to 1 and keeps C; letting C go selects A.
void UITabBarController::letGo(UIViewController* child) {
    std::vector<Ref<Object>> rest;
    for (const auto& vc : tabs_)
        if (vc.get() != child) rest.emplace_back(vc);
    // Calls the function directly, not by message; the selector is unused there, so null will do.
    setViewControllersAnimated(this, nullptr, std::move(rest), false);
}

long UITabBarController::selectedIndex(id self, SEL) { return tabs(self)->selected_; }

// An index past the tabs changes nothing.
void UITabBarController::setSelectedIndex(id self, SEL, long index) {
    // NSNotFound is the largest long, so it fails this test too and can't be used to clear the
    // selection.
    if (index < 0 || index >= static_cast<long>(tabs(self)->tabs_.size())) return;
    tabs(self)->select(index);
}

Ref<Object> UITabBarController::selectedViewController(id self, SEL) { return tabs(self)->shownChild(); }

// Finds the screen by identity and goes on as selection by index. Nil or a screen that is not a
// tab matches nothing and leaves the selection alone.
void UITabBarController::setSelectedViewController(id self, SEL sel, id controller) {
    const auto& list = tabs(self)->tabs_;
    auto it = std::find_if(list.begin(), list.end(), [controller](const Ref<UIViewController>& vc) {
        return vc.get() == controller;
    });
    if (it != list.end()) setSelectedIndex(self, sel, static_cast<long>(it - list.begin()));
}

Ref<Object> UITabBarController::tabBar(id self, SEL) { return tabs(self)->bar_; }
Ref<Object> UITabBarController::delegate(id self, SEL) { return tabs(self)->delegate_.load(); }
void UITabBarController::setDelegate(id self, SEL, id delegate) { tabs(self)->delegate_ = delegate; }

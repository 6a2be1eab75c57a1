// Tabs: a row of items at the bottom, one screen per item; the tab bar
// controller shows the screen of the selected item. Each screen's
// "tabBarItem" is its item; a system item brings its own title, and a tag
// belongs to the item, never to its place in the row.
//
// The rule: selecting by code ("setSelectedIndex:",
// "setSelectedViewController:") asks nobody; a user's tap on an item first
// asks the delegate "tabBarController:shouldSelectViewController:" (NO keeps
// the current tab), then selects and tells the delegate
// "tabBarController:didSelectViewController:", also when the tab was already
// the selected one. The delegate is not retained. The screen of a tab is
// loaded when the tab is first shown.
//
//   +"alloc" "viewControllers" "setViewControllers:" "setViewControllers:animated:"
//   "selectedIndex" "setSelectedIndex:" "selectedViewController"
//   "setSelectedViewController:" "tabBar" "delegate" "setDelegate:"
//                                                       (UITabBarController)
//   +"alloc" +"appearance" "items" "selectedItem" "barStyle" "setBarStyle:"
//   "tintColor" "setTintColor:" "barTintColor" "setBarTintColor:"
//                                                       (UITabBar)
//   +"alloc" "initWithTitle:image:tag:" "initWithTabBarSystemItem:tag:"
//   "title" "setTitle:" "image" "setImage:" "tag" "setTag:"   (UITabBarItem)
#pragma once

#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"
#include "platform/ui/UIAppearance.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIViewController.h"

#include <limits>
#include <vector>

// "selectedIndex" when no tab is selected.
inline constexpr long NSNotFound = std::numeric_limits<long>::max();

// System items ("initWithTabBarSystemItem:tag:").
inline constexpr long UITabBarSystemItemMore = 0, UITabBarSystemItemFavorites = 1, UITabBarSystemItemFeatured = 2,
                      UITabBarSystemItemTopRated = 3, UITabBarSystemItemRecents = 4, UITabBarSystemItemContacts = 5,
                      UITabBarSystemItemHistory = 6, UITabBarSystemItemBookmarks = 7, UITabBarSystemItemSearch = 8,
                      UITabBarSystemItemDownloads = 9, UITabBarSystemItemMostRecent = 10,
                      UITabBarSystemItemMostViewed = 11;

class UITabBarController;

class UITabBarItem : public Object {
public:
    OBJC_CLASS(UITabBarItem, Object)
    UITabBarItem() = default;

private:
    Text title_;
    Ref<Object> image_;
    long tag_ = 0;
    bool system_ = false;   // a system item keeps its title
    friend class UITabBar;

    static Ref<Object> initWithTitleImageTag(id self, SEL, Text title, id image, long tag);
    static Ref<Object> initWithTabBarSystemItemTag(id self, SEL, long item, long tag);
    static Text title(id self, SEL);
    static void setTitle(id self, SEL, Text title);
    static Ref<Object> image(id self, SEL);
    static void setImage(id self, SEL, id image);
    static long tag(id self, SEL);
    static void setTag(id self, SEL, long tag);
};

class UITabBar : public UIView {
public:
    OBJC_CLASS(UITabBar, UIView)
    UITabBar();

    // The scripted user taps the item at `index`. Raises
    // "NSInternalInconsistencyException" when the bar is hidden and
    // "NSRangeException" when there is no such item.
    void tapItem(long index);
    // The index of the first item whose title or tag is `titleOrTag`, or -1.
    long findItem(const Text& titleOrTag) const;

private:
    friend class UITabBarController;
    std::vector<Ref<UITabBarItem>> items_;
    Ref<UITabBarItem> selected_;
    WeakRef<UITabBarController> controller_;
    long barStyle_ = 0;
    Ref<Object> tintColor_, barTintColor_;

    static std::vector<Ref<Object>> items(id self, SEL);
    static Ref<Object> selectedItem(id self, SEL);
    static long barStyle(id self, SEL);
    static void setBarStyle(id self, SEL, long style);
    static Ref<Object> tintColor(id self, SEL);
    static void setTintColor(id self, SEL, id color);
    static Ref<Object> barTintColor(id self, SEL);
    static void setBarTintColor(id self, SEL, id color);
};

class UITabBarController : public UIViewController {
public:
    OBJC_CLASS(UITabBarController, UIViewController)
    UITabBarController();

    // A tab's screen got a new item: the bar shows it.
    void itemsChanged();

protected:
    UIViewController* shownChild() const override;
    void letGo(UIViewController* child) override;

private:
    friend class UITabBar;
    std::vector<Ref<UIViewController>> tabs_;
    long selected_ = NSNotFound;
    const Ref<UITabBar> bar_;
    WeakRef<Object> delegate_;

    void select(long index);
    void showInsteadOf(const Ref<UIViewController>& old);
    void userSelected(long index);

    static void loadView(id self, SEL);
    static std::vector<Ref<Object>> viewControllers(id self, SEL);
    static void setViewControllers(id self, SEL, std::vector<Ref<Object>> controllers);
    static void setViewControllersAnimated(id self, SEL, std::vector<Ref<Object>> controllers, bool animated);
    static long selectedIndex(id self, SEL);
    static void setSelectedIndex(id self, SEL, long index);
    static Ref<Object> selectedViewController(id self, SEL);
    static void setSelectedViewController(id self, SEL, id controller);
    static Ref<Object> tabBar(id self, SEL);
    static Ref<Object> delegate(id self, SEL);
    static void setDelegate(id self, SEL, id delegate);
};

// Makes this family known by name.
void registerTabBarClasses();

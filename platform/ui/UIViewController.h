// View controllers: a screen, its view, its navigation and tab bar items and
// its place among the containers (navigation and tab bar controllers, the
// window, a screen shown over another).
//
// The rule: a screen's view is loaded when it is first asked for ("view") —
// from its interface file when it was given one, with the screen as File's
// Owner, else as a plain view of the screen's size — and "viewDidLoad"
// follows once. Appearance is told by whoever shows the screen: it hears
// "viewWillAppear:" and "viewDidAppear:" when it starts being shown and
// "viewWillDisappear:" and "viewDidDisappear:" when it stops, each once per
// change, the container before what it shows; a screen that is not shown
// hears nothing when its container changes.
//
//   +"alloc" "init" "initWithNibName:bundle:" "nibName" "nibBundle"
//   "view" "setView:" "isViewLoaded" "loadView" "viewDidLoad" "viewDidUnload"
//   "viewWillAppear:" "viewDidAppear:" "viewWillDisappear:" "viewDidDisappear:"
//   "didReceiveMemoryWarning" "shouldAutorotateToInterfaceOrientation:"
//   "title" "setTitle:" "navigationItem" "tabBarItem" "setTabBarItem:"
//   "parentViewController" "navigationController" "tabBarController"
//   "presentModalViewController:animated:" "dismissModalViewControllerAnimated:"
//   "modalViewController" "presentingViewController"
//   "edgesForExtendedLayout" "setEdgesForExtendedLayout:"
//   "beginAppearanceTransition:animated:" "endAppearanceTransition"
//
// A subclass that replaces one of these and forwards to the platform calls
// the public implementation of the same name: UIViewController::viewDidLoad(self, sel).
#pragma once

#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"
#include "platform/ui/UIView.h"

#include <vector>

// Orientations ("shouldAutorotateToInterfaceOrientation:").
inline constexpr long UIInterfaceOrientationPortrait = 1, UIInterfaceOrientationPortraitUpsideDown = 2,
                      UIInterfaceOrientationLandscapeRight = 3, UIInterfaceOrientationLandscapeLeft = 4;

// Edges ("setEdgesForExtendedLayout:").
inline constexpr unsigned long UIRectEdgeNone = 0, UIRectEdgeAll = 15;

class UIViewController : public Object {
public:
    OBJC_CLASS(UIViewController, Object)
    UIViewController() = default;
    ~UIViewController() override;

    // The screen whose view `view` is, or none.
    static Ref<UIViewController> forView(const Object* view);

    // The platform's implementations, for subclasses that forward to them.
    static Ref<Object> init(id self, SEL);
    static Ref<Object> initWithNibNameBundle(id self, SEL, Text nibName, id bundle);
    static void loadView(id self, SEL);
    static void viewDidLoad(id self, SEL);
    static void viewDidUnload(id self, SEL);
    static void viewWillAppear(id self, SEL, bool animated);
    static void viewDidAppear(id self, SEL, bool animated);
    static void viewWillDisappear(id self, SEL, bool animated);
    static void viewDidDisappear(id self, SEL, bool animated);
    static void didReceiveMemoryWarning(id self, SEL);
    static bool shouldAutorotateToInterfaceOrientation(id self, SEL, long orientation);

protected:
    // For the containers: who shows this screen, and what this screen shows
    // inside itself (a container's current child; none for a plain screen).
    void setParent(UIViewController* parent);
    virtual UIViewController* shownChild() const { return nullptr; }
    bool isShown() const { return appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared; }
    bool isViewLoadedHere() const { return static_cast<bool>(view_); }
    Ref<UIView> loadedView();   // loads the view when it is not loaded yet

    // A container changes what it shows: the leaving and entering screens
    // hear their appearance calls when the container is shown.
    void beginAppearance(bool appearing, bool animated);
    void endAppearance();
    // Called around a shown child's appearance; the navigation controller
    // tells its delegate.
    virtual void childWillAppear(UIViewController*, bool) {}
    virtual void childDidAppear(UIViewController*, bool) {}
    // A child moves to another container: this one lets it go first.
    virtual void letGo(UIViewController*) {}
    // Takes the screen from the container that holds it, if any.
    void leaveParent();

    friend class UIWindow;
    friend class UINavigationController;
    friend class UITabBarController;

private:
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };

    Text nibName_;
    Ref<Object> nibBundle_;
    Ref<UIView> view_;
    Text title_;
    Ref<Object> navigationItem_;
    Ref<Object> tabBarItem_;
    WeakRef<UIViewController> parent_;
    Ref<UIViewController> presented_;
    WeakRef<UIViewController> presenting_;
    unsigned long edges_ = UIRectEdgeAll;
    Appearance appearance_ = Appearance::Disappeared;
    bool animated_ = false;
    std::vector<Ref<UIViewController>> appearingChildren_;   // told at begin, finished at end

    void adoptView(Ref<UIView> view);
    Ref<UIViewController> ancestorOfKind(Class* cls) const;

    static Text nibName(id self, SEL);
    static Ref<Object> nibBundle(id self, SEL);
    static Ref<Object> view(id self, SEL);
    static void setView(id self, SEL, id view);
    static bool isViewLoaded(id self, SEL);
    static Text title(id self, SEL);
    static void setTitle(id self, SEL, Text title);
    static Ref<Object> navigationItem(id self, SEL);
    static Ref<Object> tabBarItem(id self, SEL);
    static void setTabBarItem(id self, SEL, id item);
    static Ref<Object> parentViewController(id self, SEL);
    static Ref<Object> navigationController(id self, SEL);
    static Ref<Object> tabBarController(id self, SEL);
    static void presentModalViewControllerAnimated(id self, SEL, id controller, bool animated);
    static void dismissModalViewControllerAnimated(id self, SEL, bool animated);
    static Ref<Object> modalViewController(id self, SEL);
    static Ref<Object> presentingViewController(id self, SEL);
    static unsigned long edgesForExtendedLayout(id self, SEL);
    static void setEdgesForExtendedLayout(id self, SEL, unsigned long edges);
    static void beginAppearanceTransitionAnimated(id self, SEL, bool appearing, bool animated);
    static void endAppearanceTransition(id self, SEL);
};

// Makes this family known by name.
void registerViewControllerClasses();

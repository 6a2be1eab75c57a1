// A screen that writes down every lifecycle call it hears, "name call", in
// one journal shared by the screens of a test, and optionally keeps itself
// on the navigation stack when its back button is tapped.
#pragma once

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/UIViewController.h"

#include <string>
#include <vector>

// Handlers are static functions taking the receiver and selector; setUpClass ties them to selector
// names, so a message sent by name ends in note(), which adds one line to the journal. With the
// name "a", an animated appearance is written as "a viewWillAppear:YES".
class RecordingScreen : public UIViewController {
public:
    OBJC_CLASS(RecordingScreen, UIViewController)
    RecordingScreen(std::string name, std::vector<std::string>* journal) : name_(std::move(name)), journal_(journal) {}
    // A screen made this way has no journal, so note() writes nothing, while the two flags still
    // work.
    RecordingScreen() = default;

    bool keepOnBack = false;
    // Overwritten at each viewWillAppear:, so it tells about the latest one only.
    bool navigationControllerDuringWillAppear = false;

private:
    std::string name_;
    // Borrowed, not owned: the journal must outlive every call the screen may still hear.
    std::vector<std::string>* journal_ = nullptr;

    void note(const std::string& call) {
        if (journal_) journal_->push_back(name_ + " " + call);
    }
    // The cast is unchecked, so the receiver must really be a RecordingScreen.
    static RecordingScreen* me(id self) { return static_cast<RecordingScreen*>(self); }
    static void viewDidLoad(id self, SEL sel) {
        UIViewController::viewDidLoad(self, sel);
        me(self)->note("viewDidLoad");
    }
    static void viewWillAppear(id self, SEL, bool animated) {
        me(self)->navigationControllerDuringWillAppear = static_cast<bool>(send<Ref<Object>>(self, "navigationController"));
        me(self)->note(std::string("viewWillAppear:") + (animated ? "YES" : "NO"));
    }
    static void viewDidAppear(id self, SEL, bool animated) {
        me(self)->note(std::string("viewDidAppear:") + (animated ? "YES" : "NO"));
    }
    static void viewWillDisappear(id self, SEL, bool animated) {
        me(self)->note(std::string("viewWillDisappear:") + (animated ? "YES" : "NO"));
    }
    static void viewDidDisappear(id self, SEL, bool animated) {
        me(self)->note(std::string("viewDidDisappear:") + (animated ? "YES" : "NO"));
    }
    static bool shouldPopItem(id self, SEL, id, id) {
        me(self)->note("navigationBar:shouldPopItem:");
        // The call is noted either way; keepOnBack turns the answer into NO, which refuses the
        // pop.
        return !me(self)->keepOnBack;
    }
};

// A handler's parameters after the selector must fit the colons in its name: one bool for
// "viewWillAppear:", two objects for "navigationBar:shouldPopItem:".
inline void RecordingScreen::setUpClass(Class* c) {
    addAlloc<RecordingScreen>(c);
    c->addMethod("viewDidLoad", &RecordingScreen::viewDidLoad);
    c->addMethod("viewWillAppear:", &RecordingScreen::viewWillAppear);
    c->addMethod("viewDidAppear:", &RecordingScreen::viewDidAppear);
    c->addMethod("viewWillDisappear:", &RecordingScreen::viewWillDisappear);
    c->addMethod("viewDidDisappear:", &RecordingScreen::viewDidDisappear);
    c->addMethod("navigationBar:shouldPopItem:", &RecordingScreen::shouldPopItem);
}

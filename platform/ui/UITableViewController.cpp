/*
 * Provides the view of a table screen and connects the screen to it. Loading leaves the work to
 * the base controller when an interface file is named and makes a table itself otherwise; both
 * ways then meet in one step that fills a missing data source or delegate with the controller.
 */
#include "platform/ui/UITableViewController.h"

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UITableView.h"

void registerTableViewControllerClasses() { UITableViewController::cls(); }

void UITableViewController::setUpClass(Class* c) {
    addAlloc<UITableViewController>(c);
    c->addMethod("initWithStyle:", &UITableViewController::initWithStyle);
    c->addMethod("loadView", &UITableViewController::loadView);
    c->addMethod("tableView", &UITableViewController::tableView);
}

// Every style is the same headless table.
Ref<Object> UITableViewController::initWithStyle(id self, SEL, long) {
    return UIViewController::initWithNibNameBundle(self, nullptr, Text(), nullptr);
}

void UITableViewController::loadView(id self, SEL sel) {
    if (send<Text>(self, "nibName").isPresent()) {
        UIViewController::loadView(self, sel);
    } else {
        const CGRect screen = send<CGRect>(send<Ref<Object>>(UIScreen::cls(), "mainScreen"), "bounds");
        send<void>(self, "setView:", makeObject<UITableView>(screen));
    }
    // Asking for the view while none is set would load it again.
    if (!send<bool>(self, "isViewLoaded")) return;
    const Ref<Object> table = send<Ref<Object>>(self, "view");
    // An interface file may give another kind of view, which stays as it is, unconnected.
    if (!dynamic_cast<UITableView*>(table.get())) return;
    // The two are checked apart, so a file that set only one keeps it and the controller becomes
    // the other.
    if (!send<Ref<Object>>(table, "dataSource")) send<void>(table, "setDataSource:", self);
    if (!send<Ref<Object>>(table, "delegate")) send<void>(table, "setDelegate:", self);
}

// None when the screen's view is not a table.
Ref<Object> UITableViewController::tableView(id self, SEL) {
    Ref<Object> view = send<Ref<Object>>(self, "view");
    return dynamic_cast<UITableView*>(view.get()) ? view : nullptr;
}

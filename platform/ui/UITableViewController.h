// The table screen: a view controller whose view is a table that it feeds
// and hears. Without an interface file the view is a screen-sized table;
// with one, the file gives the table. Either way a table that has no data
// source or delegate yet gets the screen as both.
//
//   +"alloc" "initWithStyle:" "tableView"              (UITableViewController)
#pragma once

#include "platform/objc/Runtime.h"
#include "platform/ui/UIViewController.h"

class UITableViewController : public UIViewController {
public:
    OBJC_CLASS(UITableViewController, UIViewController)
    UITableViewController() = default;

    // The platform's implementations, for subclasses that forward to them.
    static Ref<Object> initWithStyle(id self, SEL, long style);
    static void loadView(id self, SEL);

private:
    static Ref<Object> tableView(id self, SEL);
};

// Makes this family known by name.
void registerTableViewControllerClasses();

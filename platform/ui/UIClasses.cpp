/*
 * Runs the registration function of each class family in one fixed sequence, so that code which
 * looks classes up by name can find them. UIApplicationMain calls it right after marking the main
 * thread, before the host's willLaunch and before any interface file is loaded.
 */
#include "platform/ui/UIClasses.h"

#include "platform/ui/BundleInfo.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/MessageBubble.h"
#include "platform/ui/NSTimer.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIAppearance.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIApplicationMain.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIGraphics.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UISearchBar.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewController.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"

void registerUIClasses() {
    registerGraphicsClasses();
    registerViewClasses();
    registerLabelClasses();
    registerScreenClasses();
    registerApplicationClasses();
    registerAlertClasses();
    registerTableClasses();
    registerTableViewControllerClasses();
    registerSearchBarClasses();
    // Covers the recogniser classes only; the methods that views gain for them come from
    // addGestureMethods, which is given the view class.
    registerGestureClasses();
    registerButtonClasses();
    registerActivityIndicatorClasses();
    registerTimerClasses();
    registerMessageBubbleClasses();
    registerAppearanceClasses();
    registerViewControllerClasses();
    registerNavigationClasses();
    registerTabBarClasses();
    registerWindowClasses();
    // Defines no class of its own: it adds the delegate, key window and status bar methods to
    // UIApplication.
    registerApplicationMainClasses();
    registerInterfaceFileClasses();
    registerBundleInfoClasses();
}

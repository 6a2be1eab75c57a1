/*
 * Calls cls() on nine app classes in turn; Profile then installs its settings page, which comes
 * last so that it runs after those calls.
 */
#include "app/AppClasses.h"

#include "app/CallLog.h"
#include "app/CallLogView.h"
#include "app/Hello_SOAPViewController.h"
#include "app/PPCInfoView.h"
#include "app/PhoneViewController.h"
#include "app/Profile.h"
#include "app/RingvaneAppAppDelegate.h"
#include "app/RootViewController.h"
#include "app/TableCellView.h"

void registerAppClasses() {
    RingvaneAppAppDelegate::cls();
    RootViewController::cls();
    TableCellView::cls();
    CallLog::cls();
    CallLogView::cls();
    PhoneViewController::cls();
    PPCInfoView::cls();
    Hello_SOAPViewController::cls();
    Profile::cls();
    Profile::installSettingsKitPage();
}

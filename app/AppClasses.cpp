#include "app/AppClasses.h"

#include "app/RingvaneAppAppDelegate.h"

void registerAppClasses() { RingvaneAppAppDelegate::cls(); }

// The headless UI, all families in one include: views, colours, fonts and
// images, labels and image views, the screen, bundles and URLs, the
// application, alerts and the view-change observer. No drawing — frames,
// flags, colours and texts only.
//
// Everything here is an object of the object model and is reached by message
// (send). Object arguments are `id`, object results `Ref<Object>`, texts
// `Text`, geometry `CGRect`. UI objects are used on the main thread.
#pragma once

#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIClasses.h"
#include "platform/ui/UIGraphics.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UIView.h"
#include "platform/ui/ViewEvent.h"

// A screen at the root of a navigation controller in the key window, as a
// tab shows it, for tests, benchmarks and fuzz targets that drive the app's
// screens; the window lets go of both when this goes.
#pragma once

#include "platform/foundation/RunLoop.h"
#include "platform/objc/Runtime.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"

struct ShownInNavigation {
    Ref<Object> screen, navigation, window;
    explicit ShownInNavigation(Ref<Object> s) : screen(std::move(s)) {
        navigation = send<Ref<Object>>(send<Ref<Object>>(UINavigationController::cls(), "alloc"),
                                       "initWithRootViewController:", screen);
        window = makeObject<UIWindow>();
        send<void>(window, "setRootViewController:", navigation);
        send<void>(window, "makeKeyAndVisible");
        pumpMainLoop();
    }
    ~ShownInNavigation() { send<void>(window, "setRootViewController:", nullptr); }
    ShownInNavigation(const ShownInNavigation&) = delete;
    ShownInNavigation& operator=(const ShownInNavigation&) = delete;
    Ref<Object> top() const { return send<Ref<Object>>(navigation, "topViewController"); }
};

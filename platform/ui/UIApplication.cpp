/*
 * Holds the single application object and passes URLs to a replaceable handler, keeping a log of
 * them. The handler and the log share one mutex, which is released before the handler runs.
 */
#include "platform/ui/UIApplication.h"

#include "platform/ui/UIScreen.h"
#include "platform/ui/UISupport.h"

#include <memory>
#include <mutex>

using namespace ui;

namespace {

// Allocated once and never freed, so that nothing is released while statics
// are torn down.
struct ApplicationState {
    std::mutex mu;
    std::shared_ptr<const std::function<bool(const Text&)>> openURLHandler;
    std::vector<Text> openedURLs;
};

ApplicationState& appState() {
    static ApplicationState* const s = new ApplicationState;
    return *s;
}

}  // namespace

void registerApplicationClasses() { UIApplication::cls(); }

// ---------------------------------------------------------------- UIApplication

void UIApplication::setUpClass(Class* c) {
    c->addClassMethod("sharedApplication", &UIApplication::sharedApplication);
    c->addMethod("openURL:", &UIApplication::openURL);
}

Ref<Object> UIApplication::sharedApplication(Class*, SEL) {
    // The leaked reference keeps the object alive for the whole process, whatever callers release.
    static UIApplication* const a = makeObject<UIApplication>().leakRef();
    return a;
}

void UIApplication::setOpenURLHandler(std::function<bool(const Text&)> handler) {
    // An empty function becomes a null pointer, so "openURL:" has just one test for having no
    // handler.
    auto next = handler ? std::make_shared<const std::function<bool(const Text&)>>(std::move(handler)) : nullptr;
    std::lock_guard lock(appState().mu);
    appState().openURLHandler = std::move(next);
}

std::vector<Text> UIApplication::openedURLs() {
    std::lock_guard lock(appState().mu);
    return appState().openedURLs;
}

void UIApplication::clearOpenedURLs() {
    std::lock_guard lock(appState().mu);
    appState().openedURLs.clear();
}

bool UIApplication::openURL(id, SEL, id url) {
    NSURL* u = expectKind<NSURL>(url, "openURL:", "an NSURL");
    if (!u) return false;
    // This copy keeps the function alive while it runs, even if another is installed meanwhile.
    // Calling it outside the lock lets it use openedURLs() or setOpenURLHandler() without
    // deadlock.
    std::shared_ptr<const std::function<bool(const Text&)>> handler;
    {
        std::lock_guard lock(appState().mu);
        // Logged before the handler is asked, so refused URLs are listed too.
        appState().openedURLs.push_back(u->absoluteString());
        handler = appState().openURLHandler;
    }
    return handler ? (*handler)(u->absoluteString()) : false;
}

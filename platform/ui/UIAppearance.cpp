/*
 * Keeps a table of looks keyed by class, written through proxies and read by climbing the
 * superclass chain. A proxy's setters write to the entry of the class it was made for, and the two
 * lookups start at the class they are given and stop at the nearest entry that has a value.
 * Nothing is pushed to bars, so a later setting shows up at the next lookup. One mutex guards both
 * proxies and looks.
 */
#include "platform/ui/UIAppearance.h"

#include "platform/ui/UIGraphics.h"
#include "platform/ui/UISupport.h"

#include <map>
#include <mutex>
#include <string>

namespace {

struct Look {
    std::map<std::string, Ref<Object>> objects;
    std::optional<TextAttributes> titleTextAttributes;
};

// Allocated once and never freed: proxies and colours outlive the statics.
struct AppearanceState {
    std::mutex mu;
    std::map<const Class*, Ref<UIAppearance>> proxies;
    std::map<const Class*, Look> looks;
};

AppearanceState& state() {
    static AppearanceState* const s = new AppearanceState;
    return *s;
}

void setObject(const Class* target, const char* property, id value, const char* selector) {
    Ref<Object> colour(ui::expectKind<UIColor>(value, selector, "a UIColor"));
    std::lock_guard lock(state().mu);
    state().looks[target].objects[property] = std::move(colour);
}

}  // namespace

void registerAppearanceClasses() { UIAppearance::cls(); }

void UIAppearance::setUpClass(Class* c) {
    c->addMethod("setTintColor:", &UIAppearance::setTintColor);
    c->addMethod("setBarTintColor:", &UIAppearance::setBarTintColor);
    c->addMethod("setTitleTextAttributes:", &UIAppearance::setTitleTextAttributes);
}

Ref<Object> UIAppearance::appearance(Class* cls, SEL) {
    std::lock_guard lock(state().mu);
    Ref<UIAppearance>& proxy = state().proxies[cls];
    // Made under the lock, so two threads asking at once still share one proxy. The key is the
    // class that got the message, so a subclass has a proxy and a look of its own.
    if (!proxy) proxy = makeObject<UIAppearance>(cls);
    return proxy;
}

void UIAppearance::setTintColor(id self, SEL, id color) {
    setObject(static_cast<UIAppearance*>(self)->target_, "tintColor", color, "setTintColor:");
}

void UIAppearance::setBarTintColor(id self, SEL, id color) {
    setObject(static_cast<UIAppearance*>(self)->target_, "barTintColor", color, "setBarTintColor:");
}

void UIAppearance::setTitleTextAttributes(id self, SEL, TextAttributes attributes) {
    auto* proxy = static_cast<UIAppearance*>(self);
    std::lock_guard lock(state().mu);
    state().looks[proxy->target_].titleTextAttributes = std::move(attributes);
}

Ref<Object> UIAppearance::objectFor(const Class* cls, const char* property) {
    std::lock_guard lock(state().mu);
    for (const Class* c = cls; c; c = c->superclass()) {
        auto look = state().looks.find(c);
        if (look == state().looks.end()) continue;
        auto value = look->second.objects.find(property);
        // A look without this property does not end the search: if a subclass sets only
        // "tintColor", a query for "barTintColor" passes its entry and goes on to the superclass.
        if (value != look->second.objects.end()) return value->second;
    }
    return nullptr;
}

std::optional<TextAttributes> UIAppearance::titleTextAttributesFor(const Class* cls) {
    std::lock_guard lock(state().mu);
    for (const Class* c = cls; c; c = c->superclass()) {
        auto look = state().looks.find(c);
        // The attributes are taken whole, never merged: a subclass look that sets only a font
        // hides the superclass's text colour.
        if (look != state().looks.end() && look->second.titleTextAttributes) return look->second.titleTextAttributes;
    }
    return std::nullopt;
}

void UIAppearance::resetAll() {
    // The old looks are released when this local goes, after the lock is dropped, so no object's
    // destruction runs under the mutex. Proxies stay and can record again.
    std::map<const Class*, Look> old;
    {
        std::lock_guard lock(state().mu);
        old.swap(state().looks);
    }
}

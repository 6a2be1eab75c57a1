// Appearance settings for all bars of a class: "+appearance" answers a proxy
// that records a look ("setTintColor:", "setBarTintColor:",
// "setTitleTextAttributes:"), and every bar of that class or of a subclass
// shows it unless the bar sets its own.
//
// The rule: a bar's own setting wins, then the setting for its class, then
// the one for the nearest superclass; a getter that finds none answers none.
// Settings made after a bar was created reach it too.
//
//   +"appearance"                                        (bar classes)
//   "setTintColor:" "setBarTintColor:" "setTitleTextAttributes:"
//                                                        (UIAppearance, the proxy)
#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/objc/Runtime.h"

#include <optional>

// The look of a bar's title, a plain value: colour, shadow and font.
struct TextAttributes {
    Ref<Object> textColor;     // UIColor
    Ref<Object> shadowColor;   // UIColor
    CGSize shadowOffset{};
    Ref<Object> font;          // UIFont
};

class UIAppearance : public Object {
public:
    OBJC_CLASS(UIAppearance, Object)
    explicit UIAppearance(Class* target) : target_(target) {}

    // A bar class's "+appearance": c->addClassMethod("appearance", &UIAppearance::appearance).
    // One proxy per class, for the life of the process.
    static Ref<Object> appearance(Class* cls, SEL);

    // What the bar of class `cls` shows for an object property it does not
    // set itself ("tintColor", "barTintColor"); none when nothing is set.
    static Ref<Object> objectFor(const Class* cls, const char* property);
    // What `bar` shows: its own setting, else the one for its class.
    static Ref<Object> shownBy(const Object* bar, const Ref<Object>& own, const char* property) {
        return own ? own : objectFor(bar->isa(), property);
    }
    static std::optional<TextAttributes> titleTextAttributesFor(const Class* cls);

    // Tests: forgets every setting.
    static void resetAll();

private:
    Class* const target_;
    static void setTintColor(id self, SEL, id color);
    static void setBarTintColor(id self, SEL, id color);
    static void setTitleTextAttributes(id self, SEL, TextAttributes attributes);
};

// Makes this family known by name.
void registerAppearanceClasses();

#include "platform/ui/UIResponder.h"

namespace {

WeakRef<Object>& keyboardOwner() {
    static WeakRef<Object>* const owner = new WeakRef<Object>;
    return *owner;
}

bool isInside(Ref<Object> view, const Object* container) {
    for (; view; view = send<Ref<Object>>(view, "superview"))
        if (view.get() == container) return true;
    return false;
}

// Answers whether the keyboard is gone; force has nothing to override here,
// since no view refuses to resign.
bool endEditing(id self, SEL, bool) {
    const Ref<Object> owner = ui::firstResponder();
    if (!owner || !isInside(owner, self)) return true;
    return send<bool>(owner, "resignFirstResponder");
}

}  // namespace

namespace ui {

Ref<Object> firstResponder() { return keyboardOwner().load(); }
void setFirstResponder(id view) { keyboardOwner() = view; }

}  // namespace ui

void addEditingMethods(Class* viewClass) { viewClass->addMethod("endEditing:", &endEditing); }

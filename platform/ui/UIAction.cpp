/*
 * Checks a selector when it is set up and sends it later, telling by its colon whether the sender
 * goes along.
 */
#include "platform/ui/UIAction.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace ui {

SEL checkedAction(SEL action, const char* setter) {
    if (!action || !*action) raise("NSInvalidArgumentException", std::string(setter) + ": no action");
    // Each colon stands for one argument: "showSearch" and "buttonClick:" pass, "a:b:" raises.
    if (std::count(action, action + std::strlen(action), ':') > 1)
        raise("NSInvalidArgumentException",
              std::string(setter) + ": an action takes the sender or nothing, not " + action);
    return sel_registerName(action);
}

void sendAction(id target, SEL action, id sender) {
    if (!target) return;
    if (std::strchr(action, ':'))
        send<void>(target, action, sender);
    else
        send<void>(target, action);
}

void requireTouchable(id view, const char* what) {
    // Starts with the view itself and climbs to the top; a null view passes.
    for (Ref<Object> v(view); v; v = send<Ref<Object>>(v, "superview"))
        if (send<bool>(v, "isHidden"))
            raise("NSInternalInconsistencyException", std::string(what) + ": the view is hidden");
}

}  // namespace ui

/*
 * Adds the phone's own lines to the general screen log: describe() prints call lines and the texts
 * of watched labels, and leaves other kinds of event to ScreenLog.
 */
#include "platform/phone/PhoneScreenLog.h"

#include "platform/phone/PhoneClasses.h"

namespace {

bool isClass(Object* o, const char* name) { return o && className(o) == Text(name); }

// The class name of the superview of the superview's superview, or absent.
Text thirdAncestorClass(Object* view) {
    Ref<Object> v(view);
    for (int i = 0; i < 3 && v; ++i) v = send<Ref<Object>>(v.get(), "superview");
    return v ? className(v.get()) : Text();
}

const char* lineName(CallLine line) {
    switch (line) {
    case CallLine::MainLine: return "main line";
    case CallLine::LabelLine: return "label line";
    case CallLine::SecondLine: return "second line";
    case CallLine::AlternateLabel: return "alternate label";
    }
    // Not reached from describe(), since callLineOf lets only the four values through.
    return "line";
}

}  // namespace

// Uninstalls here already, because after this destructor a call to describe() would reach only the
// base class's version.
PhoneScreenLog::~PhoneScreenLog() { uninstall(); }

const char* PhoneScreenLog::labelRole(Object* label) const {
    if (isClass(label, "CallBarMainLabel")) return "call bar main line";
    if (isClass(label, "CallBarInfoLabel")) return "call bar label line";
    if (thirdAncestorClass(label) == Text("PHSingleCallParticipantLabelView")) return "main line";
    return nullptr;
}

void PhoneScreenLog::describe(const ViewEvent& e) {
    switch (e.kind) {
    case ViewEvent::Kind::Host:
        // A Host event that is no call line is dropped, not passed on to ScreenLog.
        if (std::optional<CallLine> line = callLineOf(e))
            out(where(e.view) + lineName(*line) + ": " + printedText(e.text));
        break;
    case ViewEvent::Kind::TextChanged:
        // Text changes of labels without a role print nothing; a subclass can widen the choice by
        // overriding labelRole.
        if (const char* role = labelRole(e.view)) out(where(e.view) + role + ": " + printedText(e.text));
        break;
    default:
        ScreenLog::describe(e);
        break;
    }
}

// The call-screen display operations of the iOS 8 engine. The attached view
// is the call screen's name label; the display label and the overlay sit on
// its third ancestor, added there when the lookup started.
#include "parserIOS8.h"

#include "TelephonyManager.h"
#include "ViewTags.h"
#include "platform/foundation/Log.h"
#include "platform/ui/UIKit.h"

namespace {

Ref<Object> viewWithTag(const Ref<Object>& view, long tag) {
    return send<Ref<Object>>(view, "viewWithTag:", tag);
}

Ref<Object> clearColor() { return send<Ref<Object>>(UIColor::cls(), "clearColor"); }

}  // namespace

void parserIOS8::SetDisplay(const Text& text) {
    NSLog("setDisplay 1 %@", text);
    try {
        Ref<Object> view = testView.load();
        if (text.isAbsent() || !view) return;
        const Text shown = text.replaceAll("||", " ");
        // Searched from one level higher than where it was added.
        Ref<Object> top = ancestor(view, 4);
        Ref<Object> label = viewWithTag(top, kDisplayLabelTag);
        if (!label) return;
        NSLog("RVN: Found our view for info");
        const double y = send<bool>(telephonyManager(), "incomingCallExists") ? 0 : 40;
        const CGRect area = send<CGRect>(top, "frame");
        send<void>(label, "setFrame:", CGRectMake(area.origin.x, y, area.size.width - 1, 160));
        send<void>(label, "setFont:", send<Ref<Object>>(UIFont::cls(), "fontWithName:size:", Text("Verdana"), 19.0));
        send<void>(label, "setText:", shown);
        send<void, long>(label, "setTextAlignment:", NSTextAlignmentCenter);
        send<void>(label, "setTextColor:", send<Ref<Object>>(view, "textColor"));
        send<void>(label, "setBackgroundColor:", clearColor());
        // Shrinking to the width is a nicety the headless label may not offer.
        if (respondsToSelector(label.get(), "setAdjustsFontSizeToFitWidth:"))
            send<void>(label, "setAdjustsFontSizeToFitWidth:", true);
    } catch (const std::exception& e) {
        NSLog("SD %@", e);
    }
}

void parserIOS8::SetDisplayName(const Text& name) {
    NSLog("setDisplayName %@", name);
    try {
        writeToView("setText:", name);
    } catch (const std::exception&) {
        NSLog("Fångat fel");
    }
}

void parserIOS8::SetDisplayLine2(const Text& text) {
    NSLog("setDisplayLine2 %@", text);
    try {
        // The name label has no second line; it raises and shows nothing.
        writeToView("setSecondLineText:", text);
    } catch (const std::exception&) {
    }
}

void parserIOS8::SetAlternateName(const Text&) {}

Ref<Object> parserIOS8::infoOverlay(const Ref<Object>& view) const {
    if (Ref<Object> own = viewWithTag(view, kOverlayTag)) return own;
    Ref<Object> above = viewWithTag(ancestor(view, 3), kOverlayTag);
    if (above) NSLog("Infoc");
    return above;
}

Ref<Object> parserIOS8::infoBackground() const {
    return send<Ref<Object>>(clearColor(), "colorWithAlphaComponent:", 0.0);
}

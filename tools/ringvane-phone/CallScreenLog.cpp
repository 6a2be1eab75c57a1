/*
 * Adds the library's banner, display label and logo to the lines the phone log prints. describe()
 * handles views being added, removed or hidden itself and passes other events to PhoneScreenLog.
 * Logo lines come from comparing its visibility before and after such an event.
 */
#include "CallScreenLog.h"

#include "library/ViewTags.h"
#include "platform/ui/UILabel.h"

std::optional<long> buttonFor(AlertAnswer answer) {
    switch (answer) {
    case AlertAnswer::Yes: return 0;
    case AlertAnswer::No: return 1;
    case AlertAnswer::None: break;
    }
    return std::nullopt;
}

CallScreenLog::~CallScreenLog() { uninstall(); }

namespace {

// A label going into or out of the overlay.
bool isBanner(const ViewEvent& e) {
    // The superview is tested before it is asked for its tag, as an event may carry none.
    return e.superview && send<long>(e.superview, "tag") == kOverlayTag && isKindOfClass(e.view, UILabel::cls());
}

}  // namespace

const char* CallScreenLog::labelRole(Object* label) const {
    if (send<long>(label, "tag") == kDisplayLabelTag) return "label line";
    return PhoneScreenLog::labelRole(label);
}

// Prints only when visibility flips, so repeated events stay silent. A released logo loads as null
// from the weak reference and counts as hidden.
void CallScreenLog::checkLogo() {
    Ref<Object> logo = logo_.load();
    const bool visible = logo && !send<bool>(logo, "isHidden") && onScreen(logo.get());
    if (visible == logoVisible_) return;
    logoVisible_ = visible;
    out(visible ? "logo shown " + frameText(send<CGRect>(logo, "frame")) : "logo hidden");
}

void CallScreenLog::describe(const ViewEvent& e) {
    switch (e.kind) {
    case ViewEvent::Kind::SubviewAdded:
        if (isBanner(e))
            out(where(e.view) + "banner: " + printedText(send<Text>(e.view, "text")) + " overlay " +
                frameText(send<CGRect>(e.superview, "frame")));
        // Stored before checkLogo(), so the event that adds the logo can already report it.
        if (send<long>(e.view, "tag") == kLogoTag) logo_ = e.view;
        checkLogo();
        break;
    case ViewEvent::Kind::RemovedFromSuperview:
        if (isBanner(e)) out(where(e.superview) + "banner gone: " + printedText(send<Text>(e.view, "text")));
        checkLogo();
        break;
    case ViewEvent::Kind::HiddenChanged:
        checkLogo();
        break;
    default:
        PhoneScreenLog::describe(e);
        break;
    }
}

// The call-screen display operations of the iOS 5-7 engine, and the banner
// and screen helpers both engines share.
#include "Engine.h"

#include "TelephonyManager.h"
#include "ViewTags.h"
#include "common/Settings.h"
#include "platform/foundation/Log.h"
#include "platform/ui/UIKit.h"

#include <algorithm>
#include <string>

namespace {

Ref<Object> viewWithTag(const Ref<Object>& view, long tag) {
    return send<Ref<Object>>(view, "viewWithTag:", tag);
}

// A view with the tag strictly below `view`. The platform's search answers
// the view itself first, which would never go away when it carries the tag.
Ref<Object> descendantWithTag(const Ref<Object>& view, long tag) {
    for (const Ref<Object>& sub : send<std::vector<Ref<Object>>>(view, "subviews"))
        if (Ref<Object> found = viewWithTag(sub, tag)) return found;
    return nullptr;
}

bool isLabel(const Ref<Object>& view) { return isKindOfClass(view.get(), UILabel::cls()); }

Ref<Object> font(double size) {
    return send<Ref<Object>>(UIFont::cls(), "fontWithName:size:", Text("Verdana"), size);
}

// The directory logo: dirlogo.png of the app bundle, or an empty image view
// when the bundle or the file is missing.
Ref<Object> makeDirectoryLogo() {
    Ref<Object> bundle = send<Ref<Object>>(NSBundle::cls(), "bundleWithPath:", settings().appBundlePath());
    const Text path = send<Text>(bundle, "pathForResource:ofType:", Text("dirlogo"), Text("png"));
    Ref<Object> image;
    if (path.isPresent()) image = send<Ref<Object>>(UIImage::cls(), "imageWithContentsOfFile:", path);
    Ref<Object> logo = makeObject<UIImageView>(image.get());
    send<void>(logo, "setFrame:", CGRectMake(160, 64, 72, 19));
    send<void>(logo, "setTag:", kLogoTag);
    return logo;
}

}  // namespace

// ---------------------------------------------------------------- shared

Ref<Object> LookupEngine::ancestor(Ref<Object> view, int levels) {
    for (int i = 0; i < levels && view; ++i) view = send<Ref<Object>>(view, "superview");
    return view;
}

double LookupEngine::GetScreenHeight() const {
    Ref<Object> screen = send<Ref<Object>>(UIScreen::cls(), "mainScreen");
    return send<CGRect>(screen, "bounds").size.height;
}

Ref<Object> LookupEngine::infoOverlay(const Ref<Object>& view) const { return viewWithTag(view, kOverlayTag); }

Ref<Object> LookupEngine::infoBackground() const {
    Ref<Object> grey = send<Ref<Object>>(UIColor::cls(), "darkGrayColor");
    return send<Ref<Object>>(grey, "colorWithAlphaComponent:", 0.1);
}

Ref<Object> LookupEngine::writeToView(SEL selector, const Text& text) {
    const Text shown = text.replaceAll("||", " ");
    Ref<Object> view = testView.load();
    if (!viewisok || !view) return nullptr;
    send<void>(view, selector, shown);
    return view;
}

void LookupEngine::SetInfo(const Text& text) {
    if (text.isAbsent()) return;
    NSLog("Info1");
    try {
        Ref<Object> view = testView.load();
        if (!viewisok || !view) return;
        Ref<Object> overlay = infoOverlay(view);
        if (!overlay) return;
        NSLog("Info2a");
        const double base = std::min(GetScreenHeight() - 114, 454.0);
        send<void>(overlay, "setBackgroundColor:", infoBackground());
        send<void>(overlay, "setFrame:", CGRectMake(0, base - 20, 335, 20));
        Ref<Object> label = makeObject<UILabel>(CGRectMake(0, 0, 0, 0));
        send<void>(label, "setFont:", font(14));

        // Later markers override earlier ones; each found marker is removed.
        struct Marker {
            const char* marker;
            double top, height, fontSize;
        };
        static const Marker markers[] = {{"***", 120, 20, 15}, {"**", 40, 40, 18}, {"--", 15, 15, 9}};
        Text shown = text;
        for (const Marker& m : markers) {
            const Text stripped = shown.replaceAll(m.marker, "");
            if (stripped == shown) continue;
            shown = stripped;
            send<void>(overlay, "setFrame:", CGRectMake(0, base - m.top, 335, m.height));
            send<void>(label, "setFont:", font(m.fontSize));
        }

        send<void>(label, "setText:", format("    %@", shown));
        send<void>(label, "setTextColor:", send<Ref<Object>>(UIColor::cls(), "whiteColor"));
        send<void>(label, "setBackgroundColor:", send<Ref<Object>>(UIColor::cls(), "clearColor"));
        send<void>(label, "setOpaque:", false);
        send<void>(label, "sizeToFit");
        // One banner at a time: the labels of earlier calls would show
        // through the new one, which is clear.
        for (const Ref<Object>& old : send<std::vector<Ref<Object>>>(overlay, "subviews"))
            if (isLabel(old)) send<void>(old, "removeFromSuperview");
        send<void>(overlay, "addSubview:", label);
    } catch (const std::exception& e) {
        NSLog("Fångat fel %@", e);
    }
}

void LookupEngine::SetInfo() {
    if (info.isPresent()) SetInfo(info);
}

// ---------------------------------------------------------------- iOS 5-7

void LookupEngine::SetDisplayName(const Text& name) {
    try {
        NSLog("setDisplayName");
        NSLog("setDisplayName %@", name);
        writeToView("setText:", name);
    } catch (const std::exception&) {
    }
}

void LookupEngine::SetDisplayLine2(const Text& text) {
    try {
        NSLog("setDisplayLine2");
        NSLog("setDisplayLine2 %@", text);
        // A plain label has no second line and raises; that is fine.
        writeToView("setSecondLineText:", text);
    } catch (const std::exception&) {
    }
}

void LookupEngine::SetAlternateName(const Text& text) {
    NSLog("SetAlternateName");
    NSLog("SetAlternateName %@", text);
    if (text.isAbsent()) return;
    try {
        if (Ref<Object> view = writeToView("setAlternateLabel:", text)) send<void>(view, "_startAlternating");
    } catch (const std::exception& e) {
        // A view without an alternating label gets the text as second line.
        SetDisplayLine2(text);
        NSLog("RVN: Alternate -- %@", e);
    }
}

void LookupEngine::SetDisplay(const Text& text) {
    NSLog("setDisplay 1");
    NSLog("setDisplay 1 %@", text);
    NSLog("setDisplay 1");
    try {
        Ref<Object> view = testView.load();
        if (text.isAbsent() || !view) return;
        Text display = text.replaceAll("||", " ");
        Ref<Object> logo = imageView;
        const TextRange logoAt = display.find("dirlogo");

        if (!logoAt.found() && logo && viewisok) {
            NSLog("set display2");
            send<void>(logo, "setHidden:", true);
            Ref<Object> previous;
            while (Ref<Object> tagged = descendantWithTag(view, kLogoTag)) {
                if (tagged == previous) break;   // a view that would not leave
                send<void>(tagged, "removeFromSuperview");
                previous = tagged;
            }
        }
        // An empty text leaves the label line as it was.
        if (!viewisok || display == Text("")) return;

        NSLog("set display3");
        Ref<Object> manager = telephonyManager();
        NSLog("set display3.1");
        if (manager && send<bool>(manager, "incomingCallExists")) {
            NSLog("set display3.2");
            // The logo stands in the spaces after the progress word, which
            // stays in the message's own language.
            if (logoAt.found() && !isLabel(view))
                display = display.substrTo(logoAt.location).trimmed().appending(Text(std::string(18, ' ')));
        }
        NSLog("set display3.3");
        if (isLabel(view)) {
            NSLog("Label Found");
            try {
                // The call bar shows the label line in the main label's siblings.
                Ref<Object> bar = send<Ref<Object>>(view, "superview");
                for (std::size_t i = 0; i < send<std::vector<Ref<Object>>>(bar, "subviews").size(); ++i) {
                    Ref<Object> sibling = send<std::vector<Ref<Object>>>(bar, "subviews").at(i);
                    if (format("%@", sibling.get()).contains("CallBarInfoLabel"))
                        send<void>(sibling, "setText:", display);
                }
            } catch (const std::exception& e) {
                NSLog("SD2 %@", e);
            }
        } else {
            NSLog("set displayLabel");
            if (viewisok && view) {
                NSLog("set displayLabel2 %@", view.get());
                send<void>(view, "setLabel:", display);
            }
        }

        NSLog("set display4");
        if (manager && send<bool>(manager, "incomingCallExists")) {
            NSLog("set display39");
            if (!logo) {
                NSLog("set display30");
                logo = makeDirectoryLogo();
                // A new logo starts as an old one stands after the logo-off
                // step: hidden, until a text names "dirlogo".
                send<void>(logo, "setHidden:", true);
                imageView = logo;
                send<void>(view, "addSubview:", logo);
            }
            NSLog("set display31");
            if (!descendantWithTag(view, kLogoTag)) send<void>(view, "addSubview:", logo);
            NSLog("set display44");
            if (text.contains("dirlogo")) send<void>(logo, "setHidden:", false);
        }
    } catch (const std::exception& e) {
        NSLog("SD %@", e);
    }
}

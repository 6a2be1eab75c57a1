#include "platform/web/WebUserActions.h"

#include "platform/ui/UserActions.h"
#include "platform/web/UIWebView.h"

#include <functional>
#include <string>

namespace {

// Tries each web view on screen, front to back, until one takes the touch;
// a web view whose pages lack the target says so with
// "NSInvalidArgumentException".
void onFrontmostTaker(const std::function<void(UIWebView&)>& touch, const std::string& missing) {
    const std::vector<Ref<Object>> views = user::viewsOnScreen(UIWebView::cls());
    std::string why;
    for (auto it = views.rbegin(); it != views.rend(); ++it) {
        try {
            touch(*static_cast<UIWebView*>(it->get()));
            return;
        } catch (const Exception& e) {
            if (e.name() != "NSInvalidArgumentException") throw;
            if (why.empty()) why = e.reason();   // the frontmost page's reason
        }
    }
    raise("NSInternalInconsistencyException", views.empty() ? "web view: none on screen" : missing + " (" + why + ")");
}

}  // namespace

namespace user {

void tapLink(const Text& textOrHref) {
    onFrontmostTaker([&](UIWebView& web) { web.tapLink(textOrHref); }, "link: no link " + textOrHref.utf8() + " on screen");
}

void submitForm(const std::map<Text, Text>& values, const Text& button) {
    onFrontmostTaker([&](UIWebView& web) { web.submitForm(values, button); },
                     "form: no form with button " + button.utf8() + " on screen");
}

}  // namespace user

#include "AppScreenLog.h"

#include "platform/ui/UILabel.h"
#include "platform/ui/UISearchBar.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIWindow.h"

#include <string>

namespace {

// The texts of the labels inside a view, in tree order.
void labelTexts(Object* view, std::string& out) {
    if (dynamic_cast<UILabel*>(view)) {
        const Text t = send<Text>(view, "text");
        if (!t.isEmpty()) out += (out.empty() ? "" : " | ") + t.utf8();
    }
    for (const auto& s : send<std::vector<Ref<Object>>>(view, "subviews")) labelTexts(s.get(), out);
}

}  // namespace

AppScreenLog::~AppScreenLog() { uninstall(); }

void AppScreenLog::rows(Object* table) {
    auto* t = static_cast<UITableView*>(table);
    const std::vector<Ref<UITableViewCell>> cells = t->shownCells();
    out(where(table) + "rows: " + std::to_string(cells.size()));
    for (std::size_t i = 0; i < cells.size(); ++i) {
        std::string texts;
        labelTexts(cells[i].get(), texts);
        out(where(table) + "row " + std::to_string(i) + ": " + texts);
    }
}

void AppScreenLog::describe(const ViewEvent& e) {
    using Kind = ViewEvent::Kind;
    switch (e.kind) {
    case Kind::HiddenChanged:
        if (auto* w = dynamic_cast<UIWindow*>(e.view); w && !e.hidden) {
            setWindow(Ref<UIView>(w));
            out("window shown");
        }
        break;
    case Kind::ScreenShown:
    case Kind::ScreenHidden: {
        std::string line = (e.kind == Kind::ScreenShown ? "screen: " : "screen gone: ") + className(e.view).utf8();
        if (!e.text.isEmpty()) line += " " + quotedText(e.text);
        out(line);
        break;
    }
    case Kind::TabSelected:
        out("tab: " + printedText(e.text) + " (index " + std::to_string(e.index) + ")");
        break;
    case Kind::RowsChanged:
        rows(e.view);
        break;
    case Kind::TextChanged:
        if (dynamic_cast<UISearchBar*>(e.view)) out(where(e.view) + "search bar: " + printedText(e.text));
        break;
    case Kind::BubbleShown:
        out("bubble: " + printedText(e.text));
        break;
    case Kind::ActivityStarted:
        out(where(e.view) + "spinner on");
        break;
    case Kind::ActivityStopped:
        out(where(e.view) + "spinner off");
        break;
    default:
        ScreenLog::describe(e);   // alerts
        break;
    }
}

// What a host prints about its screen, and the scripted user who answers its
// alerts. The log hears every view event and knows which views are on screen
// (under the window); a host says what it prints for each event by
// overriding describe(). Lines come out one at a time, in order with the
// host's own notes, from whatever thread made the change.
//
//   question: "Title" "Message" buttons "Yes" "No"
//   pressed: "Yes" (button 0)
//   question closed
//   open URL: scheme://...
#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/objc/Runtime.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIView.h"
#include "platform/ui/ViewEvent.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// "(x y; width height)".
std::string frameText(const CGRect& frame);
// A text in double quotes; an absent text prints "(null)".
std::string quotedText(const Text& text);
// The text as printed; an absent text prints "(null)".
std::string printedText(const Text& text);

class ScreenLog {
public:
    using Sink = std::function<void(const std::string&)>;
    explicit ScreenLog(Sink sink);
    virtual ~ScreenLog();
    ScreenLog(const ScreenLog&) = delete;
    ScreenLog& operator=(const ScreenLog&) = delete;

    // Views under the window count as on screen.
    void setWindow(const Ref<UIView>& window);
    // Becomes the process's view observer and URL opener (every URL opens).
    void install();
    // Stops observing; a derived log calls it first thing in its destructor.
    void uninstall();
    void handle(const ViewEvent& event);
    // A line of the host's own, in order with the others.
    void note(const std::string& line);

protected:
    // The host's lines for one event; the default prints alerts. Runs under
    // the log's lock.
    virtual void describe(const ViewEvent& event);
    bool onScreen(Object* view) const;
    // "off-screen " for a view not under the window, else nothing.
    std::string where(Object* view) const;
    void out(const std::string& line);

private:
    const Sink sink_;
    mutable std::recursive_mutex mu_;
    WeakRef<UIView> window_;
    bool installed_ = false;
};

// Answers every alert shown with one button, after the delay (clock
// seconds); without a button it leaves alerts open.
class ScriptedUser {
public:
    ScriptedUser(std::optional<long> button, double delaySeconds, ScreenLog& log);
    ~ScriptedUser();
    ScriptedUser(const ScriptedUser&) = delete;
    ScriptedUser& operator=(const ScriptedUser&) = delete;

    void install();

private:
    void answer(const Ref<UIAlertView>& alert);

    const std::optional<long> button_;
    const double delay_;
    ScreenLog& log_;
    std::vector<TimerId> timers_;
    bool installed_ = false;
};

// ringvane-app: RingvaneApp run headless, in one process, by a scripted user
// given on the command line; every change of the app's screen is printed.
// The program is the app's own main with this host beside it: the host sets
// up the device before the app reads its bundle, then plays the steps on the
// app's main run loop and ends the app after the last one. Every line is
// one line: control characters in the app's texts are printed escaped
// ("\x0a"), and a very long text is cut.
//
//   ringvane-app [options] [step ...]
#include "common/Settings.h"
#include "platform/addressbook/AddressBookUI.h"
#include "platform/device/Device.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/Escapes.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIApplicationMain.h"
#include "platform/ui/UIScreen.h"
#include "platform/ui/UserActions.h"
#include "platform/web/WebUserActions.h"
#include "AppScreenLog.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Plays a scripted user against the app: the command line becomes a list of steps, which run one
// after another from timers on the main run loop, while the screen log's lines are both printed
// and kept for "until" to search. The host callbacks frame this: willLaunch parses and sets up the
// device, didLaunch schedules the first step, willTerminate closes the log. next() schedules a
// step, run() performs it, and its end leads back to next(), directly or through fail(), so steps
// never overlap. A failure skips the remaining steps and sets the exit status. The kept lines and
// the search mark are shared under one mutex.
const char* const kUsage =
    "usage: ringvane-app [options] [step ...]\n"
    "  --home DIR         device home, shared with the phone host (RINGVANE_HOME)\n"
    "  --bundle DIR       the app bundle (default: the one built with this program)\n"
    "  --bundle-id ID     the app's bundle identifier, the domain of its user defaults\n"
    "                     (default: $RINGVANE_BUNDLE_ID, else the settings' appDomain)\n"
    "  --launch-url URL   the app is started by this URL (handed over right after launch)\n"
    "  --ios VERSION      system version (default 7.1)\n"
    "  --locale ID        the device's locale (default: $RINGVANE_LOCALE or en_US)\n"
    "  --contacts-access granted|denied|ask\n"
    "                     the app's access to the address book (default: as the device\n"
    "                     has it; \"ask\" leaves it to the access step)\n"
    "  --pause SECS       the user's pause before each step (default 1)\n"
    "  --linger SECS      time the app runs on after the last step (default 2)\n"
    "Steps, in order:\n"
    "  wait SECS          let the app run\n"
    "  until TEXT         wait (at most 300 s) until a line holding TEXT is printed\n"
    "                     (since the step before began)\n"
    "  url URL            the system hands the app a URL\n"
    "  tab TITLE|TAG      tap a tab\n"
    "  back               tap the back button\n"
    "  tap TITLE          tap a button (\"info\": the information button)\n"
    "  type TEXT          type into the search bar\n"
    "  search             press the search key\n"
    "  row N              pick row N of the table\n"
    "  accessory N        tap the accessory button of row N\n"
    "  delete N           delete row N\n"
    "  list               tap the table beside its rows\n"
    "  alert BUTTON       press a button of the newest alert (its title or index)\n"
    "  link TEXT          tap a link of the page on screen (its text, href or address)\n"
    "  fill NAME=VALUE    fill in a field of a form on screen (sent with the next press)\n"
    "  press BUTTON       submit the form on screen that has the filled fields and this\n"
    "                     button (its name, value or text)\n"
    "  person N|NAME      choose a person in the people picker on screen\n"
    "  value TEXT         choose a value (number, e-mail, URL) of the person shown there\n"
    "  save               \"Create New Contact\" on the contact screen on screen\n"
    "  access yes|no      answer the address book's access question\n"
    "Times are clock seconds, scaled by RINGVANE_TIME_SCALE. Exit status 1 when a step fails.\n";

// Clock seconds: on the fast test clock a loaded machine (sanitizer builds,
// tests side by side) needs many of them for one page.
const double kUntilLimit = 300;
// A printed line longer than this (a whole page shown in an alert) is cut.
constexpr std::size_t kLongestLine = 2000;

// parse() refuses a missing or non-UTF-8 word, so act() can use it unchecked for each verb that
// takes one.
struct Step {
    std::string verb;
    Text word;   // absent for a verb without one
};

// takesWord decides whether parse() also consumes the next argument. A new verb needs an entry in
// the table and a branch in act(), which silently does nothing for a verb it does not know.
struct Verb {
    const char* name;
    bool takesWord;
};

// The steps the command line may hold; "wait" and "until" are the driver's own.
constexpr Verb kVerbs[] = {
    {"wait", true},  {"until", true},  {"url", true},       {"tab", true},    {"back", false},   {"tap", true},
    {"type", true},  {"search", false}, {"row", true},      {"accessory", true}, {"delete", true}, {"alert", true},
    {"link", true},  {"fill", true},    {"press", true},    {"person", true}, {"value", true},   {"save", false},
    {"access", true}, {"list", false},
};

// Exits with 2, which keeps a bad command line apart from the 1 of a failed step. Callers continue
// after it as if the checked condition held.
[[noreturn]] void usageError(const std::string& message) {
    std::fprintf(stderr, "ringvane-app: %s\n%s", message.c_str(), kUsage);
    std::exit(2);
}

// The tests refuse, in turn, text without a number, trailing text ("5s"), a value strtod reports
// as out of range, "inf" and "nan", negative values, and more than one day (86400). The whole text
// must be the number: "1.5" gives 1.5.
double seconds(const std::string& what, const std::string& value) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(value.c_str(), &end);
    if (end == value.c_str() || *end != '\0' || errno != 0 || !std::isfinite(v) || v < 0 || v > 86400)
        usageError(what + " wants a number of seconds, not \"" + value + "\"");
    return v;
}

// Nine digits at most, so the largest place, 999999999, fits a 32-bit long and std::stol cannot
// throw on it. A sign or a blank makes it no place.
bool isPlace(const std::string& s) {
    return !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string::npos;
}

// Raises instead of calling usageError, because it runs while a step is played: run() catches the
// exception and reports a failed step.
long rowNumber(const Text& word) {
    const std::string s = word.utf8();
    if (!isPlace(s)) raise("NSInvalidArgumentException", "a row is a number, not \"" + s + "\"");
    return std::stol(s);
}

// The line as printed: control characters escaped, a long line cut (at a
// character's start).
std::string printable(const std::string& line) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves forward past them.
    // With a two-byte character at offsets 1999 and 2000, end goes from 2000 to 2001 and the
    // character stays whole.
    std::size_t end = std::min(line.size(), kLongestLine);
    while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) ++end;
    // Escaping comes after the cut, so the printed text can be longer than the limit, and the byte
    // count added below is that of the unescaped line.
    std::string out = escapedControlBytes(std::string_view(line).substr(0, end));
    if (end < line.size()) out += "... (" + std::to_string(line.size()) + " bytes)";
    return out;
}

// The screen of that class whose view is frontmost on screen.
template <class T>
Ref<T> frontmostScreen(const char* what) {
    // Searched from the back, the last view counting as frontmost. Views whose controller is
    // missing or of another class give a null cast and are passed over.
    const std::vector<Ref<Object>> views = user::viewsOnScreen(UIView::cls());
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        if (auto* screen = dynamic_cast<T*>(UIViewController::forView(it->get()).get())) return Ref<T>(screen);
    raise("NSInternalInconsistencyException", std::string(what) + ": none on screen");
}

// A person of the picker's list by place or by name ("Ann Lee").
void choosePerson(const Text& word) {
    Ref<ABPeoplePickerNavigationController> picker =
        frontmostScreen<ABPeoplePickerNavigationController>("people picker");
    // Names are tried before places, so a person called "3" wins over place 3, and of two people
    // with the same name the first is chosen. A place is not compared with the list's size here.
    const std::vector<Ref<ABPerson>> people = picker->people();
    const std::string s = word.utf8();
    for (std::size_t i = 0; i < people.size(); ++i)
        if (personName(people[i].get()) == s) return picker->selectPerson(static_cast<long>(i));
    if (isPlace(s)) return picker->selectPerson(std::stol(s));
    raise("NSInternalInconsistencyException", "person: nobody called " + s + " in the list");
}

// A value of the person shown: a number, else an e-mail address, else a URL.
void chooseValue(const Text& value) {
    Ref<ABPeoplePickerNavigationController> picker =
        frontmostScreen<ABPeoplePickerNavigationController>("people picker");
    // The order decides when the same text is stored under more than one property: the first that
    // accepts it wins. NSInvalidArgumentException is read as "not a value of this property" and
    // leads on to the next; any other exception passes through and fails the step.
    for (ABPropertyID property : {kABPersonPhoneProperty, kABPersonEmailProperty, kABPersonURLProperty}) {
        try {
            return picker->selectValue(property, value);
        } catch (const Exception& e) {
            if (e.name() != "NSInvalidArgumentException") throw;
        }
    }
    raise("NSInternalInconsistencyException", "value: the person shown has no value " + value.utf8());
}

// The only instance has static storage, so the timers may hold a plain `this`. steps_ does not
// change after parse(), which keeps the Step reference that run() works with valid.
class AppDriver : public ApplicationHost {
public:
    // parse() comes first, since all that follows uses its results. The home goes into the
    // environment before the settings are asked for, because the device home is where they are
    // looked up by default.
    void willLaunch(int argc, char** argv) override {
        parse(argc, argv);
        if (!home_.empty()) setenv("RINGVANE_HOME", home_.c_str(), 1);
        setSystemVersion(Text(ios_));
        // An identifier from the command line wins, then one already in place; only when both are
        // missing are the settings read.
        if (bundleId_.empty() && bundleIdentifier().isAbsent()) bundleId_ = appDomainFromSettings();
        if (!bundleId_.empty()) setBundleIdentifier(Text(bundleId_));
        if (!locale_.empty()) setCurrentLocaleIdentifier(Text(locale_));
        if (contactsAccess_) ABAddressBook::setAuthorizationStatus(*contactsAccess_);
        NSBundle::setMainBundlePath(Text(bundle_));
        // Line buffering lets a reader on a pipe see each line as it is printed. It must be set
        // before the first output to the stream, hence before the log exists.
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
        log_ = std::make_unique<AppScreenLog>([this](const std::string& line) { print(line); });
        log_->install();
        log_->note("launch: " + bundle_);
        // The settings were read before there was a log, so their problem was kept until it could
        // be noted.
        if (!settingsProblem_.empty()) log_->note("no settings (" + settingsProblem_ + "): the app's user defaults hold nothing");
    }

    // mark_ is still 0 here, so a script that opens with "until" also finds lines printed during
    // the launch or by the launch URL.
    void didLaunch() override {
        log_->note("launched");
        if (launchUrl_.isPresent()) handOver(launchUrl_);
        next(pause_);
    }

    // The closing note has to come before the reset, as log_ is null afterwards.
    void willTerminate() override {
        log_->note(failed_ ? "ended after a failed step" : "ended");
        log_.reset();
    }

    int exitStatus() const override { return failed_ ? 1 : 0; }

private:
    std::string home_, bundle_ = RINGVANE_APP_BUNDLE_DIR, bundleId_, ios_ = "7.1", locale_, settingsProblem_;
    Text launchUrl_;
    std::optional<ABAuthorizationStatus> contactsAccess_;
    std::map<Text, Text> filled_;   // form fields for the next press
    double pause_ = 1, linger_ = 2;
    std::vector<Step> steps_;
    // Index of the next step to run; equal to steps_.size() once the last has been started.
    std::size_t at_ = 0;
    bool failed_ = false;
    std::unique_ptr<AppScreenLog> log_;
    std::mutex mu_;
    std::vector<std::string> printed_;   // guarded by mu_
    std::size_t mark_ = 0;               // where the last step other than "until" began

    // Options and steps may be mixed in any order. A step's word is consumed together with its
    // verb, so it may itself begin with "--", as in "type --x". Whatever can be checked without
    // the app is checked here, so that a faulty script stops before its first step is played.
    void parse(int argc, char** argv) {
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            auto value = [&]() -> std::string {
                if (i + 1 >= argc) usageError(a + " wants a value");
                return argv[++i];
            };
            if (a == "--help" || a == "-h") {
                std::fputs(kUsage, stdout);
                std::exit(0);
            } else if (a == "--home") {
                home_ = value();
            } else if (a == "--bundle") {
                bundle_ = value();
            } else if (a == "--bundle-id") {
                bundleId_ = value();
            } else if (a == "--launch-url") {
                launchUrl_ = Text::fromUTF8(value());
                if (launchUrl_.isAbsent()) usageError("--launch-url: the URL is not UTF-8");
            } else if (a == "--ios") {
                ios_ = value();
            } else if (a == "--locale") {
                locale_ = value();
            } else if (a == "--contacts-access") {
                const std::string v = value();
                if (v == "granted") contactsAccess_ = kABAuthorizationStatusAuthorized;
                else if (v == "denied") contactsAccess_ = kABAuthorizationStatusDenied;
                else if (v == "ask") contactsAccess_ = kABAuthorizationStatusNotDetermined;
                else usageError("--contacts-access wants granted, denied or ask");
            } else if (a == "--pause") {
                pause_ = seconds(a, value());
            } else if (a == "--linger") {
                // A match at position 0 is a prefix test. The known options were handled above, so
                // what is left with this prefix is unknown.
                linger_ = seconds(a, value());
            } else if (a.rfind("--", 0) == 0) {
                usageError("unknown option \"" + a + "\"");
            } else {
                const Verb* verb = nullptr;
                for (const Verb& v : kVerbs)
                    if (a == v.name) verb = &v;
                if (!verb) usageError("unknown step \"" + a + "\"");
                Step s{a, Text()};
                if (verb->takesWord) {
                    s.word = Text::fromUTF8(value());
                    if (s.word.isAbsent()) usageError(a + ": the text is not UTF-8");
                    // Called only for its check; run() converts the text again when the step is
                    // played.
                    if (a == "wait") seconds(a, s.word.utf8());
                    if (a == "fill" && !s.word.contains(Text("="))) usageError("fill wants NAME=VALUE");
                    if (a == "access" && s.word != Text("yes") && s.word != Text("no"))
                        usageError("access wants yes or no");
                }
                steps_.push_back(std::move(s));
            }
        }
    }

    // The app's domain is the one the phone host's library shares.
    std::string appDomainFromSettings() {
        // Unreadable settings do not stop the launch: the reason is kept for a later note, and the
        // empty result makes willLaunch leave the bundle identifier unset.
        try {
            return settings().appDomain().utf8();
        } catch (const Exception& e) {
            settingsProblem_ = e.reason();
            return "";
        }
    }

    // An app that declines the URL does not fail the step; the answer is only printed.
    void handOver(const Text& url) {
        const bool taken = openURLInApplication(url);
        log_->note("URL to app: " + url.utf8() + (taken ? " -> YES" : " -> NO"));
    }

    // The line is kept whole and unescaped, so "until" can find text that the printed form cuts
    // off or escapes. The lock covers only the list, not the output.
    void print(const std::string& line) {
        {
            std::lock_guard lock(mu_);
            printed_.push_back(line);
        }
        std::fputs(printable(line).c_str(), stdout);
        std::fputc('\n', stdout);
    }

    // A line of the app's since the last step began (the steps' own lines do not count).
    bool printedSinceMark(const std::string& part) {
        // Lines starting with "> " are the echoes of steps. Without skipping them, "until Done"
        // would find "Done" in its own echo and succeed at once.
        std::lock_guard lock(mu_);
        for (std::size_t i = mark_; i < printed_.size(); ++i)
            if (printed_[i].rfind("> ", 0) != 0 && printed_[i].find(part) != std::string::npos) return true;
        return false;
    }

    // The next step after `after` clock seconds; after the last, the app ends.
    void next(double after) {
        // A failed script ends without the linger. The app is ended from a timer, not from within
        // the step that is still returning.
        if (failed_ || at_ == steps_.size()) {
            scheduleTimer(failed_ ? 0 : linger_, false, [] { terminateApplication(); });
            return;
        }
        // at_ moves on when the timer fires, before the step runs, so the next() called at the
        // step's end already sees the following one.
        scheduleTimer(after, false, [this] { run(steps_[at_++]); });
    }

    void run(const Step& s) {
        // "until" leaves the mark alone, so it also finds what was printed during the step before
        // and the pause after it, and several in a row search from the same place. For other steps
        // the mark is set before acting, so lines printed during the action count.
        if (s.verb != "until") {
            std::lock_guard lock(mu_);
            mark_ = printed_.size();
        }
        log_->note("> " + s.verb + (s.word.isPresent() ? " " + s.word.utf8() : ""));
        try {
            if (s.verb == "wait") {
                // Also as the last step: the app runs on for the linger after it.
                scheduleTimer(seconds(s.verb, s.word.utf8()), false, [this] { next(0); });
                return;
            }
            // Returns past the next() below, because waitFor() goes on to the next step itself
            // once the line is there. The deadline is a point in time, so repeated checks do not
            // extend it.
            if (s.verb == "until") return waitFor(s.word.utf8(), CFAbsoluteTimeGetCurrent() + kUntilLimit);
            // Errors raised by the user actions arrive here as exceptions and become a failed step
            // instead of ending the process.
            act(s);
        } catch (const Exception& e) {
            fail(s, e.reason());
            return;
        }
        next(pause_);
    }

    void act(const Step& s) {
        if (s.verb == "url") {
            handOver(s.word);
        } else if (s.verb == "tab") {
            user::tapTab(s.word);
        } else if (s.verb == "back") {
            user::tapBack();
        } else if (s.verb == "tap") {
            user::tapButton(s.word);
        } else if (s.verb == "type") {
            user::typeText(s.word);
        } else if (s.verb == "search") {
            user::pressSearch();
        } else if (s.verb == "row") {
            user::pickRow(rowNumber(s.word));
        } else if (s.verb == "accessory") {
            user::tapAccessory(rowNumber(s.word));
        } else if (s.verb == "delete") {
            user::deleteRow(rowNumber(s.word));
        } else if (s.verb == "list") {
            user::tapList();
        } else if (s.verb == "alert") {
            user::pressAlertButton(s.word);
        } else if (s.verb == "link") {
            user::tapLink(s.word);
        } else if (s.verb == "fill") {
            // parse() has made sure there is a "=". In "name=Ann" it lies at 4 and ends at 5,
            // which gives "name" and "Ann". Filling the same field again replaces its value.
            const TextRange eq = s.word.find(Text("="));
            filled_[s.word.substrTo(eq.location)] = s.word.substrFrom(eq.end());
        } else if (s.verb == "press") {
            // Emptied before submitting, so fields filled for this form do not leak into a later
            // press.
            const std::map<Text, Text> values = std::exchange(filled_, {});
            user::submitForm(values, s.word);
        } else if (s.verb == "person") {
            choosePerson(s.word);
        } else if (s.verb == "value") {
            chooseValue(s.word);
        } else if (s.verb == "save") {
            // A refused save comes back as false, not as an exception; raising turns it into a
            // failed step.
            if (!frontmostScreen<ABUnknownPersonViewController>("contact screen")->tapCreateNewContact())
                raise("NSInternalInconsistencyException", "save: the contact was not saved (adding not allowed, or no access)");
        } else if (s.verb == "access") {
            if (!ABAddressBook::answerAccessRequest(s.word == Text("yes")))
                raise("NSInternalInconsistencyException", "access: no question showing");
        }
    }

    // Looks for the line before looking at the clock, so a line that arrives just before the
    // deadline still counts. Between checks control returns to the run loop, which lets the app go
    // on and print.
    void waitFor(const std::string& part, double deadline) {
        if (printedSinceMark(part)) return next(pause_);
        if (CFAbsoluteTimeGetCurrent() > deadline) {
            fail(Step{"until", Text(part)}, "nothing printed it");
            return;
        }
        // part is captured by value: the reference points to a string of the caller's that need
        // not exist when the timer fires.
        scheduleTimer(0.1, false, [this, part, deadline] { waitFor(part, deadline); });
    }

    // failed_ must be set before next(), which then schedules the app's end instead of another
    // step.
    void fail(const Step& s, const std::string& reason) {
        log_->note("step failed: " + s.verb + ": " + reason);
        failed_ = true;
        next(0);
    }
};

// Objects in one source file are initialised in order, so the driver exists when the next line
// registers it, before main begins. The comma expression only gives the constant a value; the
// registration is its purpose.
AppDriver driver;
const bool hosted = (setApplicationHost(&driver), true);

}  // namespace

// The lookup start and the lookup run: one call of GetContact on the
// engine's worker thread looks one caller up. The iOS 8 engine runs the same
// road with the differences its engine kind switches on below.
#include "Cache.h"
#include "LibraryTables.h"
#include "ParserRequest.h"
#include "SourceBlocks.h"
#include "TelephonyManager.h"
#include "data.h"
#include "htmlclass.h"
#include "parserIOS8.h"
#include "common/Identifiers.h"
#include "common/RegExp.h"
#include "common/Settings.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Scanner.h"
#include "platform/prefs/Preferences.h"

#include <memory>

Text LookupEngine::StartSearchThread(Object* view, Object*, Object* sheetView, const Text& callerText) {
    try {
        NSLog("RVN: StartSearchThread");
        if (kind() == EngineKind::IOS8) {
            locked = false;
            password = false;
        } else {
            locked = isLocked();
            password = isPasswordProteted();
        }
        outViewOk = false;
        viewisok = false;
        ++startGeneration;
        if (!view) {
            // The old view stays in testView, but nothing is written to it.
            NSLog("RVN: No sms");
            return "";
        }
        if (className(view) == Text("InCallLCDView")) outViewOk = true;
        viewisok = true;
        smsViewOk = false;
        attachView(view);
        sheet = sheetView;
        // A running lookup keeps its own number and writes to the new view;
        // this caller text is dropped.
        Ref<LookupEngine> self(this);
        startWorker([self, callerText] { self->GetContact(callerText); });
    } catch (const std::exception& e) {
        NSLog("RVN error = %@", e);
    }
    return "";
}

namespace {

bool presentAndNotEmpty(const Text& t) { return t.isPresent() && !t.isEmpty(); }

// The run's own patterns, from the process's compiled patterns; the
// library's byte form.
std::shared_ptr<const RegExp> runPattern(const char* pattern) {
    return RegExp::cached(Text(pattern), RegExpBytes::Latin1);
}

// How a stretch of the run ends.
enum class Next { Go, End, Restart };

class LookupRun {
public:
    LookupRun(LookupEngine& engine, const Text& callerText)
        : e_(engine), ios8_(engine.kind() == EngineKind::IOS8),
          rules_(ios8_ ? kIOS8NumberRules : kDataNumberRules), caller_(callerText), found_(engine.result.get()) {}

    void run() {
        LogBatch lines;
        try {
            start();
            Text current = caller_;
            for (;;) {
                const Next n = numberToResult(current);
                if (n == Next::Restart) {
                    current = number_;
                    continue;
                }
                break;
            }
            endSteps();
        } catch (const std::exception& ex) {
            NSLog("RVN error = %@", ex);
            e_.dataString = Text();
            e_.dateCheck = Text("");
        }
        finish();
    }

private:
    // ------------------------------------------------------------ helpers

    const Text& domain() const { return settings().appDomain(); }

    bool attached() const { return e_.viewisok; }

    int dataConnectionType() const { return send<int>(tm_, "dataConnectionType"); }

    // The run's log lines go out together up to each point where it waits
    // (a pause, the network, the main thread), so that a lookup does not pay
    // a write per line, and none waits unwritten. The display operations on
    // the main thread do the same with theirs.
    static void flushLines() { LogBatch::flushThisThread(); }
    static void pause(double seconds) {
        flushLines();
        sleepFor(seconds);
    }
    static void mainThread(std::function<void()> task, bool wait) {
        flushLines();
        performOnMain(
            [task = std::move(task)] {
                LogBatch lines;
                task();
            },
            wait);
    }

    void onMain(void (LookupEngine::*op)(const Text&), const Text& text, bool wait) {
        Ref<LookupEngine> self(&e_);
        mainThread([self, op, text] { (self.get()->*op)(text); }, wait);
    }
    void display(const Text& t, bool wait) { onMain(&LookupEngine::SetDisplay, t, wait); }
    void displayName(const Text& t, bool wait) { onMain(&LookupEngine::SetDisplayName, t, wait); }
    void displayLine2(const Text& t, bool wait) { onMain(&LookupEngine::SetDisplayLine2, t, wait); }
    void alternateName(const Text& t, bool wait) { onMain(&LookupEngine::SetAlternateName, t, wait); }
    void info(const Text& t, bool wait) {
        Ref<LookupEngine> self(&e_);
        mainThread([self, t] { self->SetInfo(t); }, wait);
    }

    // The attached view is, or holds, the off-screen hand-over view: the
    // answer the main thread took when it attached the view (this worker
    // must not walk a view tree the main thread is changing).
    bool holdsHandOverView() const { return e_.testViewHoldsHandOver && e_.testView.load(); }

    Text cleaned(const Text& t) const { return Trim(formatIdentificationNumber(t, rules_), rules_); }

    // Texts by language: exact "sv_SE", else one holding "NO", then "DK".
    const char* byLanguage(const Text& lang, const char* sv, const char* no, const char* dk, const char* en) const {
        if (lang == Text("sv_SE")) return sv;
        if (e_.containsSubstring(lang, "NO")) return no;
        if (e_.containsSubstring(lang, "DK")) return dk;
        return en;
    }

    // ------------------------------------------------------------ steps

    void start() {
        NSLog("rvn: start");
        if (ios8_) NSLog("rvn: start3");
        CFPreferencesAppSynchronize(domain());
        if (ios8_) NSLog("rvn: start4");
        pause(1.0);
        e_.RVNopen = false;
        found_.custom = Text();
        found_.org = Text();
        found_.town = Text();
        tm_ = telephonyManager();
    }

    // One pass from the caller's text to the end of the lookup; Restart goes
    // back to the number with what it now is.
    Next numberToResult(const Text& text) {
        if (takeNumber(text) == Next::End) return Next::End;
        readSettings();
        chooseCountries();
        const Text parserList = parserListForRun();
        if (parserList.isEmpty()) return Next::End;
        const Text testNumber = numberForms();
        return searchBlocks(parserList, testNumber);
    }

    // The number: the cleaned caller text, asked again twice while it is
    // none or too short. End for a number too short.
    Next takeNumber(const Text& text) {
        Text current = text;
        for (;;) {
            ++attempts_;
            number_ = cleaned(current);
            NSLog(ios8_ ? "RVN realNumber %@" : "RVN incomingnumber %@", number_);
            if (number_.isAbsent()) {
                if (attempts_ < 3) {
                    pause(0.5);
                    continue;
                }
                number_ = Text("");
                break;
            }
            if (number_.length() < 8) {
                if (attempts_ < 3) {
                    pause(0.5);
                    current = number_;
                    continue;
                }
                return Next::End;
            }
            break;
        }
        numberText_ = number_;
        if (const auto re = runPattern("(.+)\\*")) {
            auto m = re->match(number_);
            if (m && m->size() > 1 && (*m)[1].isPresent()) number_ = (*m)[1];
        }
        return Next::Go;
    }

    // The settings of this lookup, read once.
    void readSettings() {
        locale_ = currentLocaleIdentifier();
        udid_ = rawDeviceIdentifier();
        countrySetting_ = prefString("countrySetting", domain());
        if (CFPreferencesCopyAppValue("changed", domain())) {
            CFPreferencesSetAppValue("changed", std::nullopt, domain());
            CFPreferencesAppSynchronize(domain());
            e_.dataString = Text();
        }
        ask_ = prefString("SaveContact", domain()) != Text("0");
        onlyWifi_ = prefString("OnlyWifi", domain()) == Text("1");
        useCache_ = prefString("UseCache", domain()) != Text("0");
        const Text showAddress = prefString("ShowAddress", domain());
        showAddress_ = showAddress.isPresent() && showAddress != Text("0");
        keepDeviceIdentifier(udid_);
        cacheList_ = readCacheList(domain());
    }

    // The message language and the lookup country; a country other than the
    // last one drops the held parser list.
    void chooseCountries() {
        Text userCountry = locale_;
        if (countrySetting_.isPresent() && countrySetting_.length() > 4 &&
            !e_.containsSubstring(locale_, countrySetting_.substrFrom(3))) {
            userCountry = countrySetting_;
            NSLog("RVN: New countrySetting");
        }
        messageLanguage_ = userCountry;
        const Text numberCountry = GetCountryCode(number_, rules_);
        Text candidate = userCountry;
        if (presentAndNotEmpty(numberCountry)) {
            const bool usCa = e_.containsSubstring(userCountry, "US") && e_.containsSubstring(numberCountry, "CA");
            const bool caUs = e_.containsSubstring(userCountry, "CA") && e_.containsSubstring(numberCountry, "US");
            if (!usCa && !caUs) candidate = numberCountry;
        }
        lookupCountry_ = locale_;
        const Text old = e_.oldCountry.get();
        if (candidate == old) {
            if (presentAndNotEmpty(candidate)) lookupCountry_ = candidate;
        } else if (candidate.length() < 5 && old.length() < 5) {
            e_.oldCountry = candidate;
            e_.dataString = Text();
        } else if (candidate.substrFrom(3) != old.substrFrom(3)) {
            // Either identifier under 3 characters against one of 5 or more
            // raises here, for the guard around the whole run.
            lookupCountry_ = candidate;
            e_.oldCountry = candidate;
            e_.dataString = Text();
        }
        if (e_.dataString.get().isPresent() && e_.dataString.get().length() < 10) e_.dataString = Text();
        NSLog("RVN: Language : %@", lookupCountry_);
    }

    // The parser list: the one held, or the service's answer; empty for none.
    Text parserListForRun() {
        // Its values serve only the request, which a held list does not make.
        const ParserRequest request =
            e_.dataString.get().isPresent() ? ParserRequest{} : ParserRequest::make(e_, lookupCountry_, udid_, ask_);
        if (attached() && holdsHandOverView()) {
            NSLog("Sätter view");
            e_.outViewOk = true;
        }
        flushLines();
        const ParserListStep list = obtainParserList(
            e_, request,
            [this](const Text& url) {
                flushLines();
                return fetcher_.getDecodedStringfromURL(url, Text(), true);
            },
            [this](const Text& t) { info(t, false); });
        if (list.noResult) noResult_ = true;
        NSLog("RVN: searching");
        return e_.dataString.get();
    }

    // The number's national form and its area and number parts; answers the
    // number the blocks are checked against.
    Text numberForms() {
        national_ = ReplaceCountryNr(number_, rules_);
        areaPart_ = Text("");
        numberPart_ = Text("");
        if (const auto re = runPattern("^[0-9]{1,3}[^0-9]")) {
            auto m = re->match(national_.replaceAll("0 ", ""));
            if (m && !m->empty() && (*m)[0].isPresent()) {
                areaPart_ = (*m)[0];
                numberPart_ = national_.replaceAll(areaPart_, "");
            }
        }
        numberPart_ = ReplaceOthers(numberPart_, rules_);
        if (!areaPart_.isEmpty()) areaPart_ = ReplaceOthers(areaPart_, rules_);
        national_ = ReplaceOthers(national_, rules_);
        return national_.replaceAll("+", "");
    }

    // The list's blocks, one directory after the other, until one gives a
    // name or the list ends.
    Next searchBlocks(const Text& parserList, const Text& testNumber) {
        NSLog("RVN: Starting scanner");
        SourceBlocks blocks(parserList, showAddress_);
        const bool first = blocks.readFirstBlock();
        if (testNumber.isAbsent() || testNumber.length() < 5 || !first) return Next::End;
        found_.town = Text();
        found_.custom = Text();
        found_.org = Text();
        found_.adress = Text();
        found_.postal = Text();

        for (;;) {
            if (!blocks.readHeader()) {
                NSLog("RVN: Failed parser..");
                return Next::End;
            }
            const parserBlock& block = blocks.block();
            const Next ready = numberForBlock(block);
            if (ready != Next::Go) return ready;
            const Next asked = askBlock(blocks, block);
            if (asked != Next::Go) return asked;
        }
    }

    // The number made ready for one block's query, with the progress text
    // on the call screen. Go when the block is to be asked.
    Next numberForBlock(const parserBlock& block) {
        national_ = national_.replaceAll("-", "");
        if (national_.contains("#")) national_ = national_.substrFrom(national_.findLast("#").end());
        national_ = formatIdentificationNumber(national_, rules_);
        const Text testNumber = formatIdentificationNumber(national_, rules_);

        if (ios8_) {
            if (!testNumber.isEmpty())
                NSLog("RVN: ok nummer.. %@", testNumber);
            else
                NSLog("RVN: ej ok nummer..");
            NSLog("RVN: ok nummer..");
        } else {
            Scanner scan(testNumber);
            double ignored = 0;
            if (scan.scanDouble(&ignored)) {
                NSLog("RVN: ok nummer..");
            } else {
                // The call screen shows a text that is no number.
                NSLog("RVN: contact %@", testNumber);
                pause(0.7);
                if (attempts_ < 2) return Next::Restart;
                if (block.infoText.isPresent()) info(block.infoText, false);
                return Next::End;
            }
        }

        Text progress = format(
            byLanguage(messageLanguage_, "Söker via %@", "Søker %@", "Søger via %@", "Searching %@"),
            block.displayText);
        if (onlyWifi_ && attached() && dataConnectionType() != 5) progress = Text("");
        if (!progress.isEmpty()) display(progress, true);
        pause(0.3);

        if (national_.length() < 7) return Next::End;
        NSLog("RVN: a correct number..");
        if (presentAndNotEmpty(block.infoText) && attached()) info(block.infoText, true);

        national_ = national_.replaceAll("-", "");
        if (const auto re = runPattern("[0-9]+")) {
            auto m = re->match(national_.replaceAll("0 ", ""));
            if (m && !m->empty() && (*m)[0].isPresent()) national_ = (*m)[0];
        }
        if (national_.length() < 6) return Next::End;
        return Next::Go;
    }

    // One block's query: the hand-over and the cache first, then the
    // directory's page. Go on to the next block.
    Next askBlock(SourceBlocks& blocks, const parserBlock& block) {
        const Text url = blocks.requestURL(national_, areaPart_, numberPart_);
        const Text stopMarkers = blocks.stopMarkers();
        NSLog("RVN: Getstring");
        foundName_ = Text("");

        bool haveName = false;
        try {
            haveName = handOverAndCache();
        } catch (const std::exception& ex) {
            NSLog("RVN: Exception 3 %@", ex);
        }

        try {
            if (haveName) return result();
            if (onlyWifi_ && dataConnectionType() != 5) {
                NSLog("RVN: Only Wifi");
                return Next::End;
            }
            flushLines();
            const Text page = fetcher_.getStringfromURL(url, stopMarkers, true, block.requestTemplate);
            const Text before = foundName_;
            const BlockResult got = blocks.treatPage(page, found_);
            if (got.pageEmpty) {
                if (blocks.isLastBlock()) return emptyLastPage();
            } else if (!got.noEntry) {
                // A name taken from a short cache record stays unless the
                // page gives one (a vCard page always decides).
                foundName_ = (got.foundName.isEmpty() && !page.contains("BEGIN:")) ? before : got.foundName;
                if (foundName_.isEmpty() && attached()) interimDisplay();
                if (!foundName_.isEmpty()) return result();
            }
            if (!blocks.readNextBlock()) return noNameAfterLast();
            NSLog("Omscan");
            return Next::Go;
        } catch (const std::exception& ex) {
            NSLog("Fångat fel2 %@", ex);
            return Next::End;
        }
    }

    // The hand-over read and the cache scan; true when the lookup has its name.
    bool handOverAndCache() {
        if (!useCache_ && attached() && holdsHandOverView()) {
            e_.outViewOk = true;
            const Text handed = prefString("lastName", domain());
            if (handed.isPresent()) {
                foundName_ = handed;
                fromCache_ = true;
                return true;
            }
        }
        if (!useCache_) return false;
        const CacheScan scan = scanCache(e_, found_, cacheList_, number_, showAddress_);
        if (scan.hit) {
            fromCache_ = true;
            foundName_ = scan.name;
        }
        return scan.haveName;
    }

    void interimDisplay() {
        const Text town = found_.town, org = found_.org, custom = found_.custom;
        if (presentAndNotEmpty(town)) {
            pause(0.1);
            display(town, false);
            pause(0.1);
        }
        if (presentAndNotEmpty(org))
            alternateName(org, false);
        else if (presentAndNotEmpty(custom))
            alternateName(custom, false);
    }

    Next result() {
        NSLog("RVN: Name found!");
        if (useCache_) writeCacheRecord(found_, cacheList_, foundName_, number_, domain());
        const Text town = found_.town, postal = found_.postal, custom = found_.custom, org = found_.org;
        if (attached()) {
            Text under = numberText_;
            if (showAddress_ && presentAndNotEmpty(town))
                under = presentAndNotEmpty(postal) ? format("%@ %@", postal, town) : town;
            Text address = found_.adress.isPresent() ? found_.adress : Text("");
            while (address.contains("  ")) address = address.replaceAll("  ", " ");
            pause(0.1);
            displayName(foundName_, true);
            pause(0.1);
            display(under, true);
            pause(0.1);
            if (!e_.outViewOk || !tm_) pause(1.5);
            pause(0.1);
            displayName(foundName_, true);
            pause(0.1);
            display(under, true);
            pause(0.1);
            if (showAddress_ && !address.isEmpty()) displayLine2(address, true);
            pause(0.1);
            if (presentAndNotEmpty(custom)) alternateName(custom, true);
            if (presentAndNotEmpty(org)) alternateName(org, true);
        }
        found_.country = lookupCountry_;
        found_.phoneArea = areaPart_;
        found_.phoneNR = areaPart_.isEmpty() ? national_ : numberPart_;
        e_.RVNopen = false;
        if (!tm_ && !fromCache_) {
            NSLog("RVN: Save name");
            e_.SaveName(foundName_, number_);
            handedOver_ = true;
        }
        waitForTheCall();
        found_.firstName = foundName_;
        e_.result = found_;   // before the question, which asks about it
        flushLines();
        if (ask_ && tm_ && (!fromCache_ || e_.outViewOk)) e_.askToSaveContact(foundName_, messageLanguage_);
        e_.viewisok = false;
        return Next::End;
    }

    // Only the home-screen process has a manager whose answers can be yes.
    void waitForTheCall() {
        while (send<bool>(tm_, "incomingCallExists")) pause(2.0);
        bool wasInCall = false;
        for (;;) {
            NSLog("RVN: in call");
            wasInCall = false;
            if (!e_.outViewOk) pause(1.5);
            while (send<bool>(tm_, "inCall")) {
                wasInCall = true;
                pause(2.0);
            }
            if (!e_.outViewOk) pause(0.3);
            if (!send<bool>(tm_, "inCall")) break;
        }
        if (ask_) {
            if (attached() && !e_.outViewOk) pause(0.6);
            if (!e_.outViewOk) pause(0.8);
            if (wasInCall) pause(0.6);
            if (attached() && !e_.outViewOk) pause(0.5);
        }
    }

    // No name after the last block.
    Next noNameAfterLast() {
        const Text town = found_.town, custom = found_.custom, org = found_.org;
        if (town.isAbsent() && custom.isAbsent() && !tm_) {
            noResult_ = true;
            return Next::End;
        }
        // The texts are queued, not waited for, and the view is let go behind
        // them on the main thread, or they would find it detached. All of it
        // is for this run's view: a start that comes before the main thread
        // gets to it has attached a view of its own, which keeps its flag and
        // gets none of these texts.
        const unsigned long generation = e_.startGeneration;
        auto show = [&](void (LookupEngine::*op)(const Text&), const Text& text) {
            forThisView(generation, [op, text](LookupEngine& e) { (e.*op)(text); });
        };
        if (town.isAbsent() && custom.isAbsent()) {
            show(&LookupEngine::SetDisplay, byLanguage(messageLanguage_, "Numret kunde inte hittas!",
                                                       "Fant ikke noe nummer!", "Ingen information på dette nr!",
                                                       "No Match!"));
        } else {
            if (town.isPresent()) show(&LookupEngine::SetDisplay, town);
            if (custom.isPresent()) show(&LookupEngine::SetAlternateName, custom);
            if (org.isPresent()) show(&LookupEngine::SetAlternateName, org);
        }
        forThisView(generation, [](LookupEngine& e) { e.viewisok = false; });
        return Next::End;
    }

    // Queued for the main thread, not waited for; it runs only when no start
    // came after the run took `generation`.
    void forThisView(unsigned long generation, std::function<void(LookupEngine&)> task) {
        Ref<LookupEngine> self(&e_);
        mainThread(
            [self, generation, task] {
                if (self->startGeneration == generation) task(*self);
            },
            false);
    }

    // The last block's page was empty: the list is asked for anew next time.
    Next emptyLastPage() {
        e_.dataString = Text();
        NSLog("RVN: no match");
        const Text town = found_.town, custom = found_.custom;
        if (town.isPresent()) display(town, true);
        if (custom.isPresent()) alternateName(custom, true);
        const bool nothing = town.isAbsent() && custom.isAbsent();
        if (lookupCountry_ == Text("sv_SE")) {
            if (attached() && nothing) display("Nummret kunde inte hittas.", false);
        } else if (e_.containsSubstring(lookupCountry_, "NO")) {
            display("Fant ikke noe nummer!", true);
        } else if (e_.containsSubstring(lookupCountry_, "DK")) {
            display("Ingen information på dette nummer!", true);
        } else if (attached() && nothing) {
            display("No Match.", true);
        }
        return Next::End;
    }

    void endSteps() {
        NSLog("ending");
        // A run marked "no result" hands its number over without a name, so
        // that the home-screen process looks it up itself.
        if (!tm_ && !handedOver_ && noResult_ && !fromCache_) e_.SaveName(Text(), number_);
    }

    void finish() {
        e_.result = found_;
        // iOS 8 resets the banner line at every end, waiting for it.
        if (ios8_) {
            try {
                info(Text(""), true);
            } catch (const std::exception& ex) {
                NSLog("RVN error = %@", ex);
            }
        }
        NSLog("RVN: END");
        flushLines();
        e_.clearWorker();
    }

    LookupEngine& e_;
    const bool ios8_;
    const NumberRules& rules_;
    const Text caller_;
    htmlclass fetcher_;
    Ref<Object> tm_;
    int attempts_ = 0;
    Text number_, numberText_, messageLanguage_, lookupCountry_, national_, areaPart_, numberPart_;
    Text locale_, udid_, countrySetting_;
    Text foundName_{Text("")};
    bool ask_ = true, useCache_ = true, onlyWifi_ = false, showAddress_ = false;
    bool fromCache_ = false, noResult_ = false, handedOver_ = false;
    TextList cacheList_;
    // The run's own copy of the engine's result, handed over whole when a
    // name is found and when the run ends.
    LookupResult found_;
};

}  // namespace

void data::GetContact(const Text& callerText) { LookupRun(*this, callerText).run(); }

void parserIOS8::GetContact(const Text& callerText) { LookupRun(*this, callerText).run(); }

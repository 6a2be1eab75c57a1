// The lookup engine: one per phone process, owner of the one worker thread on
// which a lookup runs, and holder of everything the main thread (method
// replacements, display operations) shares with that worker. The two engine
// classes `data` and `parserIOS8` are this one implementation.
//
// Its fields come in groups by who writes them, each with its own rule (see
// the groups below). The class is defined over these files:
//   Engine.cpp         fields, worker, view attachment, text tests, GetFromCache, SaveName
//   LookupRun.cpp      StartSearchThread and the lookup run (GetContact)
//   Presenter.cpp      the iOS 5-7 display operations and the banner (SetInfo)
//   PresenterIOS8.cpp  the iOS 8 display operations (parserIOS8)
//   Question.cpp       the add-to-contacts question, saveContact and the app launch
//   ParserRequest.cpp, SourceBlocks.cpp, Cache.cpp: the run's steps on the engine
#pragma once

#include "Shared.h"
#include "SourceBlocks.h"
#include "common/Records.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Thread.h"
#include "platform/objc/Runtime.h"

#include <atomic>
#include <functional>

enum class EngineKind { Data, IOS8 };

// The fields of the last result, as one value: what a directory page, a
// cached record or a vCard gave (BlockFields), and the number parts and
// name the run settled on.
struct LookupResult : BlockFields {
    Text firstName;       // found name ("first||last")
    Text phoneNR;         // number part without the area code
    Text phoneArea;       // area code
    Text country{Text("")};   // lookup country (a locale identifier)
};

// An object of the object model, so that it can be an alert's delegate.
class LookupEngine : public Object {
public:
    OBJC_CLASS(LookupEngine, Object)
    LookupEngine(const LookupEngine&) = delete;
    LookupEngine& operator=(const LookupEngine&) = delete;

    EngineKind kind() const { return kind_; }

    // --- The call view. Attached, moved and detached on the main thread (the
    // start, SetView, StoppViewUpdate, which a dealloc may also run); the
    // worker reads it and writes only viewisok (cleared after a result) and
    // outViewOk (set when the view holds the hand-over view). Each field is
    // an atomic or a zeroing weak reference.
    WeakRef<Object> testView;   // the attached call view (not owned); see attachView
    // Whether the attached view is, or holds, the off-screen hand-over view
    // (tag 888). Views are main-thread objects, so this is decided where the
    // view is attached, and the worker reads the answer.
    std::atomic<bool> testViewHoldsHandOver{false};
    // Counts lookup starts: a release that a run queued for the main thread
    // lets go of the view only when no start came after it.
    std::atomic<unsigned long> startGeneration{0};
    std::atomic<bool> viewisok{false};
    std::atomic<bool> smsViewOk{false};
    std::atomic<bool> outViewOk{false};
    WeakRef<Object> sheet;      // the alert's top bar of the last start, or none
    std::atomic<bool> locked{false};     // taken at each start
    std::atomic<bool> password{false};

    // --- The last result. Written by the worker in one piece (the run works
    // on its own copy and hands it over), read by the main thread
    // (saveContact): one value under one guard.
    Shared<LookupResult> result;

    // --- The list cache. The accepted parser list and the country it was
    // asked for, kept from one lookup to the next; read and written by the
    // worker (and by nobody while a lookup runs).
    Shared<Text> dataString;
    Shared<Text> oldCountry{Text("-----")};

    // --- The run's marks: written by the worker, read by nobody.
    std::atomic<bool> RVNopen{false};
    Shared<Text> dateCheck;     // "" after a lookup ended by an exception

    // --- The main thread's own: the display operations and the question.
    Ref<Object> imageView;       // the directory logo, once made
    Ref<Object> alertQuestion;   // the add-to-contacts question on screen
    Text info;                   // never written; SetInfo() shows it

    // --- Written by nobody after creation.
    const int numberOfProcesses = -1;
    const bool bQuestion = false;
    const Text phone{Text("")};
    const int changeCount = 0;

    // The worker ("myThread"). startWorker runs `body` on the engine's worker
    // unless a lookup runs there; the body's last step is clearWorker().
    bool hasWorker() const;
    bool startWorker(std::function<void()> body);
    void clearWorker();
    void killThread();          // a cancel request nothing looks at
    bool cancelRequested() const;

    // The lookup start, on the main thread: attaches the view and starts the
    // worker unless one runs (then only the view moves). Always answers "".
    Text StartSearchThread(Object* view, Object* secondView, Object* sheet, const Text& callerText);
    // The lookup run, on the worker; its last step clears the worker.
    virtual void GetContact(const Text& callerText) = 0;

    void SetView(Object* view);
    // Points testView at the view (main thread), with its hand-over answer.
    void attachView(Object* view);
    void StoppViewUpdate(const Text& ignored);

    // Case-sensitive containment; an absent text contains everything, an
    // empty part is never found in a present text.
    bool containsSubstring(const Text& text, const Text& part) const;
    // True when any of the "|"-separated groups is contained.
    bool containsSubstrings(const Text& text, const Text& groups) const;
    // The value after "name=" up to the next ";" (absent when name= is missing).
    Text getParam(const Text& text, const Text& name) const;

    // The cached name for a number exactly as the phone shows it, "" when none.
    Text GetFromCache(const Text& number) const;
    // The hand-over keys for the home-screen process; no name removes lastName.
    void SaveName(const Text& name, const Text& number) const;

    // --- display operations and question ---
    // The call-screen display operations, run on the main thread. These are
    // the iOS 5-7 forms; parserIOS8 overrides them. Each reads the attached
    // view afresh through testView, so a freed view is never written to, and
    // catches its own failures.
    virtual void SetDisplayName(const Text& name);
    virtual void SetDisplay(const Text& text);
    virtual void SetDisplayLine2(const Text& text);
    virtual void SetAlternateName(const Text& text);
    // A new banner label in the lookup overlay (tag 999); the markers "***",
    // "**" and "--" in the text move and size it.
    void SetInfo(const Text& text);
    // SetInfo(info) when info is set.
    void SetInfo();
    // The main screen's height in points.
    double GetScreenHeight() const;

    // The add-to-contacts question. The run calls this on its worker; the
    // alert is built and shown on the main thread (queued, not waited for),
    // after closing a question still held in alertQuestion.
    void askToSaveContact(const Text& foundName, const Text& messageLanguage);
    struct QuestionTexts {
        Text message, yes, no;
    };
    // The message (with the found name, "||" shown as one space) and the two
    // button texts in the message language.
    QuestionTexts questionTexts(const Text& foundName, const Text& messageLanguage) const;
    void ShowAlert(id alert);
    // The question's delegate callback ("alertView:clickedButtonAtIndex:"):
    // 0 is yes (save and open the app), anything else no.
    void alertViewClickedButtonAtIndex(id alert, long index);
    void saveContact(id alert);
    void LaunchRingvane(const Text& record);
    // Opens the launch URL for the record.
    void startTheBackgroundJob(const Text& record);

    // The result fields that make the contact record, in record order.
    using ContactFields = ::contactRecord::Fields;
    static Text contactRecord(const ContactFields& f) { return ::contactRecord::compose(f); }
    // The result fields as they stand now.
    ContactFields resultFields() const;
    // The contact the question on screen asks about, taken when it was
    // asked: a lookup that runs before the answer changes the result, not
    // what a yes sends. The main thread's own, set and cleared there.
    struct AskedContact {
        Ref<Object> alert;
        ContactFields fields;
    };
    AskedContact askedContact;
    // "rvn://" + record, percent-escaped as UTF-8.
    static Text launchUrl(const Text& record);

protected:
    // Writes the text, "||" shown as one space, with `selector` to the
    // attached view while it may be written; answers that view, or none.
    Ref<Object> writeToView(SEL selector, const Text& text);
    // Where the banner goes and its background colour.
    virtual Ref<Object> infoOverlay(const Ref<Object>& view) const;
    virtual Ref<Object> infoBackground() const;
    // The superview `levels` times over (none past the top).
    static Ref<Object> ancestor(Ref<Object> view, int levels);

public:
    // --- end display operations and question ---

protected:
    explicit LookupEngine(EngineKind kind);
    ~LookupEngine() override;

private:
    const EngineKind kind_;
    SerialWorker worker_;
};

// The device-lock and passcode tests: every lookup runs as on an unlocked
// device without a passcode.
bool isLocked();
bool isPasswordProteted();

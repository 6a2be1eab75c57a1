#include "library/data.h"
#include "library/parserIOS8.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/ui/UIKit.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

LookupEngine::ContactFields annLee() {
    LookupEngine::ContactFields f;
    f.phoneNR = "123456";
    f.country = "sv_SE";
    f.phoneArea = "8";
    f.firstName = "Ann||Lee";
    f.adress = "Main Street 1";
    f.town = "Springfield";
    // An empty postal code and an absent org both end up as an empty field in the record.
    f.postal = Text("");
    return f;   // org absent
}

TEST(ContactRecord, Fields) {
    struct Case {
        const char* what;
        LookupEngine::ContactFields fields;
        const char* record;
    };
    LookupEngine::ContactFields nameOnly;
    nameOnly.phoneNR = "123456";
    nameOnly.country = "sv_SE";
    nameOnly.firstName = "Ann||Lee";
    LookupEngine::ContactFields dotted = annLee();
    dotted.org = "A. B";
    LookupEngine::ContactFields nullish = annLee();
    // "(null)" is what formatting an absent object yields, so the record drops it even in the
    // middle of a field: the town becomes "Springfield".
    nullish.town = "Spring(null)field";
    nullish.phoneNR = "12 34";
    // A record has eight fields and therefore seven dots, even with nothing filled in. Spaces in
    // the address and org become slashes and a dot inside a field becomes %2E, so "A. B" turns
    // into "A%2E/B" and the field count stays right. The phone number keeps its spaces.
    const Case cases[] = {
        {"full", annLee(), "123456.sv_SE.8.Ann||Lee.Main/Street/1.Springfield.."},
        {"name only", nameOnly, "123456.sv_SE..Ann||Lee...."},
        {"dot in a field", dotted, "123456.sv_SE.8.Ann||Lee.Main/Street/1.Springfield..A%2E/B"},
        {"(null) inside a field, spaces kept in the number", nullish,
         "12 34.sv_SE.8.Ann||Lee.Main/Street/1.Springfield.."},
        {"nothing at all", LookupEngine::ContactFields{}, "......."},
    };
    for (const Case& c : cases) EXPECT_EQ(LookupEngine::contactRecord(c.fields).utf8(), c.record) << c.what;
}

TEST(ContactRecord, LaunchUrlEscapesAsUtf8) {
    LookupEngine::ContactFields f = annLee();
    // Letters outside ASCII are escaped byte by byte in UTF-8, so ä becomes %C3%A4. The bar
    // becomes %7C, while the record's dots and slashes stay as they are.
    f.town = "Växjö";
    EXPECT_EQ(LookupEngine::launchUrl(LookupEngine::contactRecord(f)).utf8(),
              "rvn://123456.sv_SE.8.Ann%7C%7CLee.Main/Street/1.V%C3%A4xj%C3%B6..");
}

class Question : public ::testing::Test {
protected:
    void SetUp() override {
        UIApplication::clearOpenedURLs();
        // Notes for each alert whether it was shown on the main thread. The handler captures the
        // fixture, so TearDown has to remove it before the fixture is gone.
        UIAlertView::setAlertShownHandler([this](const Ref<UIAlertView>&) { shownOnMain.push_back(isMainThread()); });
        LookupResult r;
        r.phoneNR = Text("123456");
        r.country = Text("sv_SE");
        r.phoneArea = Text("8");
        r.firstName = Text("Ann||Lee");
        r.adress = Text("Main Street 1");
        r.town = Text("Växjö");
        engine->result = r;
    }
    void TearDown() override {
        UIAlertView::setAlertShownHandler(nullptr);
        // Alerts outlive the engine's test, so open ones are dismissed here. Pumping afterwards
        // runs work that is still queued and would otherwise reach the next test.
        for (const Ref<UIAlertView>& a : UIAlertView::visibleAlerts())
            send<void>(a, "dismissWithClickedButtonIndex:animated:", 0L, false);
        pumpMainLoop();
        UIApplication::clearOpenedURLs();
    }

    // The run asks from its worker thread and does not wait.
    void askFromWorker(const Text& name, const Text& language) {
        std::thread worker([&] { engine->askToSaveContact(name, language); });
        // The main loop does not run during the join. If askToSaveContact waited for the main
        // thread, the test would hang here.
        worker.join();
    }

    // Asks as the run does and lets the main loop show it: the one question on screen.
    Ref<UIAlertView> shownQuestion(const Text& name, const Text& language) {
        askFromWorker(name, language);
        pumpMainLoop();
        auto alerts = UIAlertView::visibleAlerts();
        EXPECT_EQ(alerts.size(), 1u);
        // The expectation above does not stop the function, so the empty case needs its own answer
        // before back() is called.
        return alerts.empty() ? Ref<UIAlertView>() : alerts.back();
    }

    std::vector<bool> shownOnMain;
    Ref<data> engine = makeObject<data>();
};

TEST_F(Question, TextsByMessageLanguage) {
    struct Case {
        const char* language;
        const char* message;
        const char* yes;
        const char* no;
    };
    // The full code decides, not the language part: sv_FI gets the English question, like en_US.
    // The Swedish question keeps the English buttons.
    const Case cases[] = {
        {"en_US", "Do you want to add Ann Lee to your contacts?", "Yes", "No"},
        {"sv_FI", "Do you want to add Ann Lee to your contacts?", "Yes", "No"},
        {"sv_SE", "Vill du lägga till Ann Lee i dina kontakter?", "Yes", "No"},
        {"nb_NO", "Vil du legge til Ann Lee i dine kontakter?", "Ja", "Nei"},
        {"da_DK", "Vil du tilføje Ann Lee til dine kontakter?", "Ja", "Nej"},
    };
    for (const Case& c : cases) {
        const auto q = engine->questionTexts("Ann||Lee", c.language);
        EXPECT_EQ(q.message.utf8(), c.message) << c.language;
        EXPECT_EQ(q.yes.utf8(), c.yes) << c.language;
        EXPECT_EQ(q.no.utf8(), c.no) << c.language;
    }
}

TEST_F(Question, YesOpensTheAppWithTheRecord) {
    askFromWorker("Ann||Lee", "sv_SE");
    EXPECT_TRUE(UIAlertView::visibleAlerts().empty());   // nothing built off the main thread
    pumpMainLoop();
    auto alerts = UIAlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    // One entry means that the alert was shown once, and true that it happened on the main thread.
    EXPECT_EQ(shownOnMain, std::vector<bool>{true});
    const Ref<UIAlertView> alert = alerts[0];
    EXPECT_TRUE(engine->alertQuestion == Ref<Object>(alert));
    EXPECT_EQ(send<Text>(alert, "title"), Text("Ringvane?"));
    EXPECT_EQ(send<Text>(alert, "message"), Text("Vill du lägga till Ann Lee i dina kontakter?"));
    EXPECT_EQ(send<long>(alert, "numberOfButtons"), 2);
    EXPECT_EQ(send<Text>(alert, "buttonTitleAtIndex:", 0L), Text("Yes"));
    EXPECT_EQ(send<Text>(alert, "buttonTitleAtIndex:", 1L), Text("No"));
    // The button tap reaches the engine through the delegate, so without it an answer would have
    // no effect.
    EXPECT_TRUE(send<Ref<Object>>(alert, "delegate") == Ref<Object>(engine));

    LogCapture log;
    // Button 0 is the yes. The tap runs the whole path from the stored contact through the record
    // to the opened address.
    alert->tapButton(0);
    EXPECT_EQ(UIApplication::openedURLs(),
              std::vector<Text>{Text("rvn://123456.sv_SE.8.Ann%7C%7CLee.Main/Street/1.V%C3%A4xj%C3%B6..")});
    // The engine lets go of the alert once it has been answered.
    EXPECT_FALSE(engine->alertQuestion.get());
    EXPECT_TRUE(UIAlertView::visibleAlerts().empty());
    EXPECT_TRUE(log.contains("RVN: Save Contact"));
    EXPECT_TRUE(log.contains("start app 123456.sv_SE.8.Ann||Lee.Main/Street/1.Växjö.."));
    EXPECT_TRUE(log.contains("started app 123456.sv_SE.8.Ann||Lee.Main/Street/1.Växjö.."));
}

TEST_F(Question, NoOpensNothing) {
    // The iOS 8 engine takes the same path, and it is given no result here because a no does not
    // send one.
    Ref<parserIOS8> ios8 = makeObject<parserIOS8>();
    ios8->askToSaveContact("Ann||Lee", "en_US");
    pumpMainLoop();
    auto alerts = UIAlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(send<Text>(alerts[0], "message"), Text("Do you want to add Ann Lee to your contacts?"));
    LogCapture log;
    alerts[0]->tapButton(1);
    EXPECT_TRUE(log.contains("RVN NOOO"));
    EXPECT_TRUE(UIApplication::openedURLs().empty());
    EXPECT_FALSE(ios8->alertQuestion.get());
}

TEST_F(Question, ASecondQuestionReplacesTheFirst) {
    const Ref<UIAlertView> first = shownQuestion("Ann||Lee", "nb_NO");
    ASSERT_TRUE(first);
    // The result is read, changed and assigned back as a whole, so the fields other than the name
    // stay the same.
    LookupResult bo = engine->result.get();
    bo.firstName = Text("Bo");
    engine->result = bo;
    const Ref<UIAlertView> second = shownQuestion("Bo", "da_DK");
    ASSERT_TRUE(second);
    EXPECT_FALSE(second == first);
    // Asking again closes the open question, so two of them never compete for an answer in this
    // test.
    EXPECT_FALSE(send<bool>(first, "isVisible"));
    EXPECT_EQ(send<Text>(second, "message"), Text("Vil du tilføje Bo til dine kontakter?"));
    // The first one went without an answer.
    EXPECT_TRUE(UIApplication::openedURLs().empty());
    second->tapButton(0);
    EXPECT_EQ(UIApplication::openedURLs().size(), 1u);
    EXPECT_TRUE(UIApplication::openedURLs()[0].contains(".Bo."));
}

// The question stays open while the next call's lookup leaves its result in
// the engine: a yes sends the caller it asked about.
TEST_F(Question, YesSendsTheContactItAskedAbout) {
    const Ref<UIAlertView> question = shownQuestion("Ann||Lee", "en_US");
    ASSERT_TRUE(question);
    LookupResult next = engine->result.get();
    // The number, area, name, address and town all change, so a yes that read the engine's current
    // result would give a different address.
    next.phoneNR = Text("7654321");
    next.phoneArea = Text("31");
    next.firstName = Text("Bo||Ek");
    next.adress = Text("Gata 2");
    next.town = Text("Lund");
    engine->result = next;
    question->tapButton(0);
    EXPECT_EQ(UIApplication::openedURLs(),
              std::vector<Text>{Text("rvn://123456.sv_SE.8.Ann%7C%7CLee.Main/Street/1.V%C3%A4xj%C3%B6..")});
    EXPECT_FALSE(engine->askedContact.alert);   // answered: nothing kept
}

TEST_F(Question, FailuresInTheLaunchAreCaught) {
    // A refused URL: nothing reported, the launch still counts as done.
    UIApplication::setOpenURLHandler([](const Text&) { return false; });
    LogCapture log;
    // The record has its full seven dots, and none of its characters need escaping.
    engine->LaunchRingvane("1.sv_SE..A....");
    // The address is recorded although the handler turned it down.
    EXPECT_EQ(UIApplication::openedURLs(), std::vector<Text>{Text("rvn://1.sv_SE..A....")});
    EXPECT_TRUE(log.contains("started app 1.sv_SE..A...."));
    // A failure while opening ends in LaunchRingvane's handler.
    UIApplication::setOpenURLHandler([](const Text&) -> bool { throw Exception("Boom", "handler failed"); });
    // The exception must end inside this call, or the test would not reach the next line.
    engine->LaunchRingvane("x");
    EXPECT_TRUE(log.containsPart("RVN:ErorrL = "));
    // TearDown does not reset this handler, so it is removed here to keep later tests from running
    // into the exception.
    UIApplication::setOpenURLHandler(nullptr);
}

}  // namespace

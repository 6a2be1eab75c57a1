// The manual search, on its worker: the number from the search bar, the
// settings of its country, the source list's two stages, and the contact
// found offered for saving. The worker touches no view: it asks the main
// thread for every change and for the search bar's text.
#include "app/Hello_SOAPViewController.h"
#include "app/SourceList.h"
#include "app/TextOperations.h"
#include "app/htmlclass.h"
#include "common/PageReader.h"
#include "common/Settings.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/prefs/Preferences.h"
#include "platform/ui/BundleInfo.h"
#include "platform/ui/MessageBubble.h"

namespace {

Hello_SOAPViewController* me(id self) { return static_cast<Hello_SOAPViewController*>(self); }

// So that the next search asks for the settings again.
void forgetSettingsDate() { NSUserDefaults::standardUserDefaults().setObject(PlistValue(Text::empty()), "urldate"); }

void showBubble(const Text& message) {
    performOnMain([message] { send<Ref<Object>>(MessageBubble::cls(), "showMessage:", message); }, false);
}

Text localizedWithTail(const char* key, const Text& tail) {
    Text text = NSLocalizedString(key, Text::empty());
    return tail.isPresent() ? text + " " + tail : text;
}

// An error before the second stage says that nothing was found; a later one
// is only logged.
void searchFailed(bool inSecondPart, const Text& error, const Text& searchText) {
    forgetSettingsDate();
    if (inSecondPart) {
        NSLog("error2 %@", error);
    } else {
        NSLog("error %@", error);
        showBubble(localizedWithTail("No match for", searchText));
    }
}

}  // namespace

void Hello_SOAPViewController::startSearch(id self, SEL) {
    // The search's lines go out together up to each point where it waits
    // (the main thread, the network, a pause), a write each time.
    LogBatch lines;
    Ref<Object> keep(self);
    Hello_SOAPViewController* screen = me(self);

    SearchIO io;
    io.fetch = [](const Text& url, const Text& stopMarkers) {
        return htmlclass(ErrorAnswers::NoPage).getStringfromURL(url, stopMarkers, true);
    };
    io.showProgress = [screen](const Text& progress) {
        performOnMain([screen, &progress] { send<void>(screen->greeting_, "setText:", progress); }, true);
    };
    io.appendRow = [keep](const Text& row) {
        performOnMain([keep, row] { me(keep.get())->rows().push_back(row); }, false);
    };

    Text searchText;
    bool inSecondPart = false;
    try {
        performOnMain(
            [screen, &searchText] {
                send<void>(screen->greeting_, "setText:", Text::empty());
                send<void>(send<Ref<Object>>(screen, "navigationItem"), "setTitle:", "Ringvane");
                searchText = send<Text>(screen->search_, "text");
            },
            true);
        vCardParser card;
        // Hand-overs that arrive now wait for the end, so these stay the search's.
        GivenDetails given = screen->givenDetails();

        if (searchText.contains("+") && screen->inCountryValue().isAbsent()) {
            Text country = GetCountryCode(searchText);
            if (country.isPresent()) {
                screen->setInCountryValue(country);
                screen->setCountryNameValue(GetCountry(country));
            }
        }
        send<void>(self, "getSettings");

        Text sourceList = NSUserDefaults::standardUserDefaults().stringForKey("urlstring");
        Text countryName = screen->countryNameValue();
        io.showProgress(countryName);
        NumberForms number = NumberForms::of(searchText);
        std::vector<Text> records = sourceList.split(";!");

        // A given name needs no source: the contact is built from it.
        if (!given.hasName() && !records.empty() && records[0] == "http") {
            forgetSettingsDate();
            showBubble(records.size() > 1
                           ? records[1]
                           : localizedWithTail("Please add a source from settings for", countryName));
        } else {
            if (sourceList.isPresent() && !given.hasName()) {
                SecondStage stage = FirstStage(sourceList, number, io).run();
                inSecondPart = true;
                runSecondStage(stage, number, countryName, screen->showLinks(), settings().iconDirectoryApiHost(),
                               io, card);
            }
            inSecondPart = true;
            completeCard(card, number.key, countryName, given);
            NSLog("RVN: Vcard name: %@", card.name());
            screen->clearGivenDetails();
            if (card.name().isEmpty() && card.lastName().isEmpty()) {
                forgetSettingsDate();
                showBubble(localizedWithTail("No match for", searchText));
            } else {
                performOnMain([screen, &card] { send<void>(screen, "addContact:", card); }, true);
                NSLog("after addContact 1");
            }
        }
    } catch (const std::exception& e) {
        searchFailed(inSecondPart, Text(describeException(e)), searchText);
    } catch (...) {
        // Whatever it was, the end steps must run or no search could start again.
        searchFailed(inSecondPart, Text("unknown exception"), searchText);
    }

    performOnMain(
        [keep] {
            Hello_SOAPViewController* s = me(keep.get());
            s->setShowLinks(true);
            send<void>(s->tblView_, "reloadData");
            send<void>(s->active_, "stopAnimating");
            send<void>(s->viewThink_, "setHidden:", true);
            s->finishSearch();
        },
        false);
}

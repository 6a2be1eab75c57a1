// The add-to-contacts question after a call, its answer, the contact record
// and the launch of the app with it.
#include "Engine.h"

#include "platform/foundation/Escapes.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIKit.h"

#include <mutex>

namespace {

void alertViewClickedButtonAtIndex(id self, SEL, id alert, long index) {
    static_cast<LookupEngine*>(self)->alertViewClickedButtonAtIndex(alert, index);
}

// The alert finds its answer by message on its delegate, the engine.
void registerDelegateMethod() {
    static std::once_flag once;
    std::call_once(once, [] {
        LookupEngine::cls()->addMethod("alertView:clickedButtonAtIndex:", &alertViewClickedButtonAtIndex);
    });
}

}  // namespace

LookupEngine::QuestionTexts LookupEngine::questionTexts(const Text& foundName, const Text& messageLanguage) const {
    const Text name = foundName.replaceAll("||", " ");
    // Each test that holds overrides the choice before it.
    QuestionTexts q{format("Do you want to add %@ to your contacts?", name), "Yes", "No"};
    if (messageLanguage == Text("sv_SE")) q = {format("Vill du lägga till %@ i dina kontakter?", name), "Yes", "No"};
    if (containsSubstring(messageLanguage, "NO")) q = {format("Vil du legge til %@ i dine kontakter?", name), "Ja", "Nei"};
    if (containsSubstring(messageLanguage, "DK")) q = {format("Vil du tilføje %@ til dine kontakter?", name), "Ja", "Nej"};
    return q;
}

LookupEngine::ContactFields LookupEngine::resultFields() const {
    const LookupResult r = result.get();
    return {r.phoneNR, r.country, r.phoneArea, r.firstName, r.adress, r.town, r.postal, r.org};
}

void LookupEngine::askToSaveContact(const Text& foundName, const Text& messageLanguage) {
    const QuestionTexts q = questionTexts(foundName, messageLanguage);
    // The run has just left this caller's result in the fields.
    const ContactFields asked = resultFields();
    Ref<LookupEngine> self(this);
    // Alerts are UI objects: everything from closing the old question to
    // showing the new one happens on the main thread.
    performOnMain(
        [self, q, asked] {
            if (Ref<Object> old = self->alertQuestion) {
                self->alertQuestion = Ref<Object>();
                self->askedContact = AskedContact{};
                send<void>(old, "dismissWithClickedButtonIndex:animated:", 0L, false);
            }
            registerDelegateMethod();
            // Yes is the cancel button (index 0), no the other one (index 1).
            Ref<Object> alert = makeObject<UIAlertView>(Text("Ringvane?"), q.message, self.get(), q.yes,
                                                        std::vector<Text>{q.no});
            self->ShowAlert(alert.get());
            self->alertQuestion = alert;
            self->askedContact = AskedContact{alert, asked};
        },
        false);
}

void LookupEngine::ShowAlert(id alert) { send<void>(alert, "show"); }

void LookupEngine::alertViewClickedButtonAtIndex(id alert, long index) {
    try {
        // The alert stays alive for the answer even after we let go of it.
        Ref<Object> answered(alert);
        alertQuestion = Ref<Object>();
        if (index != 0) {
            NSLog("RVN NOOO");
        } else {
            saveContact(alert);
        }
    } catch (const std::exception& e) {
        NSLog("RVN alertView error = %@", e);
    }
    if (askedContact.alert.get() == alert) askedContact = AskedContact{};
}

void LookupEngine::saveContact(id alert) {
    NSLog("RVN: Save Contact");
    // The fields asked about with this question; without one, the latest.
    const AskedContact& asked = askedContact;
    const Text record = contactRecord(asked.alert && asked.alert.get() == alert ? asked.fields : resultFields());
    LaunchRingvane(record);
}

void LookupEngine::LaunchRingvane(const Text& record) {
    try {
        startTheBackgroundJob(record);
    } catch (const std::exception& e) {
        NSLog("RVN:ErorrL = %@", e);
    }
}

void LookupEngine::startTheBackgroundJob(const Text& record) {
    NSLog("start app %@", record);
    Ref<Object> url = send<Ref<Object>>(NSURL::cls(), "URLWithString:", launchUrl(record));
    Ref<Object> app = send<Ref<Object>>(UIApplication::cls(), "sharedApplication");
    // Whether an app took the URL is not our concern.
    (void)send<bool>(app, "openURL:", url);
    NSLog("started app %@", record);
}

Text LookupEngine::launchUrl(const Text& record) { return percentEscapeLegalURL(format("rvn://%@", record)); }

// The app's screens under test: the app's own bundle folder (its interface
// files and images) as the main bundle, every class known by name, and an
// address book file of the test's own, the app authorized to read it.
#pragma once

#include "app/AppClasses.h"
#include "platform/addressbook/AddressBook.h"
#include "platform/device/Device.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/RunLoop.h"
#include "platform/prefs/Preferences.h"
#include "platform/prefs/PropertyList.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIClasses.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/UIScreen.h"

#include "support/ShownInNavigation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

class AppBundle : public ::testing::Test {
protected:
    void SetUp() override {
        registerUIClasses();
        registerAddressBookClasses();
        registerAppClasses();
        NSBundle::setMainBundlePath(Text(RINGVANE_SOURCE_DIR "/app/RingvaneApp.app"));
        setSystemVersion(Text("7.1.2"));
        const std::string path = deviceHomePath() + "/ab-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".sqlite";
        std::filesystem::remove(path);
        ABAddressBook::useStoreAt(path);
        ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
        dismissAlerts();
        clearUserDefaults();
    }
    void TearDown() override {
        // Animations still running end here, so nothing outlives the test.
        advanceClock(1000);
        pumpMainLoop();
        // An alert a request showed late would stand over the next test's.
        dismissAlerts();
        NSBundle::setMainBundlePath(Text());
        clearUserDefaults();
    }

    static void dismissAlerts() {
        for (const Ref<UIAlertView>& alert : UIAlertView::visibleAlerts()) alert->tapButton(0);
        pumpMainLoop();
    }

    // Every key of the user defaults' domain goes, from the file too: the
    // library in another process reads the same file, and the next test
    // would otherwise start with this one's country, dates and lists.
    static void clearUserDefaults() {
        const Text domain = standardUserDefaultsDomain();
        if (domain.isAbsent() || domain.utf8().empty()) return;
        NSUserDefaults& d = NSUserDefaults::standardUserDefaults();
        d.synchronize();
        PreferenceStore::shared().flush();
        const PlistFileResult file =
            readPlistFile(PreferenceStore::shared().directory() + "/" + domain.utf8() + ".plist");
        if (file.status != PlistFileStatus::Ok || !file.value.dictionary()) return;
        for (const auto& entry : *file.value.dictionary()) d.removeObjectForKey(Text(entry.first));
        d.synchronize();
        PreferenceStore::shared().flush();
    }

    // Saves one person; an absent name part is left out.
    static void savePerson(const char* first, const char* last, std::initializer_list<const char*> phones) {
        Ref<ABPerson> p = ABPersonCreate();
        if (first) ABRecordSetValue(p, kABPersonFirstNameProperty, Text(first), nullptr);
        if (last) ABRecordSetValue(p, kABPersonLastNameProperty, Text(last), nullptr);
        ABMultiValue numbers(kABMultiStringPropertyType);
        for (const char* phone : phones) numbers.add(Text(phone), Text(kABPersonPhoneMobileLabel));
        ABRecordSetValue(p, kABPersonPhoneProperty, numbers, nullptr);
        Ref<ABAddressBook> book = ABAddressBookCreate();
        ASSERT_TRUE(ABAddressBookAddRecord(book, p, nullptr));
        ASSERT_TRUE(ABAddressBookSave(book, nullptr));
    }
};

// A screen made as an interface file or a caller would: +alloc, then its init.
inline Ref<Object> makeScreen(Class* cls, const char* nibName) {
    return send<Ref<Object>>(send<Ref<Object>>(cls, "alloc"), "initWithNibName:bundle:",
                             nibName ? Text(nibName) : Text(), nullptr);
}


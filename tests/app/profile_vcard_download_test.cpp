// A vCard link on a service page: the web view does not show the card, the
// page screen fetches it and hands it to the search screen as a contact.
#include "ProfileScreen.h"

#include "app/Hello_SOAPViewController.h"
#include "platform/addressbook/AddressBookUI.h"

#include <string>
#include <vector>

namespace {

class ProfileVCardDownload : public ProfileScreenTest {
protected:
    void SetUp() override {
        ProfileScreenTest::SetUp();
        search = makeScreen(Hello_SOAPViewController::cls(), "Hello_SOAPViewController");
        searchNavigation = send<Ref<Object>>(send<Ref<Object>>(UINavigationController::cls(), "alloc"),
                                             "initWithRootViewController:", search);
        delegate->searchScreen = search;

        const std::string otherCard = sites().otherUrl("/card.vcf");
        sites().page("/more.aspx",
                     "<a href='/card.vcf'>Card</a><a href='/latin.vcf'>Latin</a><a href='/org.vcf'>Org</a>"
                     "<a href='/gone.vcf'>Gone</a><a href='" + otherCard + "'>Elsewhere</a>");
        sites().page("/card.vcf", "BEGIN:VCARD\r\nN:Berg;\xC3\x85sa;;;\r\nTEL;CELL:0701\r\nEND:VCARD\r\n",
                     "text/x-vcard; charset=utf-8");
        sites().page("/latin.vcf", "BEGIN:VCARD\r\nN:Str\xF6m;\xC5ke;;;\r\nEND:VCARD\r\n", "text/x-vcard");
        sites().page("/org.vcf", "BEGIN:VCARD\r\nORG:Acme\r\nEND:VCARD\r\n", "text/x-vcard");
        open(sites().serviceUrl("/more.aspx"));
        EXPECT_TRUE(waitForLoad("/more.aspx"));
        settle();
    }
    void TearDown() override {
        delegate->searchScreen.reset();
        searchNavigation.reset();
        search.reset();
        ProfileScreenTest::TearDown();
    }

    // Taps the link and saves what the contact screen offers; the names saved.
    std::string download(const char* link) {
        web()->tapLink(Text(link));
        settle();
        auto* contact =
            dynamic_cast<ABUnknownPersonViewController*>(send<Ref<Object>>(searchNavigation, "topViewController").get());
        if (!contact || !contact->tapCreateNewContact()) return "";
        const auto people = ABAddressBookCopyArrayOfAllPeople(ABAddressBookCreate());
        if (people.empty()) return "";
        return ABRecordCopyValue(people.back(), kABPersonFirstNameProperty).text().utf8() + " " +
               ABRecordCopyValue(people.back(), kABPersonLastNameProperty).text().utf8();
    }

    Ref<Object> search, searchNavigation;
};

TEST_F(ProfileVCardDownload, AUTF8CardBecomesAContactOnTheSearchTab) {
    EXPECT_EQ(download("Card"), "Åsa Berg");
    EXPECT_EQ(delegate->firstTabCalls, 1);
    EXPECT_EQ(depth(), 1u);   // the screen pushed for the card went away again
    EXPECT_TRUE(alerts().empty());
    EXPECT_TRUE(send<bool>(send<Ref<Object>>(top(), "viewThink"), "isHidden"));
}

TEST_F(ProfileVCardDownload, ACardThatIsNoUTF8IsReadAsLatin1) { EXPECT_EQ(download("Latin"), "Åke Ström"); }

TEST_F(ProfileVCardDownload, CardsWithoutANameOrFromElsewhereAddNothing) {
    for (const char* link : {"Org", "Gone", "Elsewhere"}) {
        SCOPED_TRACE(link);
        send<std::vector<Ref<Object>>>(shown->navigation, "popToRootViewControllerAnimated:", false);
        settle();
        EXPECT_EQ(download(link), "");
    }
    EXPECT_EQ(delegate->firstTabCalls, 0);
    // The other host's card was never fetched past the web view's own look.
    EXPECT_EQ(requestLines(sites().otherRequests()), std::vector<std::string>{"GET /card.vcf HTTP/1.1"});
}

// A page on another host that frames the service's card, or redirects to
// it, imports nothing.
TEST_F(ProfileVCardDownload, AnotherHostsPageCannotImportTheServicesCard) {
    const std::string card = sites().serviceUrl("/card.vcf");
    sites().route("/tocard", [card](const httplib::Request&, httplib::Response& res) { res.set_redirect(card); });
    sites().page("/framer.html", "<iframe src='" + card + "'></iframe><iframe src='/tocard'></iframe>");
    shown.reset();
    sites().forgetRequests();
    open(sites().otherUrl("/framer.html"));
    ASSERT_TRUE(waitForLoad("/framer.html"));
    settle();
    EXPECT_EQ(delegate->firstTabCalls, 0);
    EXPECT_EQ(send<Ref<Object>>(searchNavigation, "topViewController"), search);
    EXPECT_EQ(requestLines(sites().serviceRequests()),
              (std::vector<std::string>{"GET /card.vcf HTTP/1.1", "GET /card.vcf HTTP/1.1"}));   // the web view's look only
}

}  // namespace

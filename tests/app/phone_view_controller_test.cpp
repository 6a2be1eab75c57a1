/*
 * Sends messages to a phone screen to check that unloading releases its button and label, and that
 * it accepts portrait but refuses landscape left.
 */
#include "app/PhoneViewController.h"

#include "AppBundle.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"

namespace {

using PhoneScreen = AppBundle;

TEST_F(PhoneScreen, UnloadingLetsGoOfTheButtonAndTheLabel) {
    Ref<Object> phone = makeScreen(PhoneViewController::cls(), nullptr);
    auto button = makeObject<UIButton>();
    auto label = makeObject<UILabel>();
    ASSERT_TRUE(object_setInstanceVariable(phone.get(), "button", button.get()));
    send<void>(phone, "setLabel:", label);
    EXPECT_EQ(send<Ref<Object>>(phone, "label"), Ref<Object>(label));
    EXPECT_THROW(send<void>(phone, "setLabel:", button), Exception);   // a label or nothing

    // A weak reference doesn't keep the button alive, so after the reset below only the screen can
    // still hold it, and a null load proves that viewDidUnload let go.
    WeakRef<UIButton> held(button);
    button.reset();
    send<void>(phone, "viewDidUnload");
    EXPECT_FALSE(held.load());
    EXPECT_FALSE(send<Ref<Object>>(phone, "label"));
    EXPECT_TRUE(send<bool>(phone, "shouldAutorotateToInterfaceOrientation:", UIInterfaceOrientationPortrait));
    EXPECT_FALSE(send<bool>(phone, "shouldAutorotateToInterfaceOrientation:", UIInterfaceOrientationLandscapeLeft));
}

}  // namespace

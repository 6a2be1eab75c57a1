/*
 * Attaches a tap recognizer to views, taps them with tapView and checks who heard it. The result
 * of tapView tells whether a recognizer took the tap, and the target's list tells whether the
 * action arrived. The one test builds on its own earlier steps: the recognizer moves from the
 * table to a second view, then loses its target, then its view is hidden.
 */
#include "platform/ui/UIGestureRecognizer.h"

#include "platform/ui/UITableView.h"
#include "ui/RaisedName.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class TapTarget : public Object {
public:
    OBJC_CLASS(TapTarget, Object)
    std::vector<Object*> heard;

private:
    // Keeps the bare pointer, as the test only compares it with the recognizer's address.
    static void tapped(id self, SEL, id gesture) { static_cast<TapTarget*>(self)->heard.push_back(gesture); }
};
void TapTarget::setUpClass(Class* c) { c->addMethod("scrollTap:", &TapTarget::tapped); }

Ref<Object> tapRecognizer(const Ref<TapTarget>& target) {
    return send<Ref<Object>>(send<Ref<Object>>(UITapGestureRecognizer::cls(), "alloc"), "initWithTarget:action:",
                             target, sel_registerName("scrollTap:"));
}

TEST(GestureRecognizer, ATapOnTheViewSendsTheActionWithTheRecognizer) {
    Ref<UITableView> table = makeObject<UITableView>();
    Ref<UIView> other = makeObject<UIView>();
    Ref<TapTarget> target = makeObject<TapTarget>();
    Ref<Object> tap = tapRecognizer(target);
    EXPECT_FALSE(send<Ref<Object>>(tap, "view"));
    EXPECT_FALSE(tapView(table.get()));   // nothing hears it yet

    send<void>(table, "addGestureRecognizer:", tap);
    EXPECT_EQ(send<Ref<Object>>(tap, "view"), Ref<Object>(table));
    EXPECT_EQ(send<std::vector<Ref<Object>>>(table, "gestureRecognizers"), std::vector<Ref<Object>>{tap});
    EXPECT_TRUE(tapView(table.get()));
    EXPECT_EQ(target->heard, std::vector<Object*>{tap.get()});

    // On one view at a time; the target is not kept alive by it.
    send<void>(other, "addGestureRecognizer:", tap);
    // Adding the recognizer to the second view took it off the first, with no removal asked for.
    EXPECT_TRUE(send<std::vector<Ref<Object>>>(table, "gestureRecognizers").empty());
    EXPECT_FALSE(tapView(table.get()));
    target.reset();
    // Still true with the target gone: the recognizer takes the tap even when its action has
    // nobody to go to.
    EXPECT_TRUE(tapView(other.get()));

    send<void>(other, "setHidden:", true);
    EXPECT_EQ(raisedName([&] { tapView(other.get()); }), "NSInternalInconsistencyException");
    EXPECT_EQ(raisedName([&] { send<void>(other, "addGestureRecognizer:", other); }), "NSInvalidArgumentException");
}

}  // namespace

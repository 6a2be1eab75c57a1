// Classes by name, message sends, their errors, method replacement and
// instance variables by name.
#include "platform/foundation/Format.h"
#include "platform/objc/Runtime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <execinfo.h>
#include <functional>
#include <string>
#include <unwind.h>
#include <vector>

namespace {

// Gives the "%p" form that the runtime's messages are compared with. 32 bytes are ample: a 64-bit
// address takes at most "0x", 16 digits and the terminator, 19 in all.
std::string pointerText(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

// A small view family: MView answers the messages, MLabel overrides two of
// them, MSubLabel overrides nothing.
class MView : public Object {
public:
    OBJC_CLASS(MView, Object)
    long tag = 0;
    Text text;
    // The child is held strongly and the parent by plain pointer. Strong references both ways
    // would form a cycle that keeps both views alive, so a parent pointer must not be taken as
    // keeping its view in memory.
    Ref<MView> child;
    MView* parent = nullptr;

private:
    // The cast is unchecked. It holds because these functions are registered on MView, so they are
    // reached with an MView or an instance of a subclass.
    static MView* self_(id self) { return static_cast<MView*>(self); }
    static void setTag(id self, SEL, long t) { self_(self)->tag = t; }
    static long getTag(id self, SEL) { return self_(self)->tag; }
    static void setText(id self, SEL, Text t) { self_(self)->text = t; }
    static Text getText(id self, SEL) { return self_(self)->text; }
    // There is room for one child, so adding another view replaces the first. The argument must be
    // a non-null MView, since its parent field is written straight through the cast pointer.
    static void addSubview(id self, SEL, id view) {
        self_(self)->child = static_cast<MView*>(view);
        static_cast<MView*>(view)->parent = self_(self);
    }
    // Looks at the receiver first, then follows the chain of children. With a label tagged 8
    // holding a view tagged 999, asking for 999 skips the label and returns the view, while asking
    // for 5 runs off the end and gives null.
    static id viewWithTag(id self, SEL, long t) {
        for (MView* v = self_(self); v; v = v->child.get())
            if (v->tag == t) return v;
        return nullptr;
    }
    // A class method takes the Class as its first parameter where an instance method takes an id.
    // The local static makes the view on the first call, and the reference from new is never
    // released, so later calls get the same live object.
    static id shared(Class*, SEL) {
        static MView* const view = new MView;
        return view;
    }
};

// The signature of each function registered here is what a send is checked against: "setTag:"
// takes a long, so a send that passes an int raises.
void MView::setUpClass(Class* c) {
    c->addMethod("setTag:", &MView::setTag);
    c->addMethod("tag", &MView::getTag);
    c->addMethod("setText:", &MView::setText);
    c->addMethod("text", &MView::getText);
    c->addMethod("addSubview:", &MView::addSubview);
    c->addMethod("viewWithTag:", &MView::viewWithTag);
    c->addClassMethod("sharedView", &MView::shared);
    // The member's type decides how a write by name behaves: child is a Ref, so setting "_child"
    // retains the new view and releases the old one.
    c->addIvar("_child", &MView::child);
    c->addIvar("_parent", &MView::parent);
}

class MLabel : public MView {
public:
    OBJC_CLASS(MLabel, MView)
};

void MLabel::setUpClass(Class* c) {
    // Reads the stored field and does not send "text" to self, which would come straight back to
    // this override and never end.
    c->addMethod("text", +[](id self, SEL) { return Text("label:").appending(static_cast<MView*>(self)->text); });
    // "%@" prints an object through its description, so this changes what format gives for labels
    // and their subclasses.
    c->addMethod("description", +[](id self, SEL) {
        return format("<MLabel '%@'>", static_cast<MView*>(self)->text);
    });
}

class MSubLabel : public MLabel {
public:
    OBJC_CLASS(MSubLabel, MLabel)
};

// Nothing to register, but the definition is still needed because OBJC_CLASS declares the
// function.
void MSubLabel::setUpClass(Class*) {}

TEST(Classes, LookupByNameAndKind) {
    Ref<MView> view = makeObject<MView>();
    Ref<MSubLabel> sub = makeObject<MSubLabel>();

    EXPECT_EQ(objc_getClass("MView"), MView::cls());
    EXPECT_EQ(objc_getClass("NSObject"), Object::cls());
    EXPECT_EQ(objc_getClass("NoSuchClass"), nullptr);
    EXPECT_STREQ(class_getName(MSubLabel::cls()), "MSubLabel");
    EXPECT_EQ(class_getName(nullptr), nullptr);
    EXPECT_EQ(MSubLabel::cls()->superclass(), MLabel::cls());
    EXPECT_EQ(object_getClass(sub.get()), MSubLabel::cls());
    EXPECT_EQ(object_getClass(nullptr), nullptr);
    EXPECT_EQ(className(sub.get()), Text("MSubLabel"));
    EXPECT_TRUE(className(nullptr).isAbsent());

    struct Case {
        const Object* obj;
        Class* cls;
        bool kind;
    } cases[] = {
        {sub.get(), MSubLabel::cls(), true}, {sub.get(), MLabel::cls(), true},
        {sub.get(), MView::cls(), true},     {sub.get(), Object::cls(), true},
        {view.get(), MLabel::cls(), false},  {nullptr, MView::cls(), false},
        {view.get(), nullptr, false},
    };
    // The table holds a null class, so the failure message must not call name() on it unchecked.
    for (const Case& c : cases)
        EXPECT_EQ(isKindOfClass(c.obj, c.cls), c.kind) << className(c.obj).utf8() << " / " << (c.cls ? c.cls->name() : "none");
}

// A second accessor of a class (a module that does not share the platform's
// copy of it) is handed the class already made; another class of the same
// name is refused.
TEST(Classes, ASecondAccessorGetsTheClassMadeAndANamesakeIsRefused) {
    Class* made = MView::cls();
    // Same name, same superclass and same set-up function: this counts as the class already made,
    // and no second one appears.
    EXPECT_EQ(objc_detail::createClass("MView", Object::cls(), &MView::setUpClass), made);
    EXPECT_EQ(MView::cls()->superclass(), Object::cls());

    // True only if the attempt raised with exactly this reason. A call that goes through without
    // an exception gives false and fails the expectation.
    auto definedTwice = [](Class* super, void (*setUp)(Class*)) {
        try {
            objc_detail::createClass("MView", super, setUp);
        } catch (const Exception& e) {
            return e.reason() == "class MView defined twice";
        }
        return false;
    };
    // Each of the two attempts differs from the real MView in one respect, first the set-up
    // function and then the superclass, so either difference alone is enough to be refused.
    EXPECT_TRUE(definedTwice(Object::cls(), &MLabel::setUpClass));
    EXPECT_TRUE(definedTwice(MLabel::cls(), &MView::setUpClass));
    EXPECT_EQ(objc_getClass("MView"), made);
}

TEST(Classes, DescriptionNamesClassAndAddress) {
    Ref<MView> view = makeObject<MView>();
    const std::string expected = "<MView: " + pointerText(view.get()) + ">";
    EXPECT_EQ(view->describe().utf8(), expected);
    EXPECT_EQ(format("%@", view.get()).utf8(), expected);

    Ref<MSubLabel> label = makeObject<MSubLabel>();
    send<void>(label, "setText:", "Anna");
    EXPECT_EQ(format("%@", label.get()).utf8(), "<MLabel 'Anna'>");   // an override is inherited
}

TEST(Send, ArgumentsResultsAndInheritance) {
    Ref<MSubLabel> label = makeObject<MSubLabel>();
    Ref<MView> inner = makeObject<MView>();

    // The suffix matters: with no explicit parameter type the argument's own type is sent, and a
    // plain 7 would go as an int and raise.
    send<void>(label, "setTag:", 7L);
    EXPECT_EQ(send<long>(label, "tag"), 7);
    send<void, long>(label, "setTag:", 8);   // explicit parameter type converts an int
    EXPECT_EQ(send<long>(label.get(), "tag"), 8);

    send<void>(label, "setText:", "Anna");   // a literal goes as Text
    EXPECT_EQ(send<Text>(label, "text"), Text("label:Anna"));
    EXPECT_EQ(send<Text>(inner, "text"), Text());

    // Objects travel as id, whether given as pointer or strong reference.
    send<void>(inner, "setTag:", 999L);
    send<void>(label, "addSubview:", inner);
    EXPECT_EQ(send<id>(label, "viewWithTag:", 999L), inner.get());
    EXPECT_EQ(send<MView*>(label, "viewWithTag:", 999L), inner.get());
    EXPECT_EQ(send<MView*>(label, "viewWithTag:", 5L), nullptr);
    EXPECT_EQ(inner->parent, label.get());

    // A result asked for as a more specific class is checked.
    try {
        // The view found is an MView but not an MLabel. The mismatch raises and does not turn into
        // null, which would look the same as no view having that tag.
        send<MLabel*>(label, "viewWithTag:", 999L);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.name(), "NSInternalInconsistencyException");
    }

    // Class methods.
    id shared = send<id>(MView::cls(), "sharedView");
    EXPECT_NE(shared, nullptr);
    EXPECT_EQ(send<id>(objc_getClass("MView"), "sharedView"), shared);
}

// A send to null runs no method and gives the zero value of the result type asked for: 0, false,
// null or an absent Text. Selectors that no class here defines, such as "superview", therefore
// raise nothing.
TEST(Send, NothingAnswersForAnAbsentReceiver) {
    id none = nullptr;
    EXPECT_EQ(send<long>(none, "tag"), 0);
    EXPECT_FALSE(send<bool>(none, "isHidden"));
    EXPECT_TRUE(send<Text>(none, "text").isAbsent());
    EXPECT_EQ(send<id>(none, "superview"), nullptr);
    send<void>(none, "setText:", "x");
    EXPECT_EQ(send<double>(Ref<MView>(), "alpha"), 0.0);
    // A class the process lacks: its shared instance is none, and so is the answer.
    EXPECT_FALSE(send<bool>(send<id>(objc_getClass("NoSuchManager"), "sharedManager"), "incomingCallExists"));
    EXPECT_EQ(send<id>(nullptr, "sharedView"), nullptr);
}

TEST(Send, UnrecognizedSelectorRaisesACatchableException) {
    Ref<MLabel> label = makeObject<MLabel>();
    try {
        send<void>(label, "setSecondLineText:", "x");
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.name(), "NSInvalidArgumentException");
        // The reason names the receiver's own class and address, with "-" for an instance. The
        // class send below gets "+" and the address of the class.
        EXPECT_EQ(e.reason(),
                  "-[MLabel setSecondLineText:]: unrecognized selector sent to instance " + pointerText(label.get()));
    }
    try {
        send<id>(MView::cls(), "alloc");
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.reason(), "+[MView alloc]: unrecognized selector sent to class " + pointerText(MView::cls()));
    }
    // An instance method does not answer a send to the class, nor the reverse.
    EXPECT_THROW(send<long>(MView::cls(), "tag"), Exception);
    EXPECT_THROW(send<id>(label, "sharedView"), Exception);
}

TEST(Send, RespondsToSelector) {
    Ref<MSubLabel> label = makeObject<MSubLabel>();
    EXPECT_TRUE(respondsToSelector(label.get(), "text"));
    EXPECT_TRUE(respondsToSelector(label.get(), "setTag:"));
    EXPECT_TRUE(respondsToSelector(label.get(), "description"));
    EXPECT_FALSE(respondsToSelector(label.get(), "setAlternateLabel:"));
    EXPECT_FALSE(respondsToSelector(label.get(), "sharedView"));
    // The cast says that a null object is meant, because class pointers are accepted too, as the
    // next line shows.
    EXPECT_FALSE(respondsToSelector(static_cast<Object*>(nullptr), "text"));
    EXPECT_TRUE(respondsToSelector(MView::cls(), "sharedView"));
    EXPECT_FALSE(respondsToSelector(MView::cls(), "text"));
}

TEST(Send, TypeMismatchRaises) {
    Ref<MView> view = makeObject<MView>();
    Ref<MView> other = makeObject<MView>();
    // Every send has its own template arguments, so each is wrapped in a std::function to fit one
    // table. Argument types, argument count and result type must all match the registered function
    // exactly.
    struct Case {
        const char* what;
        std::function<void()> send;
    } cases[] = {
        {"int for long", [&] { send<void>(view, "setTag:", 5); }},
        {"int result for long", [&] { send<int>(view, "tag"); }},
        {"missing argument", [&] { send<void>(view, "setText:"); }},
        {"extra argument", [&] { send<Text>(view, "text", 1L); }},
        {"object for text", [&] { send<void>(view, "setText:", other); }},
        {"text for object", [&] { send<void>(view, "addSubview:", Text("x")); }},
        {"object result for text", [&] { send<id>(view, "text"); }},
        {"result dropped", [&] { send<void>(view, "tag"); }},
    };
    for (const Case& c : cases) {
        try {
            c.send();
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.name(), "NSInternalInconsistencyException") << c.what;
            EXPECT_NE(e.reason().find("-[MView "), std::string::npos) << c.what << ": " << e.reason();
        }
    }
    // The refused "addSubview:" with a Text never reached the method, otherwise the child would
    // have been written.
    EXPECT_EQ(view->child, nullptr);
}

// ---------------------------------------------------------------- replacement

// HBase implements the messages; HPlain inherits them; HOwn overrides greet.
class HBase : public Object {
public:
    OBJC_CLASS(HBase, Object)
};
void HBase::setUpClass(Class* c) {
    c->addMethod("greet", +[](id, SEL) { return Text("base"); });
    // Adding one here and multiplying by ten in the replacement makes the order visible: (1 + 1) *
    // 10 is 20, whereas multiplying first would give 11.
    c->addMethod("ping:", +[](id, SEL, long x) { return x + 1; });
    c->addMethod("shout", +[](id, SEL) { return Text("BASE"); });
    c->addMethod("setText:", +[](id, SEL, Text) {});
    c->addMethod("ring", +[](id, SEL) {});
}

class HPlain : public HBase {
public:
    OBJC_CLASS(HPlain, HBase)
};
void HPlain::setUpClass(Class*) {}

class HOwn : public HBase {
public:
    OBJC_CLASS(HOwn, HBase)
};
void HOwn::setUpClass(Class* c) { c->addMethod("greet", +[](id, SEL) { return Text("own"); }); }

// Null until the hook is installed. The tests use that as their sign that hooking is still to be
// done, so a second run does not wrap the replacement around itself.
Text (*origGreet)(id, SEL);
Text hookedGreet(id self, SEL sel) { return Text("hooked+").appending(origGreet(self, sel)); }

TEST(Hook, ReplacementRunsAndReachesTheOriginal) {
    Ref<HBase> base = makeObject<HBase>();
    Ref<HPlain> plain = makeObject<HPlain>();
    Ref<HOwn> own = makeObject<HOwn>();

    // Hooks go in once per process, as at library load (also under --gtest_repeat).
    if (!origGreet) MSHookMessageEx(objc_getClass("HBase"), "greet", &hookedGreet, &origGreet);
    ASSERT_NE(origGreet, nullptr);
    EXPECT_EQ(send<Text>(base, "greet"), Text("hooked+base"));
    EXPECT_EQ(send<Text>(plain, "greet"), Text("hooked+base"));   // inherits the replacement
    EXPECT_EQ(send<Text>(own, "greet"), Text("own"));             // its own stays
}

long (*origPing)(id, SEL, long);
long hookedPing(id self, SEL sel, long x) { return origPing(self, sel, x) * 10; }

// HPlain has no "ping:" of its own. The slot receives the implementation inherited from HBase, and
// the replacement goes into HPlain alone, so HBase objects still answer 2.
TEST(Hook, HookOnASubclassTakesTheInheritedImplementation) {
    Ref<HBase> base = makeObject<HBase>();
    Ref<HPlain> plain = makeObject<HPlain>();
    if (!origPing) MSHookMessageEx(HPlain::cls(), "ping:", &hookedPing, &origPing);
    ASSERT_NE(origPing, nullptr);
    EXPECT_EQ(send<long>(plain, "ping:", 1L), 20);
    EXPECT_EQ(send<long>(base, "ping:", 1L), 2);   // the superclass is untouched
}

Text (*origShout)(id, SEL);
Text hookedShout(id self, SEL sel) { return origShout(self, sel).appending("!"); }

// What a send found is kept for the next send, but never past a change of a
// method table: a hook, or a method added to a superclass.
TEST(Hook, AnAnswerFoundBeforeAHookOrANewMethodIsNotTakenAfter) {
    Ref<HPlain> plain = makeObject<HPlain>();
    static bool changed = false;   // once per process (also under --gtest_repeat)
    if (!changed) {
        // Sent twice so that the second send can be served from what the first one found. The hook
        // that follows must then displace that kept answer.
        EXPECT_EQ(send<Text>(plain, "shout"), Text("BASE"));
        EXPECT_EQ(send<Text>(plain, "shout"), Text("BASE"));
        MSHookMessageEx(HPlain::cls(), "shout", &hookedShout, &origShout);
        EXPECT_EQ(send<Text>(plain, "shout"), Text("BASE!"));
        sel_registerName("whisper");   // a selector known, that nothing answers yet
        // A failed lookup is tried twice as well, since "nothing answers" must not outlive the
        // change either. The method is then added to HBase, one level above the class that was
        // asked.
        EXPECT_FALSE(respondsToSelector(plain.get(), "whisper"));
        EXPECT_FALSE(respondsToSelector(plain.get(), "whisper"));
        HBase::cls()->addMethod("whisper", +[](id, SEL) { return Text("psst"); });
        changed = true;
    }
    EXPECT_TRUE(respondsToSelector(plain.get(), "whisper"));
    EXPECT_EQ(send<Text>(plain, "shout"), Text("BASE!"));
    // The hook went on the subclass, so the superclass still answers without the "!".
    EXPECT_EQ(send<Text>(makeObject<HBase>(), "shout"), Text("BASE"));
}

TEST(Hook, UnknownClassOrSelectorLeavesTheSlotEmpty) {
    Text (*slot)(id, SEL) = nullptr;
    // A null class is accepted and nothing is installed. The later calls do the same for selectors
    // that HBase does not answer, and no method comes into being under those names.
    MSHookMessageEx(objc_getClass("SBNoSuchDisplay"), "shout", &hookedGreet, &slot);
    EXPECT_EQ(slot, nullptr);
    MSHookMessageEx(HBase::cls(), "noSuchSelector", &hookedGreet, &slot);
    EXPECT_EQ(slot, nullptr);
    MSHookMessageEx(HBase::cls(), "nothingEverAnswersThis", &hookedGreet, &slot);
    EXPECT_EQ(slot, nullptr);
    EXPECT_FALSE(respondsToSelector(makeObject<HBase>().get(), "noSuchSelector"));
    EXPECT_EQ(send<Text>(makeObject<HBase>(), "shout"), Text("BASE"));
}

TEST(Hook, ReplacementOfAnotherTypeRaises) {
    long (*slot)(id, SEL) = nullptr;
    // "shout" returns a Text and this replacement a long. The call raises before anything changes:
    // the slot stays null and the old method still answers.
    EXPECT_THROW(MSHookMessageEx(HBase::cls(), "shout", +[](id, SEL) { return 1L; }, &slot), Exception);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(send<Text>(makeObject<HBase>(), "shout"), Text("BASE"));
}

// The untyped form keeps the replaced method's type.
IMP rawOrigShout;
Text rawShout(id self, SEL sel) {
    // IMP carries no signature, so the pointer must be cast back to the method's real type before
    // the call. Calling through any other function type is undefined.
    return reinterpret_cast<Text (*)(id, SEL)>(rawOrigShout)(self, sel).appending("!");
}

TEST(Hook, UntypedForm) {
    Ref<HOwn> own = makeObject<HOwn>();
    // Hooked on HOwn, which inherits "shout" directly from HBase, so the hook on HPlain plays no
    // part and only one "!" appears.
    if (!rawOrigShout) MSHookMessageEx(HOwn::cls(), "shout", reinterpret_cast<IMP>(&rawShout), &rawOrigShout);
    ASSERT_NE(rawOrigShout, nullptr);
    EXPECT_EQ(send<Text>(own, "shout"), Text("BASE!"));
    // No signature can be read from an IMP, so sends are still checked against the Text result of
    // the method that was replaced.
    EXPECT_THROW(send<long>(own, "shout"), Exception);
}

// Inside a replacement, the frame after it is the code that sent the message.
void* enclosingFunction(void* returnAddress) {
    // A return address points just past the call, which may already be the start of the next
    // function when the call comes last. One byte back is always inside the call itself.
    return _Unwind_FindEnclosingFunction(static_cast<char*>(returnAddress) - 1);
}
// Must stay a real call. If it were inlined, the return address would be that of the function
// around it, and the answer would be one caller too far out.
[[gnu::noinline]] void* callerOfThis() { return enclosingFunction(__builtin_return_address(0)); }

// The replacement records in senderSeen what it found on the stack, and the sending function
// records itself in senderFunction. The test compares the two.
void* senderSeen = nullptr;
void (*origSetText)(id, SEL, Text);
void (*origRing)(id, SEL);
// The frame after `replacement`'s own. (A sanitizer's interceptor of
// backtrace can add a frame of its own in front.)
void noteSender(void* replacement) {
    // Normally noteSender, the replacement and the sender fill the first three entries, which
    // leaves one to spare. With the replacement at index 1, the sender is read from index 2.
    void* frames[4] = {};
    const int n = backtrace(frames, 4);
    // Stops one short of the end because each match reads the entry after it.
    for (int i = 0; i + 1 < n; ++i)
        if (enclosingFunction(frames[i]) == replacement) senderSeen = enclosingFunction(frames[i + 1]);
}
[[gnu::noinline]] void hookedSetText(id self, SEL sel, Text t) {
    noteSender(reinterpret_cast<void*>(&hookedSetText));
    origSetText(self, sel, t);
}
[[gnu::noinline]] void hookedRing(id self, SEL sel) {
    // Has to come before the original is called. That call is the last in the function and may be
    // compiled as a jump, which would take this frame off the stack.
    noteSender(reinterpret_cast<void*>(&hookedRing));
    origRing(self, sel);
}

void* senderFunction = nullptr;
[[gnu::noinline]] void incomingCallSetsText(id view, Text number) {
    senderFunction = callerOfThis();
    send<void>(view, "setText:", number);
}
// With the send as its last act, the compiler could drop this function's frame, and the frame
// after the replacement would then be the test itself. The test requires that the sender is still
// found.
[[gnu::noinline]] void incomingCallRings(id view) {
    senderFunction = callerOfThis();
    send<void>(view, "ring");   // in tail position
}
// Volatile pointers keep the compiler from knowing the target, so the senders are called through a
// real indirect call and cannot be folded into the test.
void (*volatile setTextSender)(id, Text) = &incomingCallSetsText;
void (*volatile ringSender)(id) = &incomingCallRings;

TEST(Hook, TheSenderIsTheFrameAfterTheReplacement) {
    if (!origSetText) MSHookMessageEx(HPlain::cls(), "setText:", &hookedSetText, &origSetText);
    if (!origRing) MSHookMessageEx(HPlain::cls(), "ring", &hookedRing, &origRing);
    Ref<HPlain> view = makeObject<HPlain>();

    setTextSender(view.get(), Text("+46701234567"));
    ASSERT_NE(senderFunction, nullptr);
    // This also requires that send leaves no frame of its own between the sender and the
    // replacement.
    EXPECT_EQ(senderSeen, senderFunction);

    // Cleared so that a second hook that never ran, or found no match, cannot pass on values left
    // by the first half.
    senderSeen = senderFunction = nullptr;
    ringSender(view.get());
    // Without this check, two null pointers would compare as equal.
    ASSERT_NE(senderFunction, nullptr);
    EXPECT_EQ(senderSeen, senderFunction);
}

// ---------------------------------------------------------------- instance variables

TEST(Ivar, ReadAndWriteByName) {
    Ref<MSubLabel> cell = makeObject<MSubLabel>();
    Ref<MView> nameLabel = makeObject<MView>();
    send<void>(cell, "addSubview:", nameLabel);

    EXPECT_EQ(object_getInstanceVariable(cell.get(), "_child"), nameLabel.get());   // declared by a superclass
    EXPECT_EQ(object_getInstanceVariable(nameLabel.get(), "_parent"), cell.get());
    // An unknown name, a null object and an object of an unrelated class all read as null, the
    // same as a variable that is empty.
    EXPECT_EQ(object_getInstanceVariable(cell.get(), "_callerLabelLabel"), nullptr);
    EXPECT_EQ(object_getInstanceVariable(nullptr, "_child"), nullptr);
    EXPECT_EQ(object_getInstanceVariable(makeObject<HBase>().get(), "_child"), nullptr);

    // A strong variable retains what it is given and releases what it held.
    Ref<MView> replacement = makeObject<MView>();
    // One reference is the local one and the other is held by the cell's child.
    EXPECT_EQ(nameLabel->retainCount(), 2u);
    EXPECT_TRUE(object_setInstanceVariable(cell.get(), "_child", replacement.get()));
    EXPECT_EQ(nameLabel->retainCount(), 1u);
    EXPECT_EQ(replacement->retainCount(), 2u);
    EXPECT_EQ(cell->child, replacement.get());
    EXPECT_TRUE(object_setInstanceVariable(cell.get(), "_child", nullptr));
    EXPECT_EQ(replacement->retainCount(), 1u);

    // An unknown name is reported by false, but a known variable given an object of the wrong
    // class raises. An HBase cannot be kept in a Ref<MView>, and the variable keeps its earlier
    // value, here null.
    EXPECT_FALSE(object_setInstanceVariable(cell.get(), "_missing", replacement.get()));
    EXPECT_THROW(object_setInstanceVariable(cell.get(), "_child", makeObject<HBase>().get()), Exception);
    EXPECT_EQ(cell->child, nullptr);
}

}  // namespace

// The object model: classes known by name, messages sent by selector,
// method replacement, instance variables by name, reference counting with a
// dispatched "dealloc", and zeroing weak references.
//
// A model class is a C++ class deriving from Object (or from another model
// class) that names itself once with OBJC_CLASS and lists its methods and
// instance variables in setUpClass:
//
//     class Label : public View {
//     public:
//         OBJC_CLASS(Label, View)
//     private:
//         Text text_;
//         Ref<View> badge_;
//         static void setText(id self, SEL, Text t) { static_cast<Label*>(self)->text_ = t; }
//         static Text text(id self, SEL) { return static_cast<Label*>(self)->text_; }
//     };
//     void Label::setUpClass(Class* c) {
//         c->addMethod("setText:", &Label::setText);
//         c->addMethod("text", &Label::text);
//         c->addIvar("_badge", &Label::badge_);
//     }
//
//     Ref<Label> l = makeObject<Label>();
//     send<void>(l, "setText:", "Anna");          // a literal travels as Text
//     Text t = send<Text>(l, "text");
//
// Implementations are plain functions R(*)(id self, SEL sel, Args...) with
// Args and R passed by value, objects always as `id`. A send builds the same
// function type from its own arguments and result and raises when it differs
// from the implementation's. A class exists by name (objc_getClass) from the
// first call of its cls() (or makeObject) on; hosts call cls() for the
// classes a process has.
#pragma once

#include "platform/foundation/Text.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>

class Object;
class Class;
template <class T> class Ref;
template <class T> class WeakRef;

using id = Object*;
// Selectors are C strings in colon form ("setText:"). The runtime interns
// them; an implementation receives the interned pointer as its `sel`.
using SEL = const char*;
// An implementation with its type erased (the hooking runtime's form).
using IMP = void (*)();

SEL sel_registerName(const char* name);
inline const char* sel_getName(SEL sel) { return sel; }

// Throws foundation's Exception.
[[noreturn]] void raise(const std::string& name, const std::string& reason);

namespace objc_detail {
struct WeakSlot;
struct Method {
    IMP imp = nullptr;
    const std::type_info* type = nullptr;   // the implementation's exact function type
};
struct Ivar {
    std::function<id(Object*)> get;
    std::function<void(Object*, id)> set;
};
Class* createClass(const char* name, Class* super, void (*setUp)(Class*));
}  // namespace objc_detail

// ---------------------------------------------------------------- Object

// The root object ("NSObject"). Objects live on the heap (makeObject or new)
// and start with one reference; the last release sends "dealloc", whose root
// implementation clears weak references, runs the destructor and frees.
class Object : public Describable {
public:
    static Class* cls();
    static void setUpClass(Class* c);
    // The object's class; OBJC_CLASS overrides it. Inside constructors and
    // destructors it names the class being built, as C++ virtuals do.
    virtual Class* isa() const;

    void retain() noexcept;
    void release();
    // References held, 0 once the last one went (the object is deallocating).
    std::uint32_t retainCount() const noexcept;
    bool isDeallocating() const noexcept;

    // Sends "description".
    Text describe() const override;

protected:
    Object() = default;
    ~Object() override;

private:
    friend class WeakRefBase;
    static void dealloc(id self, SEL);
    static Text description(id self, SEL);
    // A retain that fails once the count has reached 0 (weak loads).
    bool tryRetain() noexcept;

    static constexpr std::uint32_t Deallocating = 0x80000000u;
    static constexpr std::uint32_t CountMask = 0x7fffffffu;
    std::atomic<std::uint32_t> refs_{1};
    std::shared_ptr<objc_detail::WeakSlot> weakSlot_;   // guarded by the weak table's lock
};

// Declares the model class `Name` (its class name is the C++ name) with the
// superclass `Super`. The class's source file defines the setUpClass declared
// here, which adds the class's methods and instance variables.
#define OBJC_CLASS(Name, Super)                                                        \
    static Class* cls() {                                                              \
        static_assert(std::is_base_of_v<Super, Name>, #Name " must derive from " #Super); \
        static Class* const objcClass =                                                \
            ::objc_detail::createClass(#Name, Super::cls(), &Name::setUpClass);        \
        return objcClass;                                                              \
    }                                                                                  \
    static void setUpClass(Class* c);                                                  \
    Class* isa() const override { return Name::cls(); }

// ---------------------------------------------------------------- Ref, WeakRef

// A strong reference: retains on copy, releases on destruction. Built from a
// plain pointer it retains; adopt() takes over a reference the caller owns
// (a fresh object). One Ref is not for concurrent assignment; share a field
// between threads under a lock. Dealloc implementations must not raise.
template <class T>
class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    Ref(T* p) noexcept : p_(p) {
        if (p_) p_->retain();
    }
    static Ref adopt(T* p) noexcept {
        Ref r;
        r.p_ = p;
        return r;
    }
    Ref(const Ref& o) noexcept : Ref(o.p_) {}
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U, std::enable_if_t<std::is_convertible_v<U*, T*>, int> = 0>
    Ref(const Ref<U>& o) noexcept : Ref(o.get()) {}
    template <class U, std::enable_if_t<std::is_convertible_v<U*, T*>, int> = 0>
    Ref(Ref<U>&& o) noexcept : p_(o.leakRef()) {}
    ~Ref() {
        if (p_) p_->release();
    }
    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    void reset() noexcept { Ref().swap(*this); }
    void swap(Ref& o) noexcept { std::swap(p_, o.p_); }
    // Hands the reference over to the caller.
    [[nodiscard]] T* leakRef() noexcept { return std::exchange(p_, nullptr); }

    friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.p_ == b.p_; }
    friend bool operator==(const Ref& a, const T* b) noexcept { return a.p_ == b; }

private:
    T* p_ = nullptr;
};

// A fresh object, owned by the returned reference. Its class is known by
// name from then on.
template <class T, class... A>
Ref<T> makeObject(A&&... args) {
    T::cls();
    return Ref<T>::adopt(new T(std::forward<A>(args)...));
}

// A zeroing weak reference. Assign and load from any thread; load answers a
// strong reference, or none once the object's count has reached 0 (also when
// a replaced dealloc keeps the object in memory).
class WeakRefBase {
public:
    WeakRefBase() noexcept = default;
    WeakRefBase(const WeakRefBase& o);
    WeakRefBase& operator=(const WeakRefBase& o);
    ~WeakRefBase();

protected:
    void assign(Object* o);
    Object* loadRetained() const;   // +1, or null

private:
    std::shared_ptr<objc_detail::WeakSlot> slot_;   // guarded by the weak table's lock
};

template <class T>
class WeakRef : private WeakRefBase {
public:
    WeakRef() noexcept = default;
    WeakRef(T* p) { assign(p); }
    WeakRef(const Ref<T>& r) { assign(r.get()); }
    WeakRef& operator=(T* p) {
        assign(p);
        return *this;
    }
    WeakRef& operator=(const Ref<T>& r) {
        assign(r.get());
        return *this;
    }
    WeakRef& operator=(std::nullptr_t) {
        assign(nullptr);
        return *this;
    }
    void store(T* p) { assign(p); }
    Ref<T> load() const { return Ref<T>::adopt(static_cast<T*>(loadRetained())); }
};

// No pools: references are counted exactly. Kept for code shaped around one.
struct AutoreleasePool {
    AutoreleasePool() = default;
    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;
};

// ---------------------------------------------------------------- signatures

namespace objc_detail {
template <class T> struct IsRef : std::false_type {};
template <class T> struct IsRef<Ref<T>> : std::true_type {};
// The object type behind an instance variable of type T* or Ref<T>.
template <class M> struct Pointee { using type = std::remove_pointer_t<M>; };
template <class T> struct Pointee<Ref<T>> { using type = T; };

template <class U>
inline constexpr bool isObjectPtr =
    std::is_pointer_v<U> && std::is_base_of_v<Object, std::remove_cv_t<std::remove_pointer_t<U>>>;

template <class U>
inline constexpr bool isCharArray =
    std::is_array_v<U> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char>;

// The parameter type a send argument travels as: objects (pointers, Ref,
// nullptr) as id, string literals as Text, everything else by value.
template <class A, class U = std::remove_cvref_t<A>>
using ArgCanon = std::conditional_t<
    isCharArray<U>, Text,
    std::conditional_t<isObjectPtr<U> || std::is_null_pointer_v<U> || IsRef<U>::value, id,
                       std::decay_t<U>>>;

template <class R>
using ResultCanon = std::conditional_t<isObjectPtr<R>, id, R>;

template <class F> struct Impl : std::false_type {};
template <class R, class Recv, class... P>
struct Impl<R (*)(Recv, SEL, P...)> : std::true_type {
    static constexpr bool canonical = (std::is_same_v<P, ArgCanon<P>> && ...) &&
                                      std::is_same_v<R, ResultCanon<R>> && !std::is_reference_v<R>;
    static constexpr bool classMethod = std::is_same_v<Recv, Class*>;
    static constexpr bool instanceMethod = std::is_same_v<Recv, id>;
};

template <class F>
constexpr void checkImpl() {
    static_assert(Impl<F>::value, "an implementation is R(*)(id self, SEL sel, Args...)");
    if constexpr (Impl<F>::value) {
        static_assert(Impl<F>::instanceMethod || Impl<F>::classMethod,
                      "the receiver is id (or Class* for class methods)");
        static_assert(Impl<F>::canonical,
                      "arguments and result go by value, objects as id");
    }
}

struct Found {
    IMP imp = nullptr;
    const std::type_info* type = nullptr;
    SEL sel = nullptr;   // interned
};
// Walks the class chain from `cls`; imp is null when nothing answers.
Found findMethod(const Class* cls, const char* sel) noexcept;
[[noreturn]] void unrecognized(const void* receiver, const Class* cls, const char* sel);
[[noreturn]] void mismatch(const Class* cls, const char* sel, const std::type_info& impl,
                           const std::type_info& call);
[[noreturn]] void wrongKind(const Object* obj, const char* expected);
void hook(Class* cls, SEL sel, IMP replacement, const std::type_info* type,
          void (*store)(void* slot, IMP old), void* slot);
void addIvar(Class* cls, const char* name, Ivar ivar);
const Ivar* findIvar(const Class* cls, const char* name);

template <class C, class A>
inline C toArg(A&& a) {
    using U = std::remove_cvref_t<A>;
    if constexpr (std::is_same_v<U, C>)
        return std::forward<A>(a);
    else if constexpr (std::is_same_v<C, id> && IsRef<U>::value)
        return a.get();
    else if constexpr (std::is_same_v<C, id> && isObjectPtr<U>)
        return const_cast<id>(static_cast<const Object*>(a));
    else
        return static_cast<C>(std::forward<A>(a));
}

template <class T>
T* checkedCast(Object* o, const char* expected) {
    if constexpr (std::is_same_v<std::remove_cv_t<T>, Object>) {
        return o;
    } else {
        if (!o) return nullptr;
        T* t = dynamic_cast<T*>(o);
        if (!t) wrongKind(o, expected);
        return t;
    }
}

template <class R>
inline R fromResult(ResultCanon<R>&& r) {
    if constexpr (isObjectPtr<R>)
        return checkedCast<std::remove_pointer_t<R>>(r, typeid(std::remove_pointer_t<R>).name());
    else
        return std::move(r);
}

// An empty volatile asm after the call keeps the call out of tail position,
// so the sender's own frame stays on the stack under the implementation.
[[gnu::always_inline]] inline void keepFrame() { asm volatile(""); }

// Inlined all the way into the sender: the implementation is called from the
// sender's frame, so a replacement's caller is the code that sent.
template <class R, class Recv, class... C, class... A>
[[gnu::always_inline]] inline R dispatch(Recv self, const Class* cls, SEL sel, A&&... args) {
    using RC = ResultCanon<R>;
    using F = RC (*)(Recv, SEL, C...);
    const Found m = findMethod(cls, sel);
    if (!m.imp) unrecognized(self, cls, sel);
    if (*m.type != typeid(F)) mismatch(cls, sel, *m.type, typeid(F));
    F fn = reinterpret_cast<F>(m.imp);
    if constexpr (std::is_void_v<R>) {
        fn(self, m.sel, toArg<C>(std::forward<A>(args))...);
        keepFrame();
    } else {
        RC r = fn(self, m.sel, toArg<C>(std::forward<A>(args))...);
        keepFrame();
        return fromResult<R>(std::move(r));
    }
}
}  // namespace objc_detail

// ---------------------------------------------------------------- Class

class Class {
public:
    Class(const Class&) = delete;
    Class& operator=(const Class&) = delete;

    const char* name() const { return name_.c_str(); }
    Class* superclass() const { return super_; }
    // The class of the class, whose methods answer sends to the class itself.
    Class* metaClass() const { return meta_; }
    bool isMetaClass() const { return meta_ == nullptr; }
    bool isSubclassOf(const Class* other) const;   // true for itself

    // Adding a selector the class already has raises.
    template <class F>
    void addMethod(SEL sel, F imp) {
        objc_detail::checkImpl<F>();
        addMethodRaw(sel, reinterpret_cast<IMP>(imp), typeid(F), objc_detail::Impl<F>::classMethod);
    }
    template <class F>
    void addClassMethod(SEL sel, F imp) {
        objc_detail::checkImpl<F>();
        static_assert(objc_detail::Impl<F>::classMethod, "a class method's receiver is Class*");
        meta_->addMethod(sel, imp);
    }
    // An object-valued member (T* or Ref<T>) readable and writable by name.
    template <class C, class M>
    void addIvar(const char* ivarName, M C::*member);

private:
    friend Class* objc_detail::createClass(const char*, Class*, void (*)(Class*));
    friend objc_detail::Found objc_detail::findMethod(const Class*, const char*) noexcept;
    friend void objc_detail::hook(Class*, SEL, IMP, const std::type_info*, void (*)(void*, IMP), void*);
    friend void objc_detail::addIvar(Class*, const char*, objc_detail::Ivar);
    friend const objc_detail::Ivar* objc_detail::findIvar(const Class*, const char*);

    Class(std::string name, Class* super, Class* meta);
    void addMethodRaw(SEL sel, IMP imp, const std::type_info& type, bool classReceiver);

    const std::string name_;
    Class* const super_;
    Class* const meta_;
    // Guarded by the runtime's table lock.
    std::unordered_map<SEL, objc_detail::Method> methods_;
    std::unordered_map<std::string, objc_detail::Ivar> ivars_;
};

template <class C, class M>
void Class::addIvar(const char* ivarName, M C::*member) {
    static_assert(std::is_base_of_v<Object, C>, "instance variables belong to objects");
    using T = typename objc_detail::Pointee<M>::type;
    static_assert(objc_detail::IsRef<M>::value || objc_detail::isObjectPtr<M>,
                  "an instance variable by name holds an object (T* or Ref<T>)");
    objc_detail::Ivar ivar;
    ivar.get = [member](Object* o) -> id {
        C* owner = objc_detail::checkedCast<C>(o, typeid(C).name());
        if constexpr (objc_detail::IsRef<M>::value)
            return (owner->*member).get();
        else
            return owner->*member;
    };
    ivar.set = [member](Object* o, id value) {
        C* owner = objc_detail::checkedCast<C>(o, typeid(C).name());
        owner->*member = objc_detail::checkedCast<T>(value, typeid(T).name());
    };
    objc_detail::addIvar(this, ivarName, std::move(ivar));
}

// ---------------------------------------------------------------- lookups

Class* objc_getClass(const char* name);             // none when unknown
const char* class_getName(const Class* cls);        // null for none
Class* object_getClass(const Object* obj);          // none for none
Text className(const Object* obj);                  // absent for none
bool isKindOfClass(const Object* obj, const Class* cls);
bool respondsToSelector(const Object* obj, SEL sel);
bool respondsToSelector(const Class* cls, SEL sel);  // class methods

// The object held by the instance variable `name`; none when the class chain
// declares no such variable.
id object_getInstanceVariable(id obj, const char* name);
// False when there is no such variable; a value of the wrong kind raises.
bool object_setInstanceVariable(id obj, const char* name, id value);

// ---------------------------------------------------------------- send

// What a message can go to: any object pointer or strong reference.
struct Receiver {
    Object* object;
    Receiver(Object* o) : object(o) {}
    template <class T>
    Receiver(const Ref<T>& r) : object(r.get()) {}
};

// Sends `sel` to `to`. A null receiver answers R{}. Raises
// "NSInvalidArgumentException" when nothing in the class chain answers, and
// "NSInternalInconsistencyException" when the argument or result types differ
// from the implementation's. Parameter types may be given explicitly,
// send<void, long>(v, "setTag:", 5), to convert the arguments.
template <class R, class... P, class... A>
[[gnu::always_inline]] inline R send(Receiver to, SEL sel, A&&... args) {
    static_assert(!std::is_reference_v<R>, "results go by value");
    static_assert(sizeof...(P) == 0 || sizeof...(P) == sizeof...(A),
                  "explicit parameter types name every argument");
    Object* self = to.object;
    if (!self) return R();
    if constexpr (sizeof...(P) == 0)
        return objc_detail::dispatch<R, id, objc_detail::ArgCanon<A>...>(self, self->isa(), sel,
                                                                         std::forward<A>(args)...);
    else
        return objc_detail::dispatch<R, id, objc_detail::ArgCanon<P>...>(self, self->isa(), sel,
                                                                         std::forward<A>(args)...);
}

// Sends `sel` to a class (its class methods). A null class answers R{}.
template <class R, class... P, class... A>
[[gnu::always_inline]] inline R send(Class* to, SEL sel, A&&... args) {
    static_assert(!std::is_reference_v<R>, "results go by value");
    static_assert(sizeof...(P) == 0 || sizeof...(P) == sizeof...(A),
                  "explicit parameter types name every argument");
    if (!to || !to->metaClass()) return R();
    if constexpr (sizeof...(P) == 0)
        return objc_detail::dispatch<R, Class*, objc_detail::ArgCanon<A>...>(to, to->metaClass(), sel,
                                                                             std::forward<A>(args)...);
    else
        return objc_detail::dispatch<R, Class*, objc_detail::ArgCanon<P>...>(to, to->metaClass(), sel,
                                                                             std::forward<A>(args)...);
}

// ---------------------------------------------------------------- replacement

// Makes `replacement` answer `sel` for objects of `cls` and of its subclasses
// that do not implement `sel` themselves; when only a superclass implemented
// it, the entry is added to `cls`. The implementation that answered before is
// stored in `*slot` before the replacement can run. A null class or a
// selector nothing in the chain answers: nothing happens, the slot stays as
// it was. The typed form raises when the replacement's type differs from the
// implementation it replaces; the untyped form takes over that type.
void MSHookMessageEx(Class* cls, SEL sel, IMP replacement, IMP* slot);

template <class F>
void MSHookMessageEx(Class* cls, SEL sel, F replacement, F* slot) {
    objc_detail::checkImpl<F>();
    objc_detail::hook(
        cls, sel, reinterpret_cast<IMP>(replacement), &typeid(F),
        [](void* s, IMP old) { *static_cast<F*>(s) = reinterpret_cast<F>(old); }, slot);
}

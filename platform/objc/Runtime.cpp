#include "Runtime.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <unordered_set>

namespace {

// Method tables are written at class set-up and by hooks, read by every send
// from any thread. Never destroyed: workers may still send while the process
// exits.
struct Tables {
    std::shared_mutex mu;
    std::unordered_set<std::string_view> selectors;   // views of leaked copies
    std::unordered_map<std::string_view, Class*> classes;
    std::unordered_map<const Class*, void (*)(Class*)> setUps;   // what made each class
};

Tables& tables() {
    static Tables* t = new Tables;
    return *t;
}

// What a message to a class found, kept per thread, as the platform's own
// runtime keeps a method cache: a send then takes no lock and walks no table.
// Any change of a method table (under the exclusive lock) moves the
// generation on, and every thread's earlier answers go stale.
std::atomic<std::uint64_t> methodGeneration{1};

struct CachedLookup {
    const void* cls = nullptr;
    const char* sel = nullptr;   // as the sender passed it; its text is checked again
    std::uint64_t generation = 0;
    objc_detail::Found found;
};
constexpr std::size_t kCachedLookups = 256;   // a power of two

CachedLookup& cachedLookup(const void* cls, const char* sel) {
    thread_local CachedLookup lookups[kCachedLookups];
    const auto h = (reinterpret_cast<std::uintptr_t>(cls) >> 4) ^ (reinterpret_cast<std::uintptr_t>(sel) * 31);
    return lookups[(h ^ (h >> 9)) & (kCachedLookups - 1)];
}

// The exclusive lock is held.
void methodTablesChanged() { methodGeneration.fetch_add(1, std::memory_order_release); }

// Guards every weak slot and Object::weakSlot_.
std::mutex& weakMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

// The exclusive lock is held.
SEL internLocked(Tables& t, const char* name) {
    auto it = t.selectors.find(std::string_view(name));
    if (it != t.selectors.end()) return it->data();
    const std::size_t n = std::strlen(name);
    char* copy = new char[n + 1];
    std::memcpy(copy, name, n + 1);
    t.selectors.insert(std::string_view(copy, n));
    return copy;
}

// The shared lock is held. Null when no method uses that selector.
SEL findInterned(const Tables& t, const char* name) {
    auto it = t.selectors.find(std::string_view(name));
    return it == t.selectors.end() ? nullptr : it->data();
}

std::string demangle(const std::type_info& type) {
    int status = 0;
    char* s = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string out = (status == 0 && s) ? s : type.name();
    std::free(s);
    return out;
}

std::string pointerText(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

std::string methodName(const Class* cls, const char* sel) {
    const bool toClass = cls && cls->isMetaClass();
    return std::string(toClass ? "+[" : "-[") + (cls ? cls->name() : "nil") + " " + (sel ? sel : "(null)") + "]";
}

}  // namespace

namespace objc_detail {
struct WeakSlot {
    Object* obj;   // cleared by the root dealloc
};
}  // namespace objc_detail

void raise(const std::string& name, const std::string& reason) { throw Exception(name, reason); }

SEL sel_registerName(const char* name) {
    if (!name) return nullptr;
    Tables& t = tables();
    {
        std::shared_lock lock(t.mu);
        if (SEL s = findInterned(t, name)) return s;
    }
    std::unique_lock lock(t.mu);
    return internLocked(t, name);
}

// ---------------------------------------------------------------- Class

Class::Class(std::string name, Class* super, Class* meta)
    : name_(std::move(name)), super_(super), meta_(meta) {}

bool Class::isSubclassOf(const Class* other) const {
    for (const Class* c = this; c; c = c->super_)
        if (c == other) return true;
    return false;
}

void Class::addMethodRaw(SEL sel, IMP imp, const std::type_info& type, bool classReceiver) {
    if (!sel) raise("NSInvalidArgumentException", methodName(this, sel) + ": no selector");
    if (classReceiver != isMetaClass())
        raise("NSInvalidArgumentException",
              methodName(this, sel) + (classReceiver ? ": a class method belongs to the class's metaClass()"
                                                     : ": an instance method takes id as its receiver"));
    Tables& t = tables();
    std::unique_lock lock(t.mu);
    SEL key = internLocked(t, sel);
    if (!methods_.emplace(key, objc_detail::Method{imp, &type}).second)
        raise("NSInvalidArgumentException", methodName(this, sel) + ": method added twice");
    methodTablesChanged();
}

namespace objc_detail {

// A class is made once per process. A module with its own copy of a class's
// accessor (libringvane.so exports nothing but its initializer, so its copy
// is not merged with the platform's) is handed the class already made when
// it is the same one: same superclass, same set-up.
static Class* sameClassLocked(Tables& t, const char* name, Class* super, void (*setUp)(Class*)) {
    auto it = t.classes.find(name);
    if (it == t.classes.end()) return nullptr;
    Class* made = it->second;
    const auto how = t.setUps.find(made);
    if (made->superclass() != super || how == t.setUps.end() || how->second != setUp)
        raise("NSInternalInconsistencyException", std::string("class ") + name + " defined twice");
    return made;
}

Class* createClass(const char* name, Class* super, void (*setUp)(Class*)) {
    Tables& t = tables();
    {
        std::unique_lock lock(t.mu);
        if (Class* made = sameClassLocked(t, name, super, setUp)) return made;
    }
    // Never freed: classes live as long as the process. The set-up adds
    // methods under the lock, so it runs outside it.
    Class* meta = new Class(name, super ? super->metaClass() : nullptr, nullptr);
    Class* cls = new Class(name, super, meta);
    setUp(cls);
    std::unique_lock lock(t.mu);
    if (Class* made = sameClassLocked(t, name, super, setUp)) return made;   // another module was quicker
    t.classes.emplace(std::string_view(cls->name_), cls);
    t.setUps[cls] = setUp;
    return cls;
}

Found findMethod(const Class* cls, const char* sel) noexcept {
    if (!cls || !sel) return {};
    // Read before the tables: an answer found while they change is kept
    // under the older generation, so it is never taken again.
    const std::uint64_t generation = methodGeneration.load(std::memory_order_acquire);
    CachedLookup& cached = cachedLookup(cls, sel);
    if (cached.cls == cls && cached.sel == sel && cached.generation == generation &&
        std::strcmp(cached.found.sel, sel) == 0)
        return cached.found;
    Tables& t = tables();
    std::shared_lock lock(t.mu);
    SEL key = findInterned(t, sel);
    if (!key) return {};
    Found found{nullptr, nullptr, key};
    for (const Class* c = cls; c; c = c->super_) {
        auto it = c->methods_.find(key);
        if (it != c->methods_.end()) {
            found = {it->second.imp, it->second.type, key};
            break;
        }
    }
    cached = {cls, sel, generation, found};
    return found;
}

void unrecognized(const void* receiver, const Class* cls, const char* sel) {
    const bool toClass = cls && cls->isMetaClass();
    raise("NSInvalidArgumentException", methodName(cls, sel) + ": unrecognized selector sent to " +
                                            (toClass ? "class " : "instance ") + pointerText(receiver));
}

void mismatch(const Class* cls, const char* sel, const std::type_info& impl, const std::type_info& call) {
    raise("NSInternalInconsistencyException",
          methodName(cls, sel) + ": sent as " + demangle(call) + " but implemented as " + demangle(impl));
}

void wrongKind(const Object* obj, const char* expected) {
    int status = 0;
    char* s = abi::__cxa_demangle(expected, nullptr, nullptr, &status);
    std::string want = (status == 0 && s) ? s : expected;
    std::free(s);
    raise("NSInternalInconsistencyException", std::string("<") + class_getName(object_getClass(obj)) +
                                                  ": " + pointerText(obj) + "> is not a " + want);
}

void hook(Class* cls, SEL sel, IMP replacement, const std::type_info* type, void (*store)(void*, IMP),
          void* slot) {
    if (!cls || !sel || !replacement) return;
    Tables& t = tables();
    std::unique_lock lock(t.mu);
    SEL key = findInterned(t, sel);
    if (!key) return;
    const Method* found = nullptr;
    for (const Class* c = cls; c && !found; c = c->super_) {
        auto it = c->methods_.find(key);
        if (it != c->methods_.end()) found = &it->second;
    }
    if (!found) return;
    if (type && *type != *found->type) mismatch(cls, key, *found->type, *type);
    const Method old = *found;
    // The slot is filled before the table can hand out the replacement.
    if (slot) store(slot, old.imp);
    cls->methods_[key] = Method{replacement, type ? type : old.type};
    methodTablesChanged();
}

void addIvar(Class* cls, const char* name, Ivar ivar) {
    Tables& t = tables();
    std::unique_lock lock(t.mu);
    if (!cls->ivars_.emplace(name, std::move(ivar)).second)
        raise("NSInvalidArgumentException", std::string(cls->name()) + ": instance variable " + name +
                                                " declared twice");
}

}  // namespace objc_detail

void MSHookMessageEx(Class* cls, SEL sel, IMP replacement, IMP* slot) {
    objc_detail::hook(
        cls, sel, replacement, nullptr, [](void* s, IMP old) { *static_cast<IMP*>(s) = old; }, slot);
}

// ---------------------------------------------------------------- Object

Class* Object::cls() {
    static Class* const objcClass = objc_detail::createClass("NSObject", nullptr, &Object::setUpClass);
    return objcClass;
}

void Object::setUpClass(Class* c) {
    c->addMethod("dealloc", &Object::dealloc);
    c->addMethod("description", &Object::description);
}

Class* Object::isa() const { return cls(); }

Object::~Object() = default;

void Object::retain() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }

void Object::release() {
    std::uint32_t v = refs_.load(std::memory_order_relaxed);
    for (;;) {
        // An object already deallocating may be retained and released again
        // (by its own dealloc); that never starts a second dealloc.
        if ((v & CountMask) == 0) return;
        const std::uint32_t next = v == 1 ? Deallocating : v - 1;
        if (refs_.compare_exchange_weak(v, next, std::memory_order_acq_rel, std::memory_order_relaxed)) break;
    }
    if (v == 1) send<void>(this, "dealloc");
}

bool Object::tryRetain() noexcept {
    std::uint32_t v = refs_.load(std::memory_order_relaxed);
    do {
        if (v == 0 || (v & Deallocating)) return false;
    } while (!refs_.compare_exchange_weak(v, v + 1, std::memory_order_acquire, std::memory_order_relaxed));
    return true;
}

std::uint32_t Object::retainCount() const noexcept {
    const std::uint32_t v = refs_.load(std::memory_order_relaxed);
    return (v & Deallocating) ? 0 : v;
}

bool Object::isDeallocating() const noexcept {
    return (refs_.load(std::memory_order_relaxed) & Deallocating) != 0;
}

Text Object::describe() const { return send<Text>(const_cast<Object*>(this), "description"); }

void Object::dealloc(id self, SEL) {
    {
        std::lock_guard lock(weakMutex());
        if (self->weakSlot_) {
            self->weakSlot_->obj = nullptr;
            self->weakSlot_.reset();
        }
    }
    delete self;
}

Text Object::description(id self, SEL) {
    return Text("<" + std::string(class_getName(object_getClass(self))) + ": " + pointerText(self) + ">");
}

// ---------------------------------------------------------------- weak references

WeakRefBase::WeakRefBase(const WeakRefBase& o) {
    std::lock_guard lock(weakMutex());
    slot_ = o.slot_;
}

WeakRefBase& WeakRefBase::operator=(const WeakRefBase& o) {
    if (this == &o) return *this;
    std::shared_ptr<objc_detail::WeakSlot> old;
    std::lock_guard lock(weakMutex());
    old = std::move(slot_);
    slot_ = o.slot_;
    return *this;
}

// Only this reference's owner touches slot_ here; the slot itself is shared
// through its atomic count.
WeakRefBase::~WeakRefBase() = default;

void WeakRefBase::assign(Object* o) {
    std::lock_guard lock(weakMutex());
    if (!o) {
        slot_.reset();
        return;
    }
    if (!o->weakSlot_) o->weakSlot_ = std::make_shared<objc_detail::WeakSlot>(objc_detail::WeakSlot{o});
    slot_ = o->weakSlot_;
}

Object* WeakRefBase::loadRetained() const {
    std::lock_guard lock(weakMutex());
    if (!slot_ || !slot_->obj) return nullptr;
    // The root dealloc clears the slot under this lock before it frees, so
    // the object is still in memory here.
    return slot_->obj->tryRetain() ? slot_->obj : nullptr;
}

// ---------------------------------------------------------------- lookups

Class* objc_getClass(const char* name) {
    if (!name) return nullptr;
    Tables& t = tables();
    std::shared_lock lock(t.mu);
    auto it = t.classes.find(std::string_view(name));
    return it == t.classes.end() ? nullptr : it->second;
}

const char* class_getName(const Class* cls) { return cls ? cls->name() : nullptr; }

Class* object_getClass(const Object* obj) { return obj ? obj->isa() : nullptr; }

Text className(const Object* obj) { return obj ? Text(obj->isa()->name()) : Text(); }

bool isKindOfClass(const Object* obj, const Class* cls) {
    return obj && cls && obj->isa()->isSubclassOf(cls);
}

bool respondsToSelector(const Object* obj, SEL sel) {
    return obj && objc_detail::findMethod(obj->isa(), sel).imp != nullptr;
}

bool respondsToSelector(const Class* cls, SEL sel) {
    return cls && objc_detail::findMethod(cls->metaClass(), sel).imp != nullptr;
}

namespace objc_detail {
// Ivar entries are never removed, so the pointer stays good after unlocking.
const Ivar* findIvar(const Class* cls, const char* name) {
    Tables& t = tables();
    std::shared_lock lock(t.mu);
    for (const Class* c = cls; c; c = c->super_) {
        auto it = c->ivars_.find(name);
        if (it != c->ivars_.end()) return &it->second;
    }
    return nullptr;
}
}  // namespace objc_detail

id object_getInstanceVariable(id obj, const char* name) {
    if (!obj || !name) return nullptr;
    const objc_detail::Ivar* ivar = objc_detail::findIvar(obj->isa(), name);
    return ivar ? ivar->get(obj) : nullptr;
}

bool object_setInstanceVariable(id obj, const char* name, id value) {
    if (!obj || !name) return false;
    const objc_detail::Ivar* ivar = objc_detail::findIvar(obj->isa(), name);
    if (!ivar) return false;
    ivar->set(obj, value);
    return true;
}

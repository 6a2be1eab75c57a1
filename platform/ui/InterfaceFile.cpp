/*
 * Turns a property list into live, connected objects in two stages. readPlan checks the bytes and
 * copies them into a Plan of plain names and values, raising on the first thing out of form; build
 * then makes the objects, places subviews, connects outlets and actions, and wakes the objects, in
 * that order. Because ids are verified in the first stage, the second looks them up without
 * checking again. Unknown classes and missing setters come to light only in the second stage, when
 * some objects may already exist.
 */
#include "platform/ui/InterfaceFile.h"

#include "platform/foundation/Geometry.h"
#include "platform/prefs/PropertyList.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIScreen.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <variant>

namespace {

// Reserved: readPlan refuses an object with this id, since build would resolve the name to the
// owner instead.
const char* const kOwner = "File's Owner";

// A checked file: what to make and what to connect, before anything is made.
using Value = std::variant<Text, long, double, bool, CGRect>;

struct Property {
    std::string key;
    Value value;
};

struct Entry {
    std::string id;
    std::string className;
    std::vector<Property> properties;
    std::vector<std::string> subviews;
};

// Exactly one of outlet and action is filled in by readPlan; build tells the two kinds apart by
// whether action is empty.
struct Connection {
    std::string object, outlet, action, target;   // an outlet or an action
};

struct Plan {
    std::vector<Entry> entries;
    std::vector<Connection> connections;
};

// Never returns, so callers can use a value straight after the check that guards it.
[[noreturn]] void fault(const std::string& file, const std::string& what) {
    raise("NSInternalInconsistencyException", "interface file \"" + file + "\": " + what);
}

// Takes a null pointer as well, so the result of find can be passed in directly and a missing key
// raises like a wrong type.
std::string textOf(const PlistValue* v, const std::string& file, const std::string& what) {
    if (!v || !v->isString() || v->text().isEmpty()) fault(file, what + " must be a text");
    return v->text().utf8();
}

double numberOf(const PlistValue& v, const std::string& file, const std::string& what) {
    if (auto i = v.integer()) return static_cast<double>(*i);
    if (auto r = v.real()) return *r;
    fault(file, what + " must hold numbers");
}

// The alternative chosen here fixes the argument type that setProperty later sends. An integer 1
// becomes a long even where the setter wants a double, so such a property has to be written as a
// real. Only inside a four-number array are integers widened to double.
Value valueOf(const PlistValue& v, const std::string& file, const std::string& key) {
    const std::string what = "property \"" + key + "\"";
    switch (v.type()) {
    case PlistValue::Type::String:
        return v.text();
    case PlistValue::Type::Integer:
        return static_cast<long>(*v.integer());
    case PlistValue::Type::Real:
        return *v.real();
    case PlistValue::Type::Bool:
        return *v.boolean();
    case PlistValue::Type::Array: {
        const auto& a = *v.array();
        if (a.size() != 4) fault(file, what + " must be four numbers (x, y, width, height)");
        return CGRectMake(numberOf(a[0], file, what), numberOf(a[1], file, what), numberOf(a[2], file, what),
                          numberOf(a[3], file, what));
    }
    default:
        fault(file, what + " has a value of a kind interface files do not hold");
    }
}

// A missing key reads as an empty list, kept static so that the returned reference stays valid.
// Otherwise the reference points into top, which must outlive its use.
const PlistValue::Array& arrayOf(const PlistValue& top, const char* key, const std::string& file) {
    static const PlistValue::Array none;
    const PlistValue* v = top.find(key);
    if (!v) return none;
    if (!v->array()) fault(file, std::string("\"") + key + "\" must be an array");
    return *v->array();
}

Plan readPlan(std::string_view bytes, const std::string& file) {
    std::string error;
    std::optional<PlistValue> top = plistFromBytes(bytes, &error);
    if (!top) fault(file, "not a property list (" + error + ")");
    if (!top->dictionary()) fault(file, "the top level must be a dictionary");

    Plan plan;
    std::set<std::string> ids;
    for (const PlistValue& o : arrayOf(*top, "objects", file)) {
        if (!o.dictionary()) fault(file, "every object must be a dictionary");
        Entry e;
        e.id = textOf(o.find("id"), file, "an object's \"id\"");
        e.className = textOf(o.find("class"), file, "object \"" + e.id + "\": \"class\"");
        // The failed insert is what detects a duplicate id. Ids must be unique because build keys
        // its objects by them.
        if (e.id == kOwner || !ids.insert(e.id).second) fault(file, "object id \"" + e.id + "\" is taken");
        if (const PlistValue* props = o.find("properties")) {
            if (!props->dictionary()) fault(file, "object \"" + e.id + "\": \"properties\" must be a dictionary");
            // The dictionary is a sorted map, so properties are set in key order and not in the
            // order of the file: "alpha" comes before "frame", wherever each was written.
            for (const auto& [key, value] : *props->dictionary()) {
                if (key.empty()) fault(file, "object \"" + e.id + "\": a property without a name");
                e.properties.push_back({key, valueOf(value, file, key)});
            }
        }
        if (const PlistValue* subs = o.find("subviews")) {
            if (!subs->array()) fault(file, "object \"" + e.id + "\": \"subviews\" must be an array");
            for (const PlistValue& s : *subs->array())
                e.subviews.push_back(textOf(&s, file, "object \"" + e.id + "\": a subview"));
        }
        plan.entries.push_back(std::move(e));
    }

    // Runs after all ids are collected, so a view may name a subview listed later in the file.
    // Refusing a second placement gives each object at most one parent.
    std::set<std::string> placed;
    for (const Entry& e : plan.entries)
        for (const std::string& s : e.subviews)
            if (!ids.count(s) || !placed.insert(s).second)
                fault(file, "subview \"" + s + "\" is unknown or placed twice");

    for (const PlistValue& c : arrayOf(*top, "connections", file)) {
        if (!c.dictionary()) fault(file, "every connection must be a dictionary");
        Connection k;
        k.object = textOf(c.find("object"), file, "a connection's \"object\"");
        k.target = textOf(c.find("target"), file, "a connection's \"target\"");
        // When a connection holds both keys, the action wins and the outlet is not looked at.
        if (c.find("action"))
            k.action = textOf(c.find("action"), file, "a connection's \"action\"");
        else
            k.outlet = textOf(c.find("outlet"), file, "a connection's \"outlet\" (or \"action\")");
        // Both ends are checked here, so the lookups in build find an existing object.
        for (const std::string* end : {&k.object, &k.target})
            if (*end != kOwner && !ids.count(*end)) fault(file, "connection to unknown object \"" + *end + "\"");
        plan.connections.push_back(std::move(k));
    }
    return plan;
}

Ref<Object> make(const Entry& e, const std::string& file) {
    Class* cls = objc_getClass(e.className.c_str());
    if (!cls) fault(file, "unknown class " + e.className);
    if (!respondsToSelector(cls, "alloc")) fault(file, "class " + e.className + " cannot be made by name");
    Ref<Object> obj = send<Ref<Object>>(cls, "alloc");
    // An +alloc inherited from a superclass would make the wrong object.
    if (!obj || object_getClass(obj.get()) != cls)
        fault(file, "class " + e.className + " has no +alloc of its own");
    return obj;
}

[[noreturn]] void unknownKey(id obj, const std::string& key) {
    raise("NSUnknownKeyException", "<" + className(obj).utf8() + "> has no key \"" + key + "\"");
}

// Index 3 is the first character of the key: "tag" gives "setTag:". Only a to z are raised, so
// "_cell" gives "set_cell:".
std::string setterFor(const std::string& key) {
    std::string s = "set" + key + ":";
    if (s[3] >= 'a' && s[3] <= 'z') s[3] = static_cast<char>(s[3] - 'a' + 'A');
    return s;
}

void setProperty(id obj, const Property& p) {
    const std::string setter = setterFor(p.key);
    if (!respondsToSelector(obj, setter.c_str())) unknownKey(obj, p.key);
    // The visitor is instantiated for each alternative, so the value is sent with its own static
    // type, such as long or CGRect, and not as a variant.
    std::visit([&](const auto& v) { send<void>(obj, setter.c_str(), v); }, p.value);
}

// Tries the setter first, so a class can react to being connected, then the variable of the
// outlet's name, then that name with a leading underscore. For "cell" these are "setCell:", "cell"
// and "_cell". The target may be null when it stands for an absent owner.
void connect(id obj, const std::string& outlet, id target) {
    const std::string setter = setterFor(outlet);
    if (respondsToSelector(obj, setter.c_str())) {
        send<void, id>(obj, setter.c_str(), target);
        return;
    }
    if (object_setInstanceVariable(obj, outlet.c_str(), target)) return;
    if (object_setInstanceVariable(obj, ("_" + outlet).c_str(), target)) return;
    unknownKey(obj, outlet);
}

void addAction(id control, SEL action, id target) {
    static const SEL add = sel_registerName("addTarget:action:forControlEvents:");
    if (!respondsToSelector(control, add)) unknownKey(control, action);
    send<void>(control, add, target, action, UIControlEventTouchUpInside);
}

std::vector<Ref<Object>> build(const Plan& plan, const std::string& file, id owner) {
    // The map serves lookup by id, the vector keeps file order. Both hold references, so no object
    // is freed while the steps below run.
    std::map<std::string, Ref<Object>> made;
    std::vector<Ref<Object>> order;
    for (const Entry& e : plan.entries) {
        Ref<Object> obj = make(e, file);
        for (const Property& p : e.properties) setProperty(obj.get(), p);
        made[e.id] = obj;
        order.push_back(obj);
    }
    // A pass of its own, since a subview may be made after its parent. The ids gathered here are
    // later left out of the result.
    std::set<std::string> placed;
    for (const Entry& e : plan.entries)
        for (const std::string& s : e.subviews) {
            send<void, id>(made[e.id], "addSubview:", made[s].get());
            placed.insert(s);
        }
    auto resolve = [&](const std::string& name) -> id { return name == kOwner ? owner : made[name].get(); };
    for (const Connection& c : plan.connections) {
        id obj = resolve(c.object);
        // Null can only mean the owner here, as the other names were checked. An absent owner is
        // refused as the source of a connection but allowed as its target.
        if (!obj) fault(file, "connection from File's Owner, but the load has no owner");
        if (!c.action.empty())
            addAction(obj, sel_registerName(c.action.c_str()), resolve(c.target));
        else
            connect(obj, c.outlet, resolve(c.target));
    }
    // Comes after all connections, so an object finds its outlets set when it wakes. The owner is
    // not in this list and is not sent the message.
    for (const Ref<Object>& obj : order)
        if (respondsToSelector(obj.get(), "awakeFromNib")) send<void>(obj, "awakeFromNib");

    // Subviews are not returned; once the local containers go, they live on only through whatever
    // else holds them, such as their parent.
    std::vector<Ref<Object>> top;
    for (const Entry& e : plan.entries)
        if (!placed.count(e.id)) top.push_back(made[e.id]);
    return top;
}

// The last argument, the options, is ignored.
std::vector<Ref<Object>> loadNibNamedOwnerOptions(id self, SEL, Text name, id owner, id) {
    return loadInterfaceFile(self, name, owner);
}

}  // namespace

std::vector<Ref<Object>> loadInterfaceFileBytes(std::string_view bytes, const std::string& fileName, id owner) {
    return build(readPlan(bytes, fileName), fileName, owner);
}

std::vector<Ref<Object>> loadInterfaceFile(id bundle, const Text& name, id owner) {
    Ref<Object> b(bundle);
    if (!b) b = send<Ref<Object>>(NSBundle::cls(), "mainBundle");
    const Text path = send<Text>(b, "pathForResource:ofType:", name, Text("nib"));
    if (path.isAbsent())
        fault(name.utf8(), "not found in " + send<Text>(b, "bundlePath").utf8());
    std::ifstream in(path.utf8(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // A failed open leaves the failure on this stream and is caught here. An empty file marks only
    // the output stream as failed, so it passes on to the parser.
    if (!in) fault(name.utf8(), "cannot be read");
    return loadInterfaceFileBytes(bytes.str(), name.utf8(), owner);
}

void registerInterfaceFileClasses() {
    static const bool added = [] {
        NSBundle::cls()->addMethod("loadNibNamed:owner:options:", &loadNibNamedOwnerOptions);
        return true;
    }();
    (void)added;
}
